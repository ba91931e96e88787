// The tree queries against plain walks of the nodes: every answer, every fraction and every
// tolerance left in the nodes must come out bit for bit as a node-by-node walk gives them, for
// trees of every shape, at plane boundaries, and across changes of scale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"

namespace {

// Reference walks here restate the tree queries one node at a time, and the tests compare the two
// in answers and in side effects. Twin owns a tree and its copy; ExpectSame sends one moving
// sphere through the point descent, the sweeps and the box queries on the tree, and through the
// Walk functions on the copy. Queries overwrite plane tolerances, so both trees carry state from
// one call to the next and must receive the same queries in the same order. The tests feed this
// with prisms, random trees and trees loaded from disk.
constexpr float kQueryTolerance = 0.001f;
// A fraction of the motion, not a distance: a crossing at 0.5 is probed at 0.502, however long the
// motion is.
constexpr float kCrossingProbe = 0.002f;
// Relative to the size of the terms summed in WalkSides; kAbsoluteAllowance keeps the margin above
// zero when those terms are all zero.
constexpr float kRoundingAllowance = 1e-5f;
constexpr float kAbsoluteAllowance = 1e-30f;

// Null and leaf children both end a walk, so a child can be dereferenced once this returns false.
bool Ends(const CollisionTreeNode* child) {
    return child == nullptr || child->IsLeaf();
}

// classifyPoint against the plane at `scale` with the tolerance `radius`; leaves the query
// tolerance in the node, as every query does in the nodes it visits.
int Classify(CollisionTreeNode& node, const Vector3D& p, float radius, float scale) {
    Plane& plane = node.plane;
    const float s = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d * scale;
    plane.tolerance = kQueryTolerance;
    // Strict, so a point exactly the radius away counts as off the plane: with the plane x = 1,
    // p.x = 1.25 and radius 0.25, s is 0.25 and the result is 1. A NaN distance fails both
    // comparisons and gives -1, as does s = 0 with radius 0.
    if (std::fabs(s) < radius) {
        return 0;
    }
    return s > 0 ? 1 : -1;
}

// Returns 1 for outside and 2 for inside. A leaf root answers by its classification and a null
// root is outside; below an interior root the answer is the side taken at the last node, whatever
// the leaf there says. A sphere that straddles a plane goes inside, since Classify gives 0 rather
// than 1.
int WalkDescend(CollisionTreeNode* root, const Vector3D& p, float radius, float scale) {
    if (Ends(root)) {
        return root != nullptr && root->classification == CollisionTreeNode::kInsideLeaf ? 2 : 1;
    }
    CollisionTreeNode* node = root;
    for (;;) {
        const bool outside = Classify(*node, p, radius, scale) == 1;
        CollisionTreeNode* child = outside ? node->outside.get() : node->inside.get();
        if (Ends(child)) {
            return outside ? 1 : 2;
        }
        node = child;
    }
}

struct Sides {
    bool mayOutside;
    bool mayInside;
};

// Bounds the signed distance over the whole box and asks which sides that range allows. For the
// plane x = 1 at scale 1, a box centred at (2, 0, 0) with half size (0.5, 0, 0) gives s = 1,
// spread 0.5 and magnitude 3.5, so lo is about 0.49996; with radius 0.25 the inside is ruled out.
Sides WalkSides(CollisionTreeNode& node, const QueryBox& box, float radius, float scale) {
    Plane& p = node.plane;
    p.tolerance = kQueryTolerance;
    const Vector3D& c = box.center;
    const Vector3D& h = box.half;
    const float d = p.d * scale;
    const float s = p.a * c.x + p.b * c.y + p.c * c.z + d;
    const float spread = std::fabs(p.a) * h.x + std::fabs(p.b) * h.y + std::fabs(p.c) * h.z;
    const float magnitude = std::fabs(p.a) * (std::fabs(c.x) + h.x) +
                            std::fabs(p.b) * (std::fabs(c.y) + h.y) +
                            std::fabs(p.c) * (std::fabs(c.z) + h.z) + std::fabs(d);
    const float margin = magnitude * kRoundingAllowance + kAbsoluteAllowance;
    const float lo = s - spread - margin;
    const float hi = s + spread + margin;
    // Going outside takes a distance above zero and at least the radius, matching Classify == 1;
    // anything else goes inside. The conditions are negated exclusions, so a NaN bound rules out
    // neither side.
    return Sides{!(hi <= 0.0f || hi < radius), !(lo > 0.0f && lo >= radius)};
}

// The box walk; with `path`, also the nodes of the inside-going path where the box lay on both
// sides, and the node where the walk stopped following it.
struct WalkPath {
    std::vector<CollisionTreeNode*> bothSides;
    CollisionTreeNode* end = nullptr;
};

bool WalkReach(CollisionTreeNode* node, const QueryBox& box, float radius, float scale,
               WalkPath* path) {
    for (;;) {
        if (path != nullptr) {
            path->end = node;
        }
        const Sides sides = WalkSides(*node, box, radius, scale);
        // An inside child that ends the walk counts as reached whatever its leaf classification,
        // as in WalkDescend.
        if (sides.mayInside && Ends(node->inside.get())) {
            return true;
        }
        if (sides.mayOutside && !Ends(node->outside.get())) {
            if (!sides.mayInside) {
                node = node->outside.get();
                continue;
            }
            // The subtree is walked without the path, so its nodes do not mix with the recorded
            // ones. On success, end stays at this node and bothSides does not receive it, so
            // WalkAlong tests it again from there.
            if (WalkReach(node->outside.get(), box, radius, scale, nullptr)) {
                return true;
            }
        }
        if (!sides.mayInside) {
            return false;
        }
        // By now the outside of this node is ruled out for the whole box. WalkAlong relies on that
        // when it answers false for a smaller box lying entirely outside the node.
        if (path != nullptr && sides.mayOutside) {
            path->bothSides.push_back(node);
        }
        node = node->inside.get();
    }
}

// Meant for boxes within the one that recorded the path. Nodes where the larger box lay on one
// side need no retest, because the smaller box goes the same way.
bool WalkAlong(const WalkPath& path, const QueryBox& box, float radius, float scale) {
    for (CollisionTreeNode* node : path.bothSides) {
        if (!WalkSides(*node, box, radius, scale).mayInside) {
            return false;
        }
    }
    return !Ends(path.end) && WalkReach(path.end, box, radius, scale, nullptr);
}

// The sweep, node by node, near side first.
class WalkSweep {
  public:
    // Keeps a reference to the sphere, which must outlive the walk. end_ is the end of the whole
    // motion, also when Visit handles a sub-interval of it.
    WalkSweep(CollisionTreeNode* root, float scale, const MovingSphere& sphere)
        : root_(root), scale_(scale), sphere_(sphere), end_(sphere.center + sphere.motion) {}

