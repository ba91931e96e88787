#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeCache.h"
#include "platform/gfx/x_mesh_loader.h"
#include "tests/physics/RayCast.h"

namespace {

const char kHalfSpace[] =
    "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 0.0001 <OUTSIDE> <BEGIN_NODE> <LEAF> TRUE "
    "<CLASSIFICATION> OUTSIDE <END_NODE> <INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> "
    "INSIDE <END_NODE> <END_NODE>";

std::unique_ptr<CollisionTreeNode> Read(const std::string& text) {
    std::istringstream in(text);
    return ReadCollisionTree(in);
}

std::string Write(const CollisionTreeNode& root) {
    std::ostringstream out;
    WriteCollisionTree(out, root);
    return out.str();
}

// The message of the runtime_error that reading `text` throws; "" when it reads.
std::string ReadError(const std::string& text) {
    try {
        Read(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// A convex solid as a chain of planes: in front of any plane is outside, behind all is inside.
std::unique_ptr<CollisionTreeNode> Convex(const std::vector<Plane>& planes) {
    auto node = CollisionTreeNode::MakeLeaf(CollisionTreeNode::kInsideLeaf);
    for (auto it = planes.rbegin(); it != planes.rend(); ++it) {
        node = CollisionTreeNode::MakeInterior(
            *it, CollisionTreeNode::MakeLeaf(CollisionTreeNode::kOutsideLeaf), std::move(node));
    }
    return node;
}

// The cube [-1, 1]^3.
std::unique_ptr<CollisionTreeNode> Cube() {
    return Convex({Plane(1, 0, 0, -1), Plane(-1, 0, 0, -1), Plane(0, 1, 0, -1), Plane(0, -1, 0, -1),
                   Plane(0, 0, 1, -1), Plane(0, 0, -1, -1)});
}

void ForEachNode(CollisionTreeNode* node, const std::function<void(CollisionTreeNode&)>& visit) {
    if (node == nullptr) {
        return;
    }
    visit(*node);
    ForEachNode(node->outside.get(), visit);
    ForEachNode(node->inside.get(), visit);
}

// Distance from the origin along the unit direction dir to the farthest crossing of the mesh.
float RenderSurfaceDistance(const platform::gfx::MeshData& mesh, const Vector3D& dir) {
    float farthest = 0;
    for (const auto& f : mesh.faces) {
        farthest = std::max(farthest, RayFromOriginHitsFace(mesh, f, dir, 0.0f));
    }
    return farthest;
}

MovingSphere Sphere(Vector3D center, Vector3D motion, float radius) {
    MovingSphere s;
    s.center = center;
    s.motion = motion;
    s.radius = radius;
    return s;
}

}  // namespace

TEST(CollisionTreeReader, ReadsTheHalfSpaceWhateverTheWhitespace) {
    auto root = Read(kHalfSpace);
    ASSERT_NE(root, nullptr);
    ASSERT_FALSE(root->IsLeaf());
    EXPECT_EQ(root->plane.a, 0.0f);
    EXPECT_EQ(root->plane.b, 1.0f);
    EXPECT_EQ(root->plane.d, 0.0f);
    EXPECT_EQ(root->plane.tolerance, 0.0001f);
    EXPECT_EQ(root->classification, CollisionTreeNode::kInterior);
    ASSERT_TRUE(root->outside->IsLeaf());
    EXPECT_EQ(root->outside->classification, CollisionTreeNode::kOutsideLeaf);
    EXPECT_EQ(root->inside->classification, CollisionTreeNode::kInsideLeaf);

    std::string spread;
    for (char ch : std::string(kHalfSpace)) {
        spread += ch == ' ' ? std::string(" \t\n  \r\n") : std::string(1, ch);
    }
    EXPECT_EQ(Write(*Read(spread)), Write(*root));
    // Nothing after the root is read.
    EXPECT_EQ(Write(*Read(std::string(kHalfSpace) + " trailing <garbage>")), Write(*root));
}

TEST(CollisionTreeReader, UnexpectedTokensFailWithTheFormattingMessage) {
    const std::string leaf = "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>";
    const std::string cases[] = {
        "",
        "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE",  // missing <END_NODE>
        "<BEGIN_NODE> <LEAF> MAYBE <CLASSIFICATION> OUTSIDE <END_NODE>",
        "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> SOLID <END_NODE>",
        "<BEGIN_NODE> <LEAF> true <CLASSIFICATION> OUTSIDE <END_NODE>",
        "<begin_node> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>",
        "<BEGIN_NODE><LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>",
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 zero 0 0.0001 <OUTSIDE> " + leaf +
            " <INSIDE> " + leaf + " <END_NODE>",
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 <OUTSIDE> " + leaf + " <INSIDE> " + leaf +
            " <END_NODE>",
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 0.0001 <INSIDE> " + leaf + " <OUTSIDE> " +
            leaf + " <END_NODE>",
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 0.0001 <OUTSIDE> " + leaf + " <INSIDE> " +
            leaf,
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 0.0001 <OUTSIDE> " + leaf,
    };
    for (const std::string& text : cases) {
        EXPECT_EQ(ReadError(text), kCollisionTreeFormatError) << text;
    }
}

TEST(CollisionTreeReader, NestingBeyondTheDepthLimitIsRejected) {
    auto nested = [](int depth) {
        std::string text;
        for (int i = 1; i < depth; ++i) {
            text += "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 0 0 <OUTSIDE> ";
        }
        text += "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>";
        for (int i = 1; i < depth; ++i) {
            text +=
                " <INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE> "
                "<END_NODE>";
        }
        return text;
    };
    auto deepest = Read(nested(kMaxCollisionTreeDepth));
    EXPECT_EQ(CollisionTreeDepth(deepest.get()), kMaxCollisionTreeDepth);
    EXPECT_EQ(ReadError(nested(kMaxCollisionTreeDepth + 1)), kCollisionTreeFormatError);
    EXPECT_EQ(ReadError(nested(200000)), kCollisionTreeFormatError);
}

TEST(CollisionTreeReader, RandomlyMutatedFilesReadOrFailWithTheFormattingMessage) {
    const std::string original = Write(*Cube());
    const std::vector<std::string> vocabulary = {"<BEGIN_NODE>",
                                                 "<LEAF>",
                                                 "TRUE",
                                                 "FALSE",
                                                 "<CLASSIFICATION>",
                                                 "OUTSIDE",
                                                 "INSIDE",
                                                 "<END_NODE>",
                                                 "<BEGIN_PLANE>",
                                                 "<OUTSIDE>",
                                                 "<INSIDE>",
                                                 "1e39",
                                                 "-0",
                                                 "nan",
                                                 "inf",
                                                 "0x1p3",
                                                 "1.5",
                                                 " ",
                                                 "\n",
                                                 "\0"};
    std::mt19937 random(20240611u);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            switch (random() % 5) {
                case 0:
                    text[at] = static_cast<char>(random() % 256);
                    break;
                case 1:
                    text.erase(at, 1 + random() % 40);
                    break;
                case 2:
                    text.insert(at, vocabulary[random() % vocabulary.size()] + " ");
                    break;
                case 3: {
                    const std::size_t length = 1 + random() % 200;
                    text.insert(at, text.substr(at, length));
                    break;
                }
                default:
                    text.resize(at);
                    break;
            }
        }
        try {
            auto tree = Read(text);
            ASSERT_NE(tree, nullptr);
            // Whatever was accepted is a whole tree that writes and reads back the same.
            const std::string written = Write(*tree);
            EXPECT_EQ(Write(*Read(written)), written);
            ++accepted;
        } catch (const std::runtime_error& error) {
            ASSERT_STREQ(error.what(), kCollisionTreeFormatError) << text;
        }
    }
    // The mutations must not all be fatal, or the accepting path went untested.
    EXPECT_GT(accepted, 0);
}

TEST(CollisionTreeReader, MissingFileFailsWithTheOpenMessage) {
    try {
        LoadCollisionTree("/nonexistent/Assets/none.tree");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), kCollisionTreeOpenError);
    }
}

