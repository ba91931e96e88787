// The tree reach that lets the step pass over far sphere-tree pairs: no point beyond it may
// descend to an inside leaf, and a step that passes over the pairs beyond it still finds every
// contact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <limits>
#include <random>
#include <sstream>
#include <string>

#include "PhysicsTestSupport.h"
#include "physics/Collision.h"
#include "physics/CollisionTree.h"
#include "physics/PhysicsEngine.h"

namespace {

std::unique_ptr<CollisionTreeNode> Parse(const std::string& text) {
    std::istringstream in(text);
    return ReadCollisionTree(in);
}

// The cube |x|, |y|, |z| <= h as a partition whose planes face outwards; `faces` of its six.
std::string CubeTree(float h, int faces = 6) {
    const char* normals[6] = {"1 0 0", "-1 0 0", "0 1 0", "0 -1 0", "0 0 1", "0 0 -1"};
    std::string text;
    for (int i = 0; i < faces; ++i) {
        text += "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> " + std::string(normals[i]) + " " +
                std::to_string(-h) +
                " 0.0001 <OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE> "
                "<INSIDE> ";
    }
    text += "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE>";
    for (int i = 0; i < faces; ++i) {
        text += " <END_NODE>";
    }
    return text;
}

// Points beyond the reach and inside the cube it was proven in, in every direction and at many
// distances, mostly just beyond it, descend outside with the radius the reach was proven for.
void ExpectNothingInsideBeyond(CollisionTreeNode* root, float reach, float radius, float scale,
                               int samples) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> share(0.0f, 1.0f);
    const float limit = kCollisionTreeReachCube;
    int checked = 0;
    while (checked < samples) {
        Vector3D direction(unit(random), unit(random), unit(random));
        if (!(lengthSquared(direction) > 0.01f && lengthSquared(direction) <= 1.0f)) {
            continue;
        }
        direction = normalized(direction);
        const float t = share(random);
        const float distance = reach * (1.0f + 0.02f * t * t * t * t) +
                               (checked % 10 == 0 ? t * (limit * 0.99f - reach) : 0.0f);
        ASSERT_EQ(descendPoint(root, direction * distance, radius, scale), 1)
            << "distance " << distance << " radius " << radius;
        ++checked;
    }
}

}  // namespace

TEST(TreeReach, HoldsTheInsideRegionOfACubeAndLittleMore) {
    // The cube's inside region grown by the radius r reaches its corner at √3 (h · scale + r);
    // each face is widened only by the allowance for the float rounding of its plane's value,
    // hundredths of a unit for a cell as wide as the proof cube.
    struct Case {
        float h;
        float radius;
        float scale;
    };
    const Case cases[] = {{1.0f, 0.0f, 1.0f}, {1.0f, 0.3f, 1.0f},   {0.01f, 0.001f, 1.0f},
                          {1.0f, 2.0f, 7.5f}, {0.5f, 0.25f, 40.0f}, {1.0f, 0.005f, 0.01f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "h " << c.h << " radius " << c.radius << " scale " << c.scale);
        auto root = Parse(CubeTree(c.h));
        const float reach = collisionTreeReach(root.get(), c.scale, c.radius);
        const float corner = 1.7320508f * (c.h * c.scale + c.radius);
        EXPECT_GE(reach, corner * 0.9999f);
        EXPECT_LE(reach, corner + 1.7320508f * 0.03f);
        ExpectNothingInsideBeyond(root.get(), reach, c.radius, c.scale, 2000);
        // Kept with the tree: the same reach again.
        EXPECT_EQ(collisionTreeReach(root.get(), c.scale, c.radius), reach);
    }
}

