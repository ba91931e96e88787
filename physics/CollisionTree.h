#pragma once
// Solid collision trees: binary space partitions of planes whose leaves are empty (outside) or
// solid (inside), read from text files, and the three queries the collision detector runs on
// them: classify a point against a plane, descend the tree with a point, and sweep a moving
// sphere through the tree to its first contact.
//
// A tree is stored at unit scale and queried at a collision component's scale k: every query
// classifies against the plane with d multiplied by k, which scales the solid uniformly about
// the body's local origin. Queries allocate nothing. They write the visited nodes' tolerance
// (the radius while classifying, 0.001 afterwards) and never change a, b, c or d, so a tree must
// not be queried from two threads at once.
//
// A tree is queried through a flat copy of its planes in walk order, built on its first query and
// kept with the node the query started from; a tree's planes and links must not change once it
// has been queried.
//
// A tree whose root is a leaf has no plane to touch. The queries answer for it by the leaf's own
// classification: descendPoint gives 1 everywhere for an OUTSIDE root and 2 everywhere for an
// INSIDE root, and sweepSphere never reports a hit (there is no contact plane to respond to).
// A null root behaves as an OUTSIDE leaf.
#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "math/Vector3D.h"

// A plane a·x + b·y + c·z + d = 0; the side where the expression is positive is the outside.
struct Plane {
    float a = 0;
    float b = 0;
    float c = 0;
    float d = 0;
    // Half-thickness used by classifyPoint.
    float tolerance = 0.0001f;

    Plane() = default;
    Plane(float a0, float b0, float c0, float d0, float tolerance0 = 0.0001f)
        : a(a0), b(b0), c(c0), d(d0), tolerance(tolerance0) {}
    // The plane through q with normal n: (a, b, c) = n, d = -(n·q).
    Plane(const Vector3D& n, const Vector3D& q, float tolerance0 = 0.0001f);

    Vector3D Normal() const { return Vector3D(a, b, c); }
};

// The interior nodes of a tree in walk order, as the queries read them (CollisionTree.cpp).
struct CollisionTreeFlat;

// One node of a tree. A node is a leaf exactly when `outside` is null; destroying a node destroys
// its subtrees.
struct CollisionTreeNode {
    static constexpr int kInterior = 0;
    static constexpr int kOutsideLeaf = 1;
    static constexpr int kInsideLeaf = 2;

    Plane plane;                                 // interior nodes only; leaves keep the zero plane
    std::unique_ptr<CollisionTreeNode> outside;  // child on the positive side
    std::unique_ptr<CollisionTreeNode> inside;   // child on the negative side
    int classification = kInterior;              // kOutsideLeaf or kInsideLeaf for leaves
    // A number no other node of this run carries, so that what was proven about a tree can be
    // told from a newer tree that reuses its memory.
    uint64_t identity = NextIdentity();
    // The flat copy of the tree below this node, built by the first query started here.
    std::shared_ptr<CollisionTreeFlat> flat;

    bool IsLeaf() const { return outside == nullptr; }

    static uint64_t NextIdentity() {
        static std::atomic<uint64_t> counter{0};
        return counter.fetch_add(1, std::memory_order_relaxed) + 1;
    }

    static std::unique_ptr<CollisionTreeNode> MakeLeaf(int classification);
    static std::unique_ptr<CollisionTreeNode> MakeInterior(const Plane& plane,
                                                           std::unique_ptr<CollisionTreeNode> out,
                                                           std::unique_ptr<CollisionTreeNode> in);
};

// The messages of the two ways reading a tree fails; both are thrown as std::runtime_error.
inline constexpr const char* kCollisionTreeOpenError = "Could not open the file for reading";
inline constexpr const char* kCollisionTreeFormatError =
    "Improper formatting error when building Collision tree";

// Trees nested deeper than this are rejected as malformed, so that no file can exhaust the stack
// of the reader or of the recursive queries.
inline constexpr int kMaxCollisionTreeDepth = 2048;

// Reads the tree file at path (the caller prefixes "Assets/"). Throws std::runtime_error with
// kCollisionTreeOpenError when the file cannot be opened, and with kCollisionTreeFormatError on
// any unexpected token; no partial tree survives a failure. Nothing after the root is looked at.
std::unique_ptr<CollisionTreeNode> LoadCollisionTree(const std::string& path);
// The same reader over any stream.
std::unique_ptr<CollisionTreeNode> ReadCollisionTree(std::istream& in);
// Writes a tree in the file format, one node per line, with every value exactly.
void WriteCollisionTree(std::ostream& out, const CollisionTreeNode& root);

// A deep, independent copy (null for a null root).
std::unique_ptr<CollisionTreeNode> CopyCollisionTree(const CollisionTreeNode* root);

// Number of nodes and depth (a single leaf has depth 1); 0 for a null root.
int CountCollisionTreeNodes(const CollisionTreeNode* root);
int CollisionTreeDepth(const CollisionTreeNode* root);