    SweepHit Run() {
        if (Ends(root_)) {
            return SweepHit{};
        }
        // Must be set before Visit, which compares its probes with it to tell passing through
        // empty space from leaving the solid.
        startClass_ = WalkDescend(root_, sphere_.center, sphere_.radius, scale_);
        Visit(*root_, 0.0f, 1.0f);
        return found_ && hit_.fraction != 0.0f ? hit_ : SweepHit{};
    }

  private:
    // Follows the motion from fraction f1 to f2 through one subtree. 1 and 2 name the side where
    // it ran out, and 3 means it stopped at a crossing; a hit is signalled by found_, not by this
    // value.
    int Visit(CollisionTreeNode& first, float f1, float f2) {
        const float r = sphere_.radius;
        const Vector3D& P = sphere_.center;
        const Vector3D& V = sphere_.motion;
        const Vector3D start = P + V * f1;
        CollisionTreeNode* node = &first;
        for (;;) {
            const int side1 = Classify(*node, start, r, scale_);
            CollisionTreeNode* nearChild = side1 == 1 ? node->outside.get() : node->inside.get();
            CollisionTreeNode* farChild = side1 == 1 ? node->inside.get() : node->outside.get();
            const float touch = planeContactFraction(sphere_, node->plane, scale_);
            // A touch of 0 means no crossing: side2 then equals side1, endsOnFarSide is false and
            // the walk stays on the near side.
            const int side2 = touch != 0.0f ? Classify(*node, end_, r, scale_) : side1;
            const bool farIsOutside = side1 != 1;
            const bool endsOnFarSide = farIsOutside ? side2 == 1 : side2 != 1;
            float t = touch;
            // Going from inside to outside delays the crossing by the time needed to cover one
            // diameter along the normal. With r = 0.25 and a motion of 2 along the normal, that
            // adds 0.5 / 2 = 0.25. A zero L keeps touch and avoids the division.
            if (farIsOutside && touch != 0.0f) {
                const float L = length(project(node->plane.Normal(), V));
                t = L != 0.0f ? touch + 2.0f * r / L : touch;
            }
            // The crossing must lie after f1 and no later than f2, otherwise the near side holds
            // the whole interval. The strict lower bound keeps a far-side visit that begins at t
            // from taking a crossing at that same t again.
            if (!(endsOnFarSide && f1 < t && t <= f2)) {
                if (Ends(nearChild)) {
                    return side1 == 1 ? 1 : 2;
                }
                node = nearChild;
                continue;
            }
            // The near part of the motion comes first in time, so a hit there must end the visit
            // before this plane's own crossing is considered.
            if (!Ends(nearChild)) {
                Visit(*nearChild, f1, t);
                if (found_) {
                    return 3;
                }
            }
            // Descends from the root because crossing one plane does not put the sphere inside the
            // solid; other planes may still exclude it. The probe also sets tolerances in the
            // nodes it passes, which is part of the compared state.
            const int probeClass = WalkDescend(root_, P + V * (t + kCrossingProbe), r, scale_);
            if (probeClass == 2) {
                found_ = true;
                hit_.node = node;
                hit_.fraction = t;
                return 3;
            }
            // The probe is outside here, so a difference means the sweep started inside and has
            // now left. This visit ends without a hit, but an enclosing one goes on to its own
            // crossing, since it checks found_ alone.
            if (probeClass != startClass_) {
                return 3;
            }
            if (Ends(farChild)) {
                return farIsOutside ? 1 : 2;
            }
            return Visit(*farChild, t, f2);
        }
    }

