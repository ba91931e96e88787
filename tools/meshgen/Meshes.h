#pragma once
// The mesh routines of the generator, one per recipe `kind`, and the `.x` text writer.
//
// Conventions: left-handed, y up; a face (a, b, c) faces outwards along cross(b - a, c - a)
// (clockwise seen from outside); normals point outwards; texture coordinate (0, 0) is the top
// left of the image.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/Recipe.h"

namespace assetgen {

struct GenMaterial {
    std::array<double, 4> diffuse{1, 1, 1, 1};
    double power = 8;
    std::array<double, 3> specular{0.3, 0.3, 0.3};
    std::array<double, 3> emissive{0, 0, 0};
    std::string textureFile;  // empty: the material names no texture
};

struct GenMesh {
    std::vector<std::array<double, 3>> positions;
    std::vector<std::array<double, 3>> normals;  // one per position
    std::vector<std::array<double, 2>> texCoords;
    std::vector<std::array<uint32_t, 3>> faces;
    std::vector<uint32_t> faceMaterials;
    std::vector<GenMaterial> materials;
};

// The mesh the section describes; raises std::runtime_error for an unknown kind or a bad
// parameter.
GenMesh GenerateMesh(const RecipeSection& section);

// The mesh as a text `.x` file (one Mesh with normals, texture coordinates and materials).
std::string EncodeX(const GenMesh& mesh, const std::string& name);

}  // namespace assetgen