TEST(TreeReach, IsInfiniteWithoutABoundedInsideRegion) {
    const float infinite = std::numeric_limits<float>::infinity();
    const std::string cases[] = {
        "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE>",
        "<BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>",
        CubeTree(1.0f, 5),                  // a box open on one side
        CubeTree(1.0f, 1),                  // a half-space
        CubeTree(kCollisionTreeReachCube),  // a cube as large as the proof's
    };
    for (const std::string& text : cases) {
        auto root = Parse(text);
        EXPECT_EQ(collisionTreeReach(root.get(), 1.0f, 0.5f), infinite) << text;
    }
    // A cube that only its scale makes as large as the proof's.
    auto cube = Parse(CubeTree(1.0f));
    EXPECT_EQ(collisionTreeReach(cube.get(), kCollisionTreeReachCube, 0.5f), infinite);
    EXPECT_EQ(collisionTreeReach(nullptr, 1.0f, 0.5f), infinite);
    // Radii and scales the proof cannot take.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& [radius, scale] :
         {std::pair{nan, 1.0f}, std::pair{-1.0f, 1.0f}, std::pair{infinite, 1.0f},
          std::pair{0.5f, nan}, std::pair{0.5f, infinite}}) {
        EXPECT_EQ(collisionTreeReach(cube.get(), scale, radius), infinite)
            << "radius " << radius << " scale " << scale;
    }
}

TEST(TreeReach, HoldsThePlanetoidsInsideRegion) {
    const char* data = std::getenv("TAMO_DATA_DIR");
    const char* names[] = {"planet_rock",    "planet_egg",  "planet_crater1",
                           "planet_crater2", "planet_lava", "platform"};
    for (const char* name : names) {
        const std::string path = std::string(data ? data : "") + "/Assets/" + name + ".tree";
        if (data == nullptr || !std::filesystem::is_regular_file(path)) {
            GTEST_SKIP() << "no staged data directory";
        }
        SCOPED_TRACE(name);
        auto root = LoadCollisionTree(path);
        for (const float radius : {0.05f, 1.2f}) {
            const float reach = collisionTreeReach(root.get(), 13.0f, radius);
            // Each planetoid lies within three units of its origin at unit scale.
            ASSERT_LT(reach, 3.0f * 13.0f + radius + 1.0f);
            ExpectNothingInsideBeyond(root.get(), reach, radius, 13.0f, 1000);
        }
    }
}

namespace {

class TreePairs : public PhysicsWorld {
  protected:
    static int hits;
    static void Count(void*, void*, Vector3D, Vector3D) { ++hits; }
};
int TreePairs::hits = 0;

}  // namespace

TEST_F(TreePairs, FarSpheresArePassedOverAndEveryReachingOneStillHits) {
    // A cube of half-width 1 at scale 4 (reach about 17): spheres that cannot reach it in a step,
    // and spheres from far off that cross it within one, including when the cube moves to meet
    // them or the sphere sits off its body's origin.
    struct Case {
        Vector3D position;
        Vector3D velocity;  // per second; a step is a sixtieth
        Vector3D treeVelocity;
        Vector3D offset;
        bool hits;
    };
    const Case cases[] = {
        {Vector3D(60, 0, 0), Vector3D(0, 0, 0), Vector3D(0, 0, 0), Vector3D(), false},
        {Vector3D(60, 0, 0), Vector3D(-600, 0, 0), Vector3D(0, 0, 0), Vector3D(), false},
        {Vector3D(60, 0, 0), Vector3D(-3500, 0, 0), Vector3D(0, 0, 0), Vector3D(), true},
        {Vector3D(300, 10, -20), Vector3D(-18000, -600, 1200), Vector3D(0, 0, 0), Vector3D(), true},
        {Vector3D(60, 0, 0), Vector3D(-1800, 0, 0), Vector3D(1800, 0, 0), Vector3D(), true},
        {Vector3D(60, 0, 0), Vector3D(0, 0, 0), Vector3D(3500, 0, 0), Vector3D(), true},
        {Vector3D(80, 0, 0), Vector3D(-3500, 0, 0), Vector3D(0, 0, 0), Vector3D(-20, 0, 0), true},
        {Vector3D(0, 0, 0), Vector3D(0, 0, 0), Vector3D(0, 0, 0), Vector3D(60, 0, 0), false},
    };
    const auto cube = Parse(CubeTree(1.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "position " << c.position.x << " velocity "
                                        << c.velocity.x << " tree " << c.treeVelocity.x);
        engine.ClearBodies();
        hits = 0;
        BodyHandle tree = AddBody(Vector3D(0, 0, 0), c.treeVelocity, 1000);
        tree->SetCollision(CollisionNode());
        tree->collision->tree = CopyCollisionTree(cube.get());
        tree->collision->scale = 4.0f;
        tree->collision->callback = Count;
        BodyHandle ball = AddSphere(c.position, c.velocity, 1, 0.5f);
        ball->collision->sphere->center = c.offset;
        // A second sphere far from both keeps the pair search honest about the others.
        AddSphere(Vector3D(0, 500, 0), Vector3D(0, 0, 0), 1, 0.5f);
        engine.Step(60.0f);
        EXPECT_EQ(hits > 0, c.hits);
    }
}