TEST(CollisionTreeReader, WritingAndReadingKeepsEveryValueExactly) {
    auto tree = Convex({Plane(0.1f, -0.7f, 0.70710677f, -1.0f / 3.0f, 0.0001f),
                        Plane(1e-7f, 2.5e6f, -0.0f, 123.456f, 0.25f)});
    auto back = Read(Write(*tree));
    ASSERT_EQ(CountCollisionTreeNodes(back.get()), 5);
    const Plane& p = back->plane;
    EXPECT_EQ(p.a, 0.1f);
    EXPECT_EQ(p.b, -0.7f);
    EXPECT_EQ(p.c, 0.70710677f);
    EXPECT_EQ(p.d, -1.0f / 3.0f);
    EXPECT_EQ(back->inside->plane.b, 2.5e6f);
    EXPECT_EQ(back->inside->plane.d, 123.456f);
    EXPECT_EQ(back->inside->plane.tolerance, 0.25f);
}

TEST(CollisionTreeQueries, ClassifyPointUsesTheToleranceAsAHalfThickness) {
    const Plane plane(0, 1, 0, -2, 0.5f);  // y = 2
    struct Case {
        float y;
        int side;
    };
    const Case cases[] = {{3, 1}, {2.4f, 0}, {2, 0}, {1.6f, 0}, {2.5f, 1}, {1.5f, -1}, {0, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(classifyPoint(plane, Vector3D(7, c.y, -3)), c.side) << c.y;
    }
    EXPECT_EQ(classifyPoint(Plane(0, 1, 0, -2, 0.0f), Vector3D(0, 2, 0)), -1);
}

TEST(CollisionTreeQueries, DescendPointOnTheHalfSpace) {
    auto halfSpace = Read(kHalfSpace);
    auto raised = Read(std::string(kHalfSpace)
                           .replace(std::strlen("<BEGIN_NODE> <LEAF> FALSE "
                                                "<BEGIN_PLANE> 0 1 0 "),
                                    1, "-1"));
    ASSERT_EQ(raised->plane.d, -1.0f);
    struct Case {
        CollisionTreeNode* tree;
        float y;
        float radius;
        float scale;
        int expected;
    };
    const Case cases[] = {
        {halfSpace.get(), 0.5f, 1, 1, 2},  // within the radius counts as inside
        {halfSpace.get(), 2, 1, 1, 1},
        {halfSpace.get(), 1, 1, 1, 1},  // exactly the radius away is off the plane
        {halfSpace.get(), -5, 1, 1, 2},
        {halfSpace.get(), 0.5f, 0.1f, 3, 1},  // d = 0: scaling leaves the plane at y = 0
        {raised.get(), 3.5f, 0.25f, 3, 1},    // y = 1 at scale 3 is the surface y = 3
        {raised.get(), 2.9f, 0.05f, 3, 2},
        {raised.get(), 1.5f, 0.25f, 1, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(descendPoint(c.tree, Vector3D(0, c.y, 0), c.radius, c.scale), c.expected)
            << "y " << c.y << " radius " << c.radius << " scale " << c.scale;
    }
}

TEST(CollisionTreeQueries, PlaneContactFraction) {
    const Plane ground(0, 1, 0, 0);
    const Plane raised(0, 1, 0, -1);
    struct Case {
        const Plane& plane;
        float scale;
        MovingSphere sphere;
        float expected;
    };
    const Case cases[] = {
        {ground, 1, Sphere({0, 3, 0}, {0, -4, 0}, 1), 0.5f},      // touches when the centre is at 1
        {ground, 1, Sphere({0, 3, 0}, {0, -1, 0}, 1), 0.0f},      // stays beyond the radius
        {ground, 1, Sphere({0, -3, 0}, {5, -1, 0}, 1), 0.0f},     // stays behind
        {ground, 1, Sphere({0, 0.5f, 0}, {3, 0, 0}, 1), 0.0f},    // parallel: no normal motion
        {ground, 1, Sphere({0, 0.5f, 0}, {0, -1, 0}, 1), -0.5f},  // already overlapping
        {ground, 1, Sphere({0, -2, 0}, {0, 4, 0}, 1), 0.25f},     // from behind
        {raised, 3, Sphere({2, 6, 1}, {0, -4, 0}, 1), 0.5f},      // surface at y = 3
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(planeContactFraction(c.sphere, c.plane, c.scale), c.expected)
            << c.sphere.center.y << " " << c.sphere.motion.y;
    }
}

TEST(CollisionTreeQueries, SweepSphereFindsTheFirstContact) {
    auto halfSpace = Read(kHalfSpace);
    auto cube = Cube();
    CollisionTreeNode* cubeMinusX = cube->inside.get();
    CollisionTreeNode* cubeTop = cubeMinusX->inside.get();
    struct Case {
        const char* what;
        CollisionTreeNode* tree;
        float scale;
        MovingSphere sphere;
        CollisionTreeNode* plane;  // null: no hit
        float fraction;
    };
    const Case cases[] = {
        {"falling onto the ground", halfSpace.get(), 1, Sphere({0, 3, 0}, {0, -4, 0}, 1),
         halfSpace.get(), 0.5f},
        {"rising away", halfSpace.get(), 1, Sphere({0, 3, 0}, {0, 4, 0}, 1), nullptr, 1},
        {"stopping short", halfSpace.get(), 1, Sphere({0, 3, 0}, {0, -0.5f, 0}, 1), nullptr, 1},
        {"sliding along", halfSpace.get(), 1, Sphere({0, 1.5f, 0}, {6, 0, 0}, 1), nullptr, 1},
        {"onto the cube's +x face", cube.get(), 1, Sphere({5, 0, 0}, {-8, 0, 0}, 0.5f), cube.get(),
         0.4375f},
        {"onto the cube's -x face", cube.get(), 1, Sphere({-5, 0.5f, 0}, {8, 0, 0}, 0.5f),
         cubeMinusX, 0.4375f},
        {"onto the top of a cube at scale 2", cube.get(), 2, Sphere({0.5f, 6, 0}, {0, -8, 0}, 1),
         cubeTop, 0.375f},
        {"passing above the cube", cube.get(), 1, Sphere({5, 3, 0}, {-10, 0, 0}, 0.5f), nullptr, 1},
    };
    for (const Case& c : cases) {
        const SweepHit hit = sweepSphere(c.tree, c.scale, c.sphere);
        EXPECT_EQ(hit.node, c.plane) << c.what;
        EXPECT_EQ(hit.IsHit(), c.plane != nullptr) << c.what;
        EXPECT_FLOAT_EQ(hit.fraction, c.fraction) << c.what;
    }
}

// The solid {y < 0, x < 0}: the plane y = 0 at the root, the plane x = 0 behind it.
std::unique_ptr<CollisionTreeNode> Corner() {
    return Convex({Plane(0, 1, 0, 0), Plane(1, 0, 0, 0)});
}

// A step: the ground y < 0 and, for x < 0, a ledge up to y = 1. The ledge is reached through the
// outside link of the ground plane.
std::unique_ptr<CollisionTreeNode> Step() {
    auto ledge = Convex({Plane(1, 0, 0, 0), Plane(0, 1, 0, -1)});
    return CollisionTreeNode::MakeInterior(
        Plane(0, 1, 0, 0), std::move(ledge),
        CollisionTreeNode::MakeLeaf(CollisionTreeNode::kInsideLeaf));
}

TEST(CollisionTreeQueries, LeavingAPlaneSplitsThePathWhereTheSphereIsClearOfIt) {
    auto halfSpace = Read(kHalfSpace);
    auto corner = Corner();
    CollisionTreeNode* cornerSide = corner->inside.get();
    struct Case {
        const char* what;
        CollisionTreeNode* tree;
        MovingSphere sphere;
        CollisionTreeNode* plane;  // null: no hit
        float fraction;
    };
    const Case cases[] = {
        // Buried in the ground and rising out of it: the plane being left is not a contact.
        {"rising out of the ground", halfSpace.get(), Sphere({0, -1.5f, 0}, {0, 3, 0}, 1), nullptr,
         1},
        // Rising out from under the ground plane's extension while moving into the corner: the
        // corner's side is met at 1/3, while the centre is still within the radius of y = 0.
        {"into the corner from below", corner.get(), Sphere({3, -1.5f, 0}, {-6, 3, 0}, 1),
         cornerSide, 1.0f / 3.0f},
        // The same path clear of the corner's side meets nothing.
        {"past the corner's side", corner.get(), Sphere({3, -1.5f, 0}, {0, 3, 0}, 1), nullptr, 1},
    };
    for (const Case& c : cases) {
        const SweepHit hit = sweepSphere(c.tree, 1, c.sphere);
        EXPECT_EQ(hit.node, c.plane) << c.what;
        EXPECT_FLOAT_EQ(hit.fraction, c.fraction) << c.what;
    }
}

// The early rejection must never change an answer. Spheres of many sizes are thrown around each
// tree, close enough to its surface that many are rejected just barely and many just barely
// not; each is compared with the sweep that runs in full, bit for bit, and every rejected path is
// checked point by point to lie where descendPoint finds no solid.
void ExpectRejectionChangesNothing(CollisionTreeNode* tree, float scale, float extent,
                                   unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> radius(0.02f, 0.15f);
    int rejected = 0;
    int searched = 0;
    int hits = 0;
    for (int i = 0; i < 3000; ++i) {
        const Vector3D center = Vector3D(unit(random), unit(random), unit(random)) * extent;
        const float length = extent * 0.3f * (unit(random) + 1.0f) * 0.5f;
        const Vector3D motion = Vector3D(unit(random), unit(random), unit(random)) * length;
        const MovingSphere sphere = Sphere(center, motion, radius(random) * extent);
        const SweepHit full = sweepSphereExhaustive(tree, scale, sphere);
        const SweepHit quick = sweepSphere(tree, scale, sphere);
        ASSERT_EQ(quick.node, full.node) << i;
        ASSERT_EQ(std::memcmp(&quick.fraction, &full.fraction, sizeof(float)), 0) << i;
        if (sweepMayHit(tree, scale, sphere)) {
            ++searched;
            hits += full.IsHit() ? 1 : 0;
            continue;
        }
        ++rejected;
        for (int k = 0; k <= 100; ++k) {
            const Vector3D p =
                sphere.center + sphere.motion * (1.002f * static_cast<float>(k) / 100);
            ASSERT_EQ(descendPoint(tree, p, sphere.radius, scale), 1) << i << " at " << k;
        }
    }
    EXPECT_GT(rejected, 300);
    EXPECT_GT(searched, 300);
    EXPECT_GT(hits, 30);
}

TEST(CollisionTreeQueries, RejectedSweepsAreThoseThatFindNothing) {
    auto cube = Cube();
    auto corner = Corner();
    auto step = Step();
    auto halfSpace = Read(kHalfSpace);
    ExpectRejectionChangesNothing(cube.get(), 1, 2.5f, 1);
    ExpectRejectionChangesNothing(cube.get(), 2.5f, 6, 2);
    ExpectRejectionChangesNothing(corner.get(), 1, 3, 3);
    ExpectRejectionChangesNothing(step.get(), 1, 3, 4);
    ExpectRejectionChangesNothing(halfSpace.get(), 3, 2, 5);
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr || !std::filesystem::is_directory(std::string(data) + "/Assets")) {
        GTEST_SKIP() << "no staged data directory";
    }
    // The deepest shipped tree at the scale of a stage, where every face plane is in play.
    auto egg = LoadCollisionTree(std::string(data) + "/Assets/planet_egg.tree");
    ExpectRejectionChangesNothing(egg.get(), 20, 26, 6);
}

// Every point that descends inside lies within the reach: points sampled around the reach, and
// just beyond it along many directions, descend outside when they lie beyond it. The reach is
// also not far looser than the solid grown by the radius.
TEST(CollisionTreeQueries, NoPointBeyondTheReachDescendsInside) {
    auto cube = Cube();
    auto corner = Corner();
    auto step = Step();
    auto halfSpace = Read(kHalfSpace);
    // Two solids: the cube, and through the outside of the plane x = 1.5 a small box whose far
    // corner lies a little beyond the cube's, found after the cube's; a last plane that does not
    // cut the box meets it as a whole cell.
    auto twoBoxes = CollisionTreeNode::MakeInterior(
        Plane(1, 0, 0, -1.5f),
        Convex({Plane(1, 0, 0, -1.9f), Plane(-1, 0, 0, 1.6f), Plane(0, 1, 0, -0.3f),
                Plane(0, -1, 0, -0.3f), Plane(0, 0, 1, -0.3f), Plane(0, 0, -1, -0.3f),
                Plane(1, 0, 0, -2.0f)}),
        Cube());
    // A ball of 200 planes tangent to the unit sphere, whose cells have many corners.
    std::vector<Plane> tangents;
    for (int k = 0; k < 200; ++k) {
        const float y = 1.0f - 2.0f * (static_cast<float>(k) + 0.5f) / 200.0f;
        const float ring = std::sqrt(1.0f - y * y);
        const float angle = 2.39996323f * static_cast<float>(k);
        tangents.emplace_back(ring * std::cos(angle), y, ring * std::sin(angle), -1.0f);
    }
    auto ball = Convex(tangents);
    struct Case {
        CollisionTreeNode* tree;
        float scale;
        float radius;
        float least;  // the farthest point of the solid grown by the radius, where known
        float most;   // a bound on a reach not far looser than that; 0 when unbounded
    };
    const float corner3 = std::sqrt(3.0f);
    std::vector<Case> cases = {
        {cube.get(), 1, 0, corner3, 2 * corner3},
        {cube.get(), 1, 0.3f, 1.3f * corner3, 2.6f * corner3},
        {cube.get(), 2.5f, 0.5f, 3.0f * corner3, 6.0f * corner3},
        {twoBoxes.get(), 1, 0, std::sqrt(1.9f * 1.9f + 0.18f), 4},
        {ball.get(), 1, 0, 1, 2},
        {ball.get(), 3, 0.4f, 3.4f, 6.8f},
        {corner.get(), 1, 0.2f, 0, 0},
        {step.get(), 1, 0.2f, 0, 0},
        {halfSpace.get(), 3, 0.5f, 0, 0},
    };
    std::vector<std::unique_ptr<CollisionTreeNode>> shipped;
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data != nullptr && std::filesystem::is_directory(std::string(data) + "/Assets")) {
        for (const char* name : {"planet_rock.tree", "planet_egg.tree", "planet_crater1.tree"}) {
            const std::string path = std::string(data) + "/Assets/" + name;
            if (std::filesystem::is_regular_file(path)) {
                shipped.push_back(LoadCollisionTree(path));
                // Radii of a stage's bodies at a stage's scale; the later searches start from the
                // reach the first one found.
                for (const float radius : {0.85f, 0.18f, 0.6f}) {
                    cases.push_back({shipped.back().get(), 14, radius, 14, 14 * 3.0f});
                }
            }
        }
    }
    std::mt19937 random(41);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " radius " << c.radius);
        const float reach = collisionTreeReach(c.tree, c.scale, c.radius);
        if (c.most == 0) {
            EXPECT_EQ(reach, std::numeric_limits<float>::infinity());
            continue;
        }
        ASSERT_TRUE(std::isfinite(reach));
        EXPECT_GE(reach, c.least * 0.999f);
        EXPECT_LE(reach, c.most);
        EXPECT_EQ(collisionTreeReach(c.tree, c.scale, c.radius), reach);
        int inside = 0;
        for (int i = 0; i < 20000; ++i) {
            const Vector3D p(unit(random), unit(random), unit(random));
            // Half the samples fill the cube around the reach, half lie just beyond it.
            const Vector3D point =
                i % 2 == 0 ? p * (reach * 1.2f) : normalized(p) * (reach * 1.0001f);
            const int answer = descendPoint(c.tree, point, c.radius, c.scale);
            inside += answer == 2 ? 1 : 0;
            if (length(point) > reach) {
                ASSERT_EQ(answer, 1) << point.x << " " << point.y << " " << point.z;
            }
        }
        EXPECT_GT(inside, 100);
    }
    EXPECT_EQ(collisionTreeReach(cube.get(), 1, std::nanf("")),
              std::numeric_limits<float>::infinity());
}

