#pragma once
// Writes images as PNG files (stb_image_write underneath).
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx {

// Writes RGBA pixels (rows top first) as an RGB PNG, dropping alpha; false when the file cannot
// be written or the pixels do not match the size.
bool WritePngRgb(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
                 uint32_t height);

}  // namespace platform::gfx