    CollisionTreeNode* root_;
    float scale_;
    const MovingSphere& sphere_;
    Vector3D end_;
    int startClass_ = 1;
    bool found_ = false;
    SweepHit hit_;
};

MovingSphere Sphere(Vector3D center, Vector3D motion, float radius) {
    MovingSphere s;
    s.center = center;
    s.motion = motion;
    s.radius = radius;
    return s;
}

// Visits a node, then its outside subtree, then its inside subtree. Twin pairs nodes by their
// position in this order.
void ForEachNode(CollisionTreeNode* node, const std::function<void(CollisionTreeNode&)>& visit) {
    if (node == nullptr) {
        return;
    }
    visit(*node);
    ForEachNode(node->outside.get(), visit);
    ForEachNode(node->inside.get(), visit);
}

std::vector<CollisionTreeNode*> Nodes(CollisionTreeNode* root) {
    std::vector<CollisionTreeNode*> nodes;
    ForEachNode(root, [&](CollisionTreeNode& n) { nodes.push_back(&n); });
    return nodes;
}

// Differs from == in two ways: 0.0 and -0.0 do not match, while NaNs with identical bits do.
bool SameBits(float x, float y) {
    return std::memcmp(&x, &y, sizeof x) == 0;
}

// A tree under test and a copy that the node walks run on: the same queries in the same order
// must give the same answers and leave the same tolerances in corresponding nodes.
class Twin {
  public:
    // Pairing by position needs the copy to have the same shape as the tree. Tolerances are
    // carried over explicitly, so both trees start from equal state.
    explicit Twin(std::unique_ptr<CollisionTreeNode> tree)
        : tree_(std::move(tree)), walked_(CopyCollisionTree(tree_.get())) {
        const std::vector<CollisionTreeNode*> a = Nodes(tree_.get());
        const std::vector<CollisionTreeNode*> b = Nodes(walked_.get());
        for (std::size_t i = 0; i < a.size(); ++i) {
            b[i]->plane.tolerance = a[i]->plane.tolerance;
            index_.emplace_back(a[i], b[i]);
        }
    }

    CollisionTreeNode* Tree() const { return tree_.get(); }

    // The walked tree's node for a node of the tree under test (null for null).
    CollisionTreeNode* Walked(const CollisionTreeNode* node) const {
        for (const auto& [a, b] : index_) {
            if (a == node) {
                return b;
            }
        }
        return nullptr;
    }