TEST(CollisionTreeQueries, AnUnreadablePathIsNeverRejected) {
    auto cube = Cube();
    const float nan = std::nanf("");
    for (const MovingSphere& s :
         {Sphere({nan, 5, 0}, {0, -8, 0}, 0.5f), Sphere({0, 5, 0}, {0, nan, 0}, 0.5f),
          Sphere({0, 5, 0}, {0, -8, 0}, nan)}) {
        EXPECT_TRUE(sweepMayHit(cube.get(), 1, s));
    }
    EXPECT_FALSE(sweepMayHit(cube.get(), 1, Sphere({0, 5, 0}, {0, 2, 0}, 0.5f)));
    EXPECT_TRUE(sweepMayHit(cube.get(), 1, Sphere({0, 5, 0}, {0, -3.6f, 0}, 0.5f)));
}

TEST(CollisionTreeQueries, QueriesLeaveTheQueryToleranceAndAnExactD) {
    // d values whose product and quotient by 3 do not round-trip in float.
    auto tree = Read(Write(*Convex({Plane(1, 0, 0, -0.3f), Plane(0, 1, 0, -0.7f),
                                    Plane(0, 0, 1, -1.1f), Plane(-1, 0, 0, -0.9f)})));
    std::vector<float> before;
    ForEachNode(tree.get(), [&](CollisionTreeNode& n) { before.push_back(n.plane.d); });

    descendPoint(tree.get(), Vector3D(0.2f, 0.1f, 0), 0.3f, 3);
    sweepSphere(tree.get(), 3, Sphere({9, 0.5f, 0.5f}, {-12, 0, 0}, 0.4f));
    sweepSphere(tree.get(), 3, Sphere({0, 0, 9}, {0, 0, -2}, 0.4f));

    std::size_t i = 0;
    ForEachNode(tree.get(), [&](CollisionTreeNode& n) {
        EXPECT_EQ(n.plane.d, before[i++]);
        if (!n.IsLeaf()) {
            EXPECT_EQ(n.plane.tolerance, 0.001f);
        }
    });
}

