#pragma once
// Writing a whole file so that readers never meet half of it.
#include <cstdint>
#include <filesystem>
#include <span>

namespace platform {

// Writes `bytes` to `path` through a ".partial" file beside it, renamed over `path` once whole:
// a reader sees the old file or the new one, never a part. False when writing or renaming fails.
bool WriteFileWhole(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace platform