    // A failing ASSERT returns from this function alone, so a test that wants to stop must check
    // HasFatalFailure afterwards.
    void ExpectSame(const std::string& what, float scale, const MovingSphere& s) {
        const Vector3D& c = s.center;
        SCOPED_TRACE(what + " at scale " + std::to_string(scale) + " centre (" +
                     std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) +
                     ") radius " + std::to_string(s.radius));
        ASSERT_EQ(descendPoint(tree_.get(), c, s.radius, scale),
                  WalkDescend(walked_.get(), c, s.radius, scale));
        const SweepHit walked = WalkSweep(walked_.get(), scale, s).Run();
        // One walk is the reference for both sweeps, so they must also agree with each other.
        for (const SweepHit& hit :
             {sweepSphere(tree_.get(), scale, s), sweepSphereExhaustive(tree_.get(), scale, s)}) {
            ASSERT_EQ(Walked(hit.node), walked.node);
            ASSERT_TRUE(SameBits(hit.fraction, walked.fraction))
                << hit.fraction << " " << walked.fraction;
        }
        QueryBox box;
        // WalkReach reads its node's plane and children without a check, so the root must be
        // interior.
        if (!Ends(tree_.get()) && sweepQueryBox(s, box)) {
            WalkPath walkedPath;
            const bool walkedMay = WalkReach(walked_.get(), box, s.radius, scale, &walkedPath);
            ASSERT_EQ(boxMayReachInside(tree_.get(), box, s.radius, scale), walkedMay);
            BoxPath path;
            ASSERT_EQ(boxMayReachInsideRecording(tree_.get(), box, s.radius, scale, path),
                      walkedMay);
            ASSERT_EQ(Walked(path.end), walkedPath.end);
            ASSERT_EQ(path.bothSides.size(), walkedPath.bothSides.size());
            // Boxes inside it, walked along the path.
            for (const float part : {1.0f, 0.5f, 0.0f}) {
                // Part 1 is a box of half the size about the same centre, part 0.5 reaches from
                // the centre to center + half * 0.5, and part 0 is that last point alone. All
                // three lie within the recorded box, as WalkAlong requires.
                const QueryBox inner{box.center + box.half * (0.5f * (1.0f - part)),
                                     box.half * (0.5f * part)};
                ASSERT_EQ(boxMayReachInsideAlong(path, inner, s.radius, scale),
                          WalkAlong(walkedPath, inner, s.radius, scale))
                    << part;
            }
        }
        // Runs after all the queries, so it sees their accumulated effect. A node visited in just
        // one of the trees shows up if its tolerance was not already the query's. d is compared as
        // well, because scale must not remain multiplied into the node.
        for (const auto& [a, b] : index_) {
            ASSERT_TRUE(SameBits(a->plane.tolerance, b->plane.tolerance));
            ASSERT_TRUE(SameBits(a->plane.d, b->plane.d));
        }
    }

  private:
    // Declared before walked_, whose initializer reads it.
    std::unique_ptr<CollisionTreeNode> tree_;
    std::unique_ptr<CollisionTreeNode> walked_;
    std::vector<std::pair<CollisionTreeNode*, CollisionTreeNode*>> index_;
};

std::unique_ptr<CollisionTreeNode> Leaf(int classification) {
    return CollisionTreeNode::MakeLeaf(classification);
}

// A convex solid as a chain of planes.
std::unique_ptr<CollisionTreeNode> Convex(const std::vector<Plane>& planes) {
    auto node = Leaf(CollisionTreeNode::kInsideLeaf);
    // Builds from the innermost node out, so the first plane ends up at the root: {A, B} becomes A
    // with B as its inside child, and B holds the inside leaf. An empty list gives that leaf
    // alone.
    for (auto it = planes.rbegin(); it != planes.rend(); ++it) {
        node = CollisionTreeNode::MakeInterior(*it, Leaf(CollisionTreeNode::kOutsideLeaf),
                                               std::move(node));
    }
    return node;
}