TEST(CollisionTreeQueries, ALeafRootAnswersByItsClassificationAndIsNeverHit) {
    auto empty = Read("<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>");
    auto solid = Read("<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE>");
    const MovingSphere falling = Sphere({0, 3, 0}, {0, -6, 0}, 1);
    for (const Vector3D& p : {Vector3D(0, 0, 0), Vector3D(100, -4, 2)}) {
        EXPECT_EQ(descendPoint(empty.get(), p, 1, 1), 1);
        EXPECT_EQ(descendPoint(solid.get(), p, 1, 1), 2);
        EXPECT_EQ(descendPoint(nullptr, p, 1, 1), 1);
    }
    for (CollisionTreeNode* root :
         {empty.get(), solid.get(), static_cast<CollisionTreeNode*>(nullptr)}) {
        const SweepHit hit = sweepSphere(root, 1, falling);
        EXPECT_FALSE(hit.IsHit());
        EXPECT_EQ(hit.fraction, 1.0f);
    }
}

TEST(CollisionTreeQueries, ACopyIsIndependentOfItsSource) {
    auto source = Cube();
    source->plane.tolerance = 0.0001f;
    auto copy = CopyCollisionTree(source.get());
    EXPECT_EQ(Write(*copy), Write(*source));
    EXPECT_NE(copy.get(), source.get());
    EXPECT_NE(copy->inside.get(), source->inside.get());
    source.reset();
    const SweepHit hit = sweepSphere(copy.get(), 1, Sphere({5, 0, 0}, {-8, 0, 0}, 0.5f));
    EXPECT_EQ(hit.node, copy.get());
    EXPECT_FLOAT_EQ(hit.fraction, 0.4375f);
    EXPECT_EQ(CopyCollisionTree(nullptr), nullptr);
}

