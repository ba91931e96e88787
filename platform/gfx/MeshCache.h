#pragma once
// Meshes stored in binary beside their `.x` files ("Assets/planet_egg.x" gives
// "Assets/planet_egg.mesh"), written at build time so a load need not parse the text. A cache
// names the hash of the `.x` file's bytes it was decoded from and checksums its own contents; a
// missing, stale or damaged cache is ignored and the text is parsed instead, which gives the same
// MeshData bit for bit.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gfx/MeshData.h"

namespace platform::gfx {

// The cache file of the mesh at meshPath: the same name with the extension ".mesh".
std::filesystem::path MeshCachePath(const std::filesystem::path& meshPath);

// A 64-bit hash (XXH3) of a `.x` file's bytes, the source a cache names.
uint64_t MeshSourceHash(std::span<const uint8_t> bytes);

// The bytes of a cache holding `mesh`, decoded from a source with hash sourceHash.
std::vector<uint8_t> EncodeMeshCache(const MeshData& mesh, uint64_t sourceHash);

// The mesh a cache holds, or nothing when the bytes name another source hash or are not exactly
// one well-formed cache (wrong tag, version or sizes, a checksum that does not match, an index
// past the vertices).
std::optional<MeshData> DecodeMeshCache(std::span<const uint8_t> bytes, uint64_t sourceHash);

// Writes the cache of `mesh` to path; false when the file cannot be written. The file is written
// beside the target and renamed, so a reader never sees half of it.
bool WriteMeshCache(const std::filesystem::path& path, const MeshData& mesh, uint64_t sourceHash);

// The mesh stored at path, or nothing when the file is missing or DecodeMeshCache refuses it.
std::optional<MeshData> ReadMeshCache(const std::filesystem::path& path, uint64_t sourceHash);

// The mesh of the `.x` file at path: from the cache beside it when that cache is current, else
// parsed from the text. Raises MeshLoadError as LoadXMeshFile does.
MeshData LoadMeshFile(const std::string& path);

}  // namespace platform::gfx