// +1 in front of the plane, -1 behind it, 0 when |a·p + b·p + c·p + d| < tolerance.
int classifyPoint(const Plane& plane, const Vector3D& p);

// Descends from the root with p, classifying against each plane with the tolerance `radius` and
// the tree at `scale`: +1 follows the outside child, 0 and -1 the inside child. Returns 1 when
// the leaf reached was an outside child and 2 when it was an inside child, so a sphere of that
// radius counts as outside only when it lies more than radius in front of every plane on its path.
int descendPoint(CollisionTreeNode* root, const Vector3D& p, float radius, float scale);

// A sphere in the tree's local frame: centre at the start of what is left of the step, its
// displacement over that remainder, and its effective radius.
struct MovingSphere {
    Vector3D center;
    Vector3D motion;
    float radius = 0;
};

// The fraction of sphere.motion at which the sphere's surface first touches the plane scaled by
// `scale`; 0 when the whole path stays beyond the radius on one side. May be negative when the
// sphere already overlaps the plane.
float planeContactFraction(const MovingSphere& sphere, const Plane& plane, float scale);

// Result of sweepSphere: the node whose plane was hit (its plane is the contact plane) and the
// fraction of the motion at which contact happens. node is null when nothing was hit.
struct SweepHit {
    CollisionTreeNode* node = nullptr;
    float fraction = 1;

    bool IsHit() const { return node != nullptr; }
};

// Sweeps the sphere through the tree at `scale`, near side first, and returns the first contact.
// Paths that sweepMayHit rules out are answered without the sweep.
SweepHit sweepSphere(CollisionTreeNode* root, float scale, const MovingSphere& sphere);

// False only when sweepSphere cannot find a contact: no point in the box around the path, grown
// for rounding, can descend to an inside leaf with the sphere's radius. The test walks the tree
// once with that box, following every side the box may reach, which for a body away from the
// surface ends after a few planes. It is conservative for the queries as written: a hit needs a
// probe on the path that descendPoint sends inside, including the region within the radius of
// any splitting plane, so no bound of the mesh alone is assumed.
bool sweepMayHit(CollisionTreeNode* root, float scale, const MovingSphere& sphere);

// The box sweepMayHit walks the tree with: it holds every probe of the sweep as float arithmetic
// computes it, grown for rounding. False when a coordinate or half-extent is not finite, where
// nothing can be ruled out.
struct QueryBox {
    Vector3D center;
    Vector3D half;
};
bool sweepQueryBox(const MovingSphere& sphere, QueryBox& box);

// The walk of sweepMayHit over any finite box: false only when no point of the box can descend
// to an inside leaf with `radius` at `scale`, so false for a box also holds for every box inside
// it at the same radius and scale.
bool boxMayReachInside(CollisionTreeNode* root, const QueryBox& box, float radius, float scale);

// What the walk of one box learnt along its inside-going path, for the walks of boxes inside it:
// the path's nodes where the box lay on both sides of the plane (every point sent outside there
// met a leaf or a subtree the walk ruled out), and the node where the walk stopped following the
// path (where it ended, or whose outside subtree it could not rule out). Every point of the box
// that can descend to an inside leaf passes through `end`; the nodes between that the box lay
// wholly inside or outside of send every point of a box within it the same way. The nodes are
// kept as entries of the flat copy of the tree the path was walked in (`root`).
struct BoxPath {
    std::vector<int32_t> bothSides;
    CollisionTreeNode* end = nullptr;
    int32_t endEntry = -1;  // end's entry; -1 when end is null or a leaf
    CollisionTreeNode* root = nullptr;
};

// boxMayReachInside, also recording the walk's path.
bool boxMayReachInsideRecording(CollisionTreeNode* root, const QueryBox& box, float radius,
                                float scale, BoxPath& path);

// The walk for a box inside the one a path was recorded with (same radius and scale): false
// when the box lies wholly outside one of the path's two-sided planes, else the walk from the
// path's end. A false is a proof as boxMayReachInside's is; the walk from the root may rule out
// more.
bool boxMayReachInsideAlong(const BoxPath& path, const QueryBox& box, float radius, float scale);

// How far from the tree's origin a point may lie and still descend to an inside leaf with
// `radius` at `scale`, as float arithmetic classifies it: every such point within
// kCollisionTreeReachCube of the origin on every axis lies within the reach. Infinite when a
// point that descends inside may lie at the cube's boundary, or an argument is not finite. Worked
// out on the first call for each scale and radius (the cells of the tree clipped out of the cube),
// and kept with the flat copy.
inline constexpr float kCollisionTreeReachCube = 1e4f;
float collisionTreeReach(CollisionTreeNode* root, float scale, float radius);

// The sweep without the early rejection; gives the same answer as sweepSphere, more slowly.
SweepHit sweepSphereExhaustive(CollisionTreeNode* root, float scale, const MovingSphere& sphere);