// A prism of n sides around the z axis, the side planes at distance 1, capped at z = ±1; the
// planes' tolerances alternate between the file default and the query's own.
std::unique_ptr<CollisionTreeNode> Prism(int n) {
    std::vector<Plane> planes;
    for (int k = 0; k < n; ++k) {
        const float angle = 6.2831853f * static_cast<float>(k) / static_cast<float>(n);
        // k = 0 gives the plane x = 1 that the boundary cases use. Planes 1, 4, 7 and so on start
        // with the query tolerance; the others start at 0.0001, so a visit to them leaves a trace.
        planes.emplace_back(std::cos(angle), std::sin(angle), 0.0f, -1.0f,
                            k % 3 == 1 ? kQueryTolerance : 0.0001f);
    }
    planes.emplace_back(0.0f, 0.0f, 1.0f, -1.0f);
    planes.emplace_back(0.0f, 0.0f, -1.0f, -1.0f);
    return Convex(planes);
}

// A random tree: long inside-going chains, with outside subtrees and leaves of both kinds
// scattered along them.
std::unique_ptr<CollisionTreeNode> RandomTree(std::mt19937& random, int depth) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_int_distribution<int> pick(0, 99);
    auto child = [&](int chance, int leafKind) {
        // At depth 1 both children are leaves, which ends the recursion.
        return depth > 1 && pick(random) < chance ? RandomTree(random, depth - 1) : Leaf(leafKind);
    };
    const Vector3D n = normalized(Vector3D(unit(random), unit(random), unit(random)));
    // d lies between -1.1 and -0.5, so with a unit normal the origin is on the inside of each
    // plane.
    const Plane plane(n.x, n.y, n.z, -0.8f + 0.3f * unit(random),
                      pick(random) < 20 ? kQueryTolerance : 0.0001f);
    // Separate statements fix the order of the random draws; as arguments of one call, the two
    // children could be built in either order.
    auto outside = child(
        12, pick(random) < 90 ? CollisionTreeNode::kOutsideLeaf : CollisionTreeNode::kInsideLeaf);
    auto inside = child(
        92, pick(random) < 90 ? CollisionTreeNode::kInsideLeaf : CollisionTreeNode::kOutsideLeaf);
    return CollisionTreeNode::MakeInterior(plane, std::move(outside), std::move(inside));
}

// Spheres about a solid of size `extent`, near and far, fast and slow.
std::vector<MovingSphere> RandomSpheres(std::mt19937& random, float extent, int count) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> part(0.0f, 1.0f);
    std::vector<MovingSphere> spheres;
    for (int i = 0; i < count; ++i) {
        const Vector3D center = Vector3D(unit(random), unit(random), unit(random)) * extent * 1.6f;
        const Vector3D motion =
            Vector3D(unit(random), unit(random), unit(random)) * extent * part(random) * 0.8f;
        // Every seventh sphere, beginning with the first, stands still. Radii run from 0.01 to
        // 0.21 of the extent.
        spheres.push_back(Sphere(center, i % 7 == 0 ? Vector3D() : motion,
                                 extent * (0.01f + 0.2f * part(random))));
    }
    return spheres;
}

}  // namespace

