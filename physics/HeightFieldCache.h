#pragma once
// Height fields stored in binary beside their meshes ("Assets/planet_egg.x" gives
// "Assets/planet_egg.field"), written at build time so a stage load need not cast the rays. A
// cache names the hash of the mesh data and resolution it was built from; a missing, stale or
// damaged cache is ignored and the field is built from the mesh instead.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "physics/HeightField.h"

// The resolution stages sample their walkable surfaces at, and the caches are built at.
constexpr float kStageSurfaceResolution = 60.0f;

// The cache file of the mesh at meshPath: the same name with the extension ".field".
std::filesystem::path HeightFieldCachePath(const std::filesystem::path& meshPath);

// A 64-bit FNV-1a hash of the bytes of the positions, the faces and the resolution: the whole
// input of BuildHeightField apart from the scale, which is not stored.
uint64_t HeightFieldSourceHash(const std::vector<std::array<float, 3>>& positions,
                               const std::vector<std::array<uint32_t, 3>>& faces, float resolution);

// Writes the field's size and samples with the source hash; false when the file cannot be
// written. The file is written beside the target and renamed, so a reader never sees half of it.
bool WriteHeightFieldCache(const std::filesystem::path& path, const HeightField& field,
                           uint64_t sourceHash);

// The field stored at path with the given scale, or nothing when the file is missing, names
// another source hash, or is not exactly one well-formed cache of a field built at `resolution`
// (wrong tag, version, size or sample checksum).
std::optional<HeightField> ReadHeightFieldCache(const std::filesystem::path& path,
                                                uint64_t sourceHash, float resolution, float scale);

// The field of the mesh from the cache at cachePath when that cache is current, else built with
// BuildHeightField. The two give the same samples bit for bit.
HeightField LoadOrBuildHeightField(const std::filesystem::path& cachePath,
                                   const std::vector<std::array<float, 3>>& positions,
                                   const std::vector<std::array<uint32_t, 3>>& faces,
                                   float resolution, float scale);
