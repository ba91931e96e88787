#pragma once
// Reads DirectX `.x` mesh files (text form only) into MeshData. Positions, winding and texture
// coordinates come back as the file wrote them; each polygon becomes a fan of triangles from its
// first corner, every mesh of the file is placed by its frame transforms and merged into one,
// and each face keeps the index of its material as its subset. A file that cannot be read as a mesh
// raises MeshLoadError.
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/gfx/MeshData.h"

namespace platform::gfx {

// Why a mesh file was rejected: missing, unreadable, malformed or holding no triangles.
class MeshLoadError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Decodes the bytes of a whole `.x` file; raises MeshLoadError when they are not one.
MeshData ReadXMesh(std::span<const uint8_t> bytes);

// Reads and decodes the file at `path`; raises MeshLoadError, naming the path, on any failure.
MeshData LoadXMeshFile(const std::string& path);

// The two halves of LoadXMeshFile: the bytes of the file at `path` (MeshLoadError when it cannot
// be opened or read, or is too large to be a mesh), and ReadXMesh with `path` named in its error.
std::vector<uint8_t> ReadMeshFileBytes(const std::string& path);
MeshData ReadXMeshNamed(std::span<const uint8_t> bytes, const std::string& path);

}  // namespace platform::gfx
