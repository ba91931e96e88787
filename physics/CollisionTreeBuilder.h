#pragma once
// Builds a solid-leaf collision tree from a closed triangle mesh.
//
// Every node splits by one of the mesh's own face planes, chosen for balance and few cut faces:
// the empty side of a face split is outside, the empty side behind one is inside, so the tree
// classifies every point as the mesh does. No node holds a plane that is not part of the surface,
// because a sweep reports the plane it crossed as the contact plane. The cost grows faster than
// the face count, so trees are compiled from collision meshes of a few hundred faces.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"

// Why a mesh was refused: no triangles, or not closed (some edge not shared by exactly two
// faces running in opposite directions after welding equal positions).
class CollisionTreeBuildError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

using MeshPositions = std::vector<std::array<float, 3>>;
using MeshTriangles = std::vector<std::array<uint32_t, 3>>;

// Throws CollisionTreeBuildError with the reason when the mesh is not closed and consistently
// wound. Degenerate (zero-area) faces are ignored.
void CheckClosedMesh(const MeshPositions& positions, const MeshTriangles& faces);

// Builds the tree. The outward side of each face is taken from the mesh's winding, whichever way
// round it is, by the sign of the enclosed volume. Throws CollisionTreeBuildError for a mesh
// that is not closed.
std::unique_ptr<CollisionTreeNode> BuildCollisionTree(const MeshPositions& positions,
                                                      const MeshTriangles& faces);