TEST(CollisionTreeCacheTest, ReadsEachFileOnceAndHandsOutCopies) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tamo-tree-cache-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "half.tree").string();
    std::ofstream(path) << kHalfSpace;

    CollisionTreeCache cache;
    const CollisionTreeNode& first = cache.Load(path);
    std::filesystem::remove(path);  // a second request must not read the file again
    EXPECT_EQ(&cache.Load(path), &first);
    EXPECT_EQ(cache.Size(), 1u);

    auto copy = cache.LoadCopy(path);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy.get(), &first);
    EXPECT_EQ(Write(*copy), Write(first));

    EXPECT_THROW(cache.Load((dir / "missing.tree").string()), std::runtime_error);
    EXPECT_FALSE(cache.Contains((dir / "missing.tree").string()));

    cache.Empty();
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(descendPoint(copy.get(), Vector3D(0, 2, 0), 1, 1), 1);  // copies outlive the cache
    std::filesystem::remove_all(dir);
}

TEST(CollisionTreeFiles, ShippedTreesAreSolidAroundTheirOrigin) {
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr || !std::filesystem::is_directory(std::string(data) + "/Assets")) {
        GTEST_SKIP() << "no staged data directory";
    }
    int trees = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(data) + "/Assets")) {
        if (entry.path().extension() != ".tree") {
            continue;
        }
        ++trees;
        SCOPED_TRACE(entry.path().string());
        // Small enough that a stage of several planetoids reads its trees in a few milliseconds.
        EXPECT_LT(std::filesystem::file_size(entry.path()), 1u << 20);
        auto tree = LoadCollisionTree(entry.path().string());
        // Every shipped solid holds its origin and has a radius of about 1 in its own units.
        EXPECT_EQ(descendPoint(tree.get(), Vector3D(0, 0, 0), 0.01f, 1), 2);
        for (const Vector3D& far : {Vector3D(3, 0, 0), Vector3D(-3, 0, 0), Vector3D(0, 3, 0),
                                    Vector3D(0, -3, 0), Vector3D(0, 0, 3), Vector3D(0, 0, -3)}) {
            EXPECT_EQ(descendPoint(tree.get(), far, 0.01f, 1), 1);
            // Dropped from there towards the centre, a sphere stops on the surface.
            const SweepHit hit = sweepSphere(tree.get(), 1, Sphere(far, far * -1.0f, 0.05f));
            EXPECT_TRUE(hit.IsHit());
            EXPECT_GT(hit.fraction, 0.45f);  // the surface is no further out than 1.6
            EXPECT_LT(hit.fraction, 0.99f);
        }
    }
    EXPECT_GT(trees, 0);
}

