#pragma once
// Checks every backend makes before it builds a resource, so that a bad file fails the same way
// with or without a GPU.
#include <string>

#include "platform/gfx/MeshData.h"
#include "platform/gfx/TextureData.h"

namespace platform::gfx {

// Bytes one mip level of the format takes.
size_t LevelByteSize(PixelFormat format, uint32_t width, uint32_t height);

// False with a reason unless the faces, mip chains and byte counts agree with each other.
bool CheckTextureData(const TextureData& data, std::string& error);
// False with a reason unless every index, per-vertex array and subset is in range.
bool CheckMeshData(const MeshData& data, std::string& error);
// Number of subsets a mesh has: one per material, at least one, and at least one more than
// the largest subset a face names.
uint32_t MeshSubsetCount(const MeshData& data);

}  // namespace platform::gfx