TEST_F(TreePairs, AnInsideRegionBeyondTheFarLimitIsStillSwept) {
    // The slab 0 < y < 0.0001 x - 1.2 begins at x = 12000, beyond the reach's proof cube, and
    // its planes pass within a unit of the origin: the proof sees nothing inside the cube and
    // gives a small reach, which must not pass over a sphere that crosses the slab far out.
    const auto slab = Parse(
        "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> -0.0001 1 0 1.2 0.0001 "
        "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE> "
        "<INSIDE> <BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 -1 0 0 0.0001 "
        "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE> "
        "<INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE> <END_NODE> "
        "<END_NODE>");
    ASSERT_LT(collisionTreeReach(slab.get(), 1.0f, 0.05f), 10.0f);
    ASSERT_EQ(descendPoint(slab.get(), Vector3D(12100, 0.005f, 0), 0.05f, 1.0f), 2);
    struct Case {
        Vector3D position;
        bool hits;
    };
    const Case cases[] = {{Vector3D(12100, 3, 0), true}, {Vector3D(9000, 3, 0), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.position.x);
        engine.ClearBodies();
        hits = 0;
        BodyHandle tree = AddBody(Vector3D(0, 0, 0), Vector3D(0, 0, 0), 1000);
        tree->SetCollision(CollisionNode());
        tree->collision->tree = CopyCollisionTree(slab.get());
        tree->collision->callback = Count;
        AddSphere(c.position, Vector3D(0, -600, 0), 1, 0.05f);
        engine.Step(60.0f);
        EXPECT_EQ(hits > 0, c.hits);
    }
}

TEST_F(TreePairs, ATreeWhoseFrameDoesNotKeepDistancesIsAlwaysSwept) {
    // The sweeps turn the sphere into the tree body's frame; a frame that shrinks distances
    // (as one built from a spin axis of the wrong length may) brings a sphere that is far off
    // in the world within the tree's reach, so no reach may pass over it.
    const auto cube = Parse(CubeTree(1.0f));
    struct Case {
        float frameScale;
        bool hits;
    };
    const Case cases[] = {{0.1f, true}, {1.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame scale " << c.frameScale);
        engine.ClearBodies();
        hits = 0;
        BodyHandle tree = AddBody(Vector3D(0, 0, 0), Vector3D(0, 0, 0), 1000);
        tree->SetCollision(CollisionNode());
        tree->collision->tree = CopyCollisionTree(cube.get());
        tree->collision->callback = Count;
        const float k = c.frameScale;
        tree->previousRotationInverse = Matrix3x3(k, 0, 0, 0, k, 0, 0, 0, k);
        AddSphere(Vector3D(20, 0, 0), Vector3D(-600, 0, 0), 1, 0.5f);
        engine.Step(60.0f);
        EXPECT_EQ(hits > 0, c.hits);
    }
}