// Trees are compiled from coarse collision meshes; each must still collide where its render mesh
// is drawn, which also catches a collision mesh whose shape values drifted from the render mesh.
TEST(CollisionTreeFiles, ShippedTreesFollowTheirRenderMeshes) {
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr || !std::filesystem::is_directory(std::string(data) + "/Assets")) {
        GTEST_SKIP() << "no staged data directory";
    }
    const std::string assets = std::string(data) + "/Assets/";
    for (const char* name : {"planet_egg", "planet_crater1", "planet_crater2", "planet_rock",
                             "planet_lava", "platform"}) {
        SCOPED_TRACE(name);
        const auto mesh = platform::gfx::LoadXMeshFile(assets + name + ".x");
        auto tree = LoadCollisionTree(assets + name + ".tree");
        std::mt19937 random(17);
        std::normal_distribution<float> normal;
        int outsideBand = 0;
        const int samples = 60;
        for (int i = 0; i < samples; ++i) {
            const Vector3D dir =
                normalized(Vector3D(normal(random), normal(random), normal(random)));
            const float surface = RenderSurfaceDistance(mesh, dir);
            ASSERT_GT(surface, 0.0f);
            const bool inBand = descendPoint(tree.get(), dir * (surface * 0.96f), 1e-5f, 1) == 2 &&
                                descendPoint(tree.get(), dir * (surface * 1.04f), 1e-5f, 1) == 1;
            outsideBand += inBand ? 0 : 1;
        }
        EXPECT_EQ(outsideBand, 0);
    }
}

