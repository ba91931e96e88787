/*
 * Tests whether a texture or mesh is consistent in itself. The texture check takes the top level
 * of the first face as its reference and follows each face's mip chain down from it, comparing
 * byte counts with LevelByteSize. Both checks stop at the first mismatch and describe it in error,
 * which stays untouched on success.
 */
#include "platform/gfx/ResourceChecks.h"

#include <algorithm>

namespace platform::gfx {

size_t LevelByteSize(PixelFormat format, uint32_t width, uint32_t height) {
    const size_t w = width;
    const size_t h = height;
    switch (format) {
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
            return w * h * 4;
        case PixelFormat::DXT1:
            // Blocks cover 4x4 pixels and partial ones count whole: 5x5 needs 2x2 blocks, so 32
            // bytes here and 64 for DXT3 or DXT5. A 1x1 level still takes one block.
            return ((w + 3) / 4) * ((h + 3) / 4) * 8;
        case PixelFormat::DXT3:
        case PixelFormat::DXT5:
            return ((w + 3) / 4) * ((h + 3) / 4) * 16;
    }
    return 0;
}

bool CheckTextureData(const TextureData& data, std::string& error) {
    // Larger sides than this are not a texture any device here can hold.
    constexpr uint32_t kMaxSide = 16384;
    const size_t expectedFaces = data.isCube ? 6 : 1;
    if (data.faces.size() != expectedFaces) {
        error = "expected " + std::to_string(expectedFaces) + " faces, found " +
                std::to_string(data.faces.size());
        return false;
    }
    // The count test above guarantees at least one face, so front() is valid.
    const auto& first = data.faces.front();
    if (first.empty()) {
        error = "a face has no mip level";
        return false;
    }
    const uint32_t width = first.front().width;
    const uint32_t height = first.front().height;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
        error = "bad texture size " + std::to_string(width) + "x" + std::to_string(height);
        return false;
    }
    if (data.isCube && width != height) {
        error = "cube faces must be square";
        return false;
    }
    for (const auto& face : data.faces) {
        // This also refuses an empty later face, since the first has at least one level.
        if (face.size() != first.size()) {
            error = "faces with different mip counts";
            return false;
        }
        uint32_t w = width;
        uint32_t h = height;
        for (size_t level = 0; level < face.size(); ++level) {
            const MipLevel& mip = face[level];
            if (mip.width != w || mip.height != h) {
                error = "mip level " + std::to_string(level) + " has the wrong size";
                return false;
            }
            if (mip.bytes.size() != LevelByteSize(data.format, w, h)) {
                error = "mip level " + std::to_string(level) + " has the wrong byte count";
                return false;
            }
            // A 1x1 level must be the last: 4x2 goes to 2x1 and then 1x1, three levels at most. A
            // chain that stops earlier passes.
            if (w == 1 && h == 1 && level + 1 < face.size()) {
                error = "mip chain longer than the texture allows";
                return false;
            }
            // A side that reaches 1 stays there while the other goes on halving.
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    return true;
}

bool CheckMeshData(const MeshData& data, std::string& error) {
    const size_t n = data.positions.size();
    if (!data.normals.empty() && data.normals.size() != n) {
        error = "normal count differs from the vertex count";
        return false;
    }
    if (!data.texCoords.empty() && data.texCoords.size() != n) {
        error = "texture coordinate count differs from the vertex count";
        return false;
    }
    for (const auto& face : data.faces) {
        for (uint32_t index : face) {
            // With no positions, n is 0 and every index fails.
            if (index >= n) {
                error = "face index " + std::to_string(index) + " outside " + std::to_string(n) +
                        " vertices";
                return false;
            }
        }
    }
    if (!data.faceSubsets.empty() && data.faceSubsets.size() != data.faces.size()) {
        error = "subset list differs from the face count";
        return false;
    }
    // A mesh without materials may still put its faces in subset 0.
    const size_t subsets = std::max<size_t>(1, data.materials.size());
    for (uint32_t subset : data.faceSubsets) {
        if (subset >= subsets) {
            error = "face subset " + std::to_string(subset) + " has no material";
            return false;
        }
    }
    return true;
}

// Two materials and a face in subset 4 give 5. For a mesh that passed CheckMeshData the loop never
// raises the count.
uint32_t MeshSubsetCount(const MeshData& data) {
    uint32_t count = std::max<uint32_t>(1, static_cast<uint32_t>(data.materials.size()));
    for (uint32_t subset : data.faceSubsets) {
        count = std::max(count, subset + 1);
    }
    return count;
}

}  // namespace platform::gfx
