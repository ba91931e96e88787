/*
 * Holds the drawn meshes of body parts, arms and projectiles to the collision spheres and rest
 * positions that the game uses for them. The checks read definitions in the global objectManager,
 * which the fixture loads before each test; nothing is spawned or stepped. Small helpers reduce a
 * definition to its extents, forward reach or radius, and the tests compare those numbers. One
 * test loads further stages over the fixture's, while the rest see test_world.xml alone.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "agents/Agent.h"
#include "agents/Weapons.h"
#include "tests/agents/WeaponsFixture.h"

namespace {

using PartMeshesTest = WeaponsFixture;

// The largest distance of the drawn mesh from the object's origin along each axis, at the
// look's scale.
std::array<float, 3> HalfExtents(const GameObject& definition) {
    // The definition must have graphics: the pointer is followed unchecked.
    const GFXObject& look = definition.graphics->second;
    std::array<float, 3> extent{0, 0, 0};
    for (const auto& p : GfxMeshData(look.mesh).positions) {
        // Taking the absolute value folds both sides together: x from -0.3 to 0.5 at scale 2 gives
        // 1.0.
        extent[0] = std::max(extent[0], std::fabs(p[0]) * look.scaleXYZ.x);
        extent[1] = std::max(extent[1], std::fabs(p[1]) * look.scaleXYZ.y);
        extent[2] = std::max(extent[2], std::fabs(p[2]) * look.scaleXYZ.z);
    }
    return extent;
}

// The farthest the mesh reaches along +z: an arm's barrel mouth.
float FrontReach(const GameObject& definition) {
    const GFXObject& look = definition.graphics->second;
    // Starting from 0 means a mesh lying wholly behind its origin reports no reach.
    float front = 0;
    for (const auto& p : GfxMeshData(look.mesh).positions) {
        front = std::max(front, p[2] * look.scaleXYZ.z);
    }
    return front;
}

float CollisionRadius(const GameObject& definition) {
    return definition.physics->collision->EffectiveRadius();
}

const GameObject& Definition(const std::string& name) {
    // An unknown name throws here, where operator[] would add an empty definition.
    return objectManager.definitions.at(name);
}

const char* const kStages[] = {"test_world.xml", "lava_world.xml", "ring_world.xml"};
const char* const kParts[] = {"Torso",  "TTorso",   "Head",    "THead",    "MagHead",
                              "Leg",    "TLeg",     "WimpArm", "RifleArm", "MGArm",
                              "Bullet", "RFBullet", "MGBullet"};

TEST_F(PartMeshesTest, CollisionSphereIsAsLargeAsThePartIsDrawn) {
    for (const char* stage : kStages) {
        SCOPED_TRACE(stage);
        GameParser parser;
        // The bare stage name resolves because SetUp has made the staged data the working
        // directory.
        ObjectManager::initializeRoutine(parser, stage, objectManager, worldData, false);
        for (const char* name : kParts) {
            SCOPED_TRACE(name);
            const GameObject& definition = Definition(name);
            // A failed ASSERT leaves the test, so the dereferences below are reached only when
            // these parts exist.
            ASSERT_TRUE(definition.HasGraphics() && definition.HasPhysics());
            ASSERT_TRUE(definition.physics->collision && definition.physics->collision->sphere);
            // Modelled at its drawn size: the look is not scaled, so neither is the sphere.
            EXPECT_EQ(definition.graphics->second.scaleXYZ, Vector3D(1, 1, 1));
            const std::array<float, 3> extent = HalfExtents(definition);
            const float radius = CollisionRadius(definition);
            // The sphere may lie anywhere between the shortest and longest half extent: for 0.5,
            // 0.6 and 0.8, a radius of 0.5 to 0.8 passes.
            EXPECT_LE(radius, *std::max_element(extent.begin(), extent.end()) + 1e-4f);
            EXPECT_GE(radius, *std::min_element(extent.begin(), extent.end()) - 1e-4f);
        }
    }
}

TEST_F(PartMeshesTest, PartMeshesAreClosedAndFaceOutwards) {
    for (const char* name : kParts) {
        SCOPED_TRACE(name);
        const platform::gfx::MeshData& mesh = GfxMeshData(Definition(name).graphics->second.mesh);
        ASSERT_FALSE(mesh.faces.empty());
        ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
        // Welded by position, every edge is met once in each direction: no hole, no flipped face.
        std::map<std::array<float, 3>, size_t> weld;
        std::vector<size_t> id(mesh.positions.size());
        for (size_t i = 0; i < mesh.positions.size(); ++i) {
            // A new position gets the next number, and a repeated one keeps its first, because
            // emplace never overwrites: A, B, A becomes 0, 1, 0. Without this, vertices duplicated
            // at a seam would look like open edges.
            id[i] = weld.emplace(mesh.positions[i], weld.size()).first->second;
        }
        std::map<std::pair<size_t, size_t>, int> edges;
        for (const auto& face : mesh.faces) {
            const auto at = [&](size_t k) {
                const auto& p = mesh.positions[face[k]];
                return Vector3D(p[0], p[1], p[2]);
            };
            // Only the sign of the dot product with n matters, so n stays unnormalised. A face
            // with no area gives zero and fails the check.
            const Vector3D n = cross(at(1) - at(0), at(2) - at(0));
            for (size_t k = 0; k < 3; ++k) {
                // Each vertex normal is a unit vector on the side the face looks to.
                const auto& vn = mesh.normals[face[k]];
                const Vector3D normal(vn[0], vn[1], vn[2]);
                EXPECT_GT(dot(n, normal), 0.0f);
                EXPECT_NEAR(length(normal), 1.0f, 1e-4f);
                // Edges are stored with their direction, 0-1, 1-2 and 2-0 for a face 0, 1, 2. A
                // neighbour wound the same way runs the shared edge backwards.
                ++edges[{id[face[k]], id[face[(k + 1) % 3]]}];
            }
        }
        for (const auto& [edge, count] : edges) {
            EXPECT_EQ(count, 1);
            EXPECT_EQ(edges.count({edge.second, edge.first}), 1u);
        }
    }
}

TEST_F(PartMeshesTest, PartsOfAnAgentAtRestDoNotTouch) {
    // Names stand in slot order, since the same index picks the slot's rest offset.
    const std::array<std::array<const char*, kSlotCount>, 3> bodies = {{
        {"Head", "Torso", "WimpArm", "WimpArm", "Leg", "Leg"},
        {"THead", "TTorso", "RifleArm", "MGArm", "TLeg", "TLeg"},
        {"MagHead", "Torso", "MGArm", "RifleArm", "Leg", "Leg"},
    }};
    for (const auto& body : bodies) {
        for (int i = 0; i < kSlotCount; ++i) {
            for (int j = i + 1; j < kSlotCount; ++j) {
                SCOPED_TRACE(std::string(body[i]) + " and " + body[j]);
                const float apart = length(kRestOffsets[i] - kRestOffsets[j]);
                const float reach =
                    CollisionRadius(Definition(body[i])) + CollisionRadius(Definition(body[j]));
                // Spheres that exactly touch fail too.
                EXPECT_GT(apart, reach);
            }
        }
    }
    // The feet end at the walker's feet, 2.5 below the body's centre.
    const float legBottom = kRestOffsets[kLeg1].y - HalfExtents(Definition("Leg"))[1];
    // HalfExtents gives the larger of the reaches up and down, so this holds for the feet only
    // while the leg extends at least as far below its origin as above.
    EXPECT_NEAR(legBottom, -2.5f, 0.05f);
}

TEST_F(PartMeshesTest, ShotLeavesAtTheBarrelMouthClearOfItsArm) {
    for (const ArmKind& kind : kArmKinds) {
        SCOPED_TRACE(kind.armName);
        const GameObject& arm = Definition(kind.armName);
        const GameObject& shot = Definition(kind.projectileName);
        // A shot starts this far from the arm's centre along the aim.
        const float muzzle = arm.graphics->second.scaleXYZ.x;
        // Comparing spheres makes this hold for every aim direction. With the look's scale at 1,
        // the two radii must sum to less than 1.
        EXPECT_GT(muzzle, CollisionRadius(arm) + CollisionRadius(shot));
        EXPECT_NEAR(FrontReach(arm), muzzle, 0.25f);
    }
}

}  // namespace