TEST(CollisionTreeQueries, AWalkAlongTheOuterBoxsPathAnswersForEveryBoxInsideIt) {
    // Boxes about a planetoid's surface, each with smaller boxes inside it: walked along the
    // outer box's path, an inner box that the walk from the root cannot rule out is not ruled
    // out either, and a "cannot reach" holds for every point sampled in the box.
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr ||
        !std::filesystem::is_regular_file(std::string(data) + "/Assets/planet_rock.tree")) {
        GTEST_SKIP() << "no staged data directory";
    }
    auto tree = LoadCollisionTree(std::string(data) + "/Assets/planet_rock.tree");
    const float scale = 20;
    const float radius = 0.5f;
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> part(0.0f, 1.0f);
    int deepStarts = 0;
    int ruledOut = 0;
    int mayReach = 0;
    for (int i = 0; i < 400; ++i) {
        const Vector3D direction = normalized(Vector3D(unit(random), unit(random), unit(random)));
        const QueryBox outer{direction * (scale * (0.9f + 0.4f * part(random))),
                             Vector3D(1, 1, 1) * (0.2f + 2.0f * part(random))};
        BoxPath path;
        const bool outerMay = boxMayReachInsideRecording(tree.get(), outer, radius, scale, path);
        ASSERT_EQ(outerMay, boxMayReachInside(tree.get(), outer, radius, scale));
        ASSERT_NE(path.end, nullptr);
        deepStarts += path.end != tree.get() ? 1 : 0;
        for (int j = 0; j < 8; ++j) {
            const Vector3D half(outer.half.x * part(random), outer.half.y * part(random),
                                outer.half.z * part(random));
            const Vector3D room = outer.half - half;
            const QueryBox inner{outer.center + Vector3D(room.x * unit(random) * 0.99f,
                                                         room.y * unit(random) * 0.99f,
                                                         room.z * unit(random) * 0.99f),
                                 half};
            const bool fromEnd = boxMayReachInsideAlong(path, inner, radius, scale);
            // The walk from the root may rule out more (an inner box can leave the path
            // earlier); never less.
            if (boxMayReachInside(tree.get(), inner, radius, scale)) {
                ASSERT_TRUE(fromEnd) << i << " " << j;
            }
            (fromEnd ? mayReach : ruledOut) += 1;
            for (int k = 0; !fromEnd && k < 20; ++k) {
                const Vector3D p = inner.center + Vector3D(inner.half.x * unit(random),
                                                           inner.half.y * unit(random),
                                                           inner.half.z * unit(random));
                ASSERT_EQ(descendPoint(tree.get(), p, radius, scale), 1) << i << " " << j;
            }
        }
    }
    EXPECT_GT(deepStarts, 100);
    EXPECT_GT(ruledOut, 300);
    EXPECT_GT(mayReach, 300);
}
