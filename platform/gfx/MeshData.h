#pragma once
// A mesh as read from a file, before it reaches a device. Positions, winding and texture
// coordinates are exactly as the file wrote them; the copy stays on the CPU as well, since
// platforming builds height fields from it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::gfx {

struct MeshMaterial {
    std::array<float, 4> diffuse{1, 1, 1, 1};
    float power = 0;
    std::array<float, 3> specular{0, 0, 0};
    std::array<float, 3> emissive{0, 0, 0};
    std::string textureFile;  // empty when the material names none
};

struct MeshData {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 3>> normals;    // one per position, or empty
    std::vector<std::array<float, 2>> texCoords;  // one per position, or empty
    std::vector<std::array<uint32_t, 3>> faces;   // triangles, indices into positions
    // Subset (material index) of each face; subset 0 is the first material.
    std::vector<uint32_t> faceSubsets;
    std::vector<MeshMaterial> materials;
};

}  // namespace platform::gfx