TEST(CollisionTreeWalk, PointsAndPathsOnPlaneBoundariesAnswerAsTheNodeWalk) {
    // The plane x = 1 at the root of a cube: the centre exactly the radius in front of it, a
    // hair less, exactly on it, exactly the radius behind; paths that end, start or stay
    // exactly the radius off a plane, and paths along a plane.
    const float r = 0.25f;
    // The floats next to 1.25. At scale 1, 1.25 is exactly 0.25 from x = 1 and classifies as
    // outside, while justInside falls below the radius and goes inside.
    const float justInside = std::nextafter(1.25f, 0.0f);
    const float justOutside = std::nextafter(1.25f, 2.0f);
    struct Case {
        const char* name;
        MovingSphere sphere;
    };
    // The last two cases reach the fall-through in Classify: a zero radius on the plane gives s =
    // 0, and a NaN centre gives a NaN distance, and both go inside.
    const Case cases[] = {
        {"the radius in front", Sphere({1.25f, 0, 0}, {0, 0, 0}, r)},
        {"a hair less", Sphere({justInside, 0, 0}, {0, 0, 0}, r)},
        {"a hair more", Sphere({justOutside, 0, 0}, {0, 0, 0}, r)},
        {"on the plane", Sphere({1, 0.5f, 0}, {0, 0, 0}, r)},
        {"the radius behind", Sphere({0.75f, 0, 0}, {0, 0, 0}, r)},
        {"ending the radius in front", Sphere({3, 0, 0}, {-1.75f, 0, 0}, r)},
        {"ending a hair inside it", Sphere({3, 0, 0}, {justInside - 3.0f, 0, 0}, r)},
        {"starting the radius in front", Sphere({1.25f, 0, 0}, {-1, 0, 0}, r)},
        {"leaving from the radius behind", Sphere({0.75f, 0, 0}, {2, 0, 0}, r)},
        {"along the radius in front", Sphere({1.25f, -3, 0}, {0, 6, 0}, r)},
        {"along a hair inside it", Sphere({justInside, -3, 0}, {0, 6, 0}, r)},
        {"along the plane", Sphere({1, -3, 0.5f}, {0, 6, 0}, r)},
        {"through an edge", Sphere({1.25f, 1.25f, 0}, {-1, -1, 0}, r)},
        {"through a corner", Sphere({2, 2, 2}, {-1.75f, -1.75f, -1.75f}, r)},
        {"from inside out", Sphere({0, 0, 0}, {3, 0, 0}, r)},
        {"zero radius on the plane", Sphere({1, 0, 0}, {-0.5f, 0, 0}, 0)},
        {"not a number", Sphere({std::nanf(""), 0, 0}, {-1, 0, 0}, r)},
    };
    for (const float scale : {1.0f, 2.0f, 1.0f}) {
        for (const int sides : {1, 3, 4, 5, 8}) {
            // Shared by all the cases below, so tolerances left by one case are the starting state
            // of the next; each scale and side count starts afresh.
            Twin twin(Prism(sides));
            for (const Case& c : cases) {
                MovingSphere s = c.sphere;
                s.center = s.center * scale;
                s.motion = s.motion * scale;
                twin.ExpectSame(std::string(c.name) + ", " + std::to_string(sides) + " sides",
                                scale, s);
            }
        }
    }
}

TEST(CollisionTreeWalk, EveryTreeShapeAnswersAsTheNodeWalk) {
    // The fixed seed makes runs repeatable. Trees and spheres draw from the same generator, so
    // adding a random tree also changes every sphere that follows.
    std::mt19937 random(7);
    std::vector<std::pair<std::string, std::unique_ptr<CollisionTreeNode>>> trees;
    for (int i = 0; i < 24; ++i) {
        trees.emplace_back("random " + std::to_string(i), RandomTree(random, 6 + i));
    }
    for (const int sides : {2, 6, 7, 11, 16}) {
        trees.emplace_back("prism " + std::to_string(sides), Prism(sides));
    }
    // Lone leaves exercise the answers given before any plane is read.
    trees.emplace_back("outside leaf", Leaf(CollisionTreeNode::kOutsideLeaf));
    trees.emplace_back("inside leaf", Leaf(CollisionTreeNode::kInsideLeaf));
    const float scales[] = {1.0f, 3.0f, 0.7f};
    for (auto& [name, tree] : trees) {
        Twin twin(std::move(tree));
        // The same tree at one scale, another, and back: each query at its own scale.
        for (int round = 0; round < 3; ++round) {
            const float scale = scales[round];
            // The scale doubles as the extent, since the walks multiply each plane's d by it and
            // the solid grows in step.
            for (const MovingSphere& s : RandomSpheres(random, scale, 60)) {
                twin.ExpectSame(name, scale, s);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

TEST(CollisionTreeWalk, TheShippedTreesAnswerAsTheNodeWalk) {
    const char* data = std::getenv("TAMO_DATA_DIR");
    // The null test must come first, because a std::string cannot be built from a null pointer.
    // Without the data the test is skipped rather than failed.
    if (data == nullptr || !std::filesystem::is_directory(std::string(data) + "/Assets")) {
        GTEST_SKIP() << "no staged data directory";
    }
    std::mt19937 random(11);
    for (const char* name : {"planet_egg", "planet_rock", "platform"}) {
        Twin twin(LoadCollisionTree(std::string(data) + "/Assets/" + name + ".tree"));
        // 20 is both the extent of the spheres and the query scale below, so change the two
        // together.
        for (const MovingSphere& s : RandomSpheres(random, 20, 150)) {
            twin.ExpectSame(name, 20, s);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}
