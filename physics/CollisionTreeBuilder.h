#pragma once
// Builds a solid-leaf collision tree from a closed triangle mesh.
//
// Leaves come only from splits by the mesh's own face planes: the empty side of a face split is
// outside, the empty side behind one is inside, so the tree classifies every point as the mesh
// does. Large cells are first halved by balancing planes that are not faces; each half keeps the
// surface up to `margin` beyond the cut, so a sphere up to that radius that straddles a cut is
// judged against the real surface on both sides rather than against extrapolated planes.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"

struct CollisionTreeBuildOptions {
    // Overlap kept on both sides of a balancing cut, in mesh units; should be at least the
    // largest sphere radius divided by the smallest scale the tree is used at.
    double margin = 0.05;
    // Cells with at most this many surface pieces are split by face planes only.
    int leafFragments = 32;
    // Balancing cuts stop at this depth.
    int maxCutDepth = 20;
};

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
std::unique_ptr<CollisionTreeNode> BuildCollisionTree(
    const MeshPositions& positions, const MeshTriangles& faces,
    const CollisionTreeBuildOptions& options = {});
