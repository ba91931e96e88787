#pragma once
// Small worlds for the physics suites: an engine over lists of its own, bodies with components,
// and a UV-sphere mesh to build landmarks from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <sstream>
#include <vector>

#include "physics/CollisionTree.h"
#include "physics/HeightField.h"
#include "physics/PhysicsEngine.h"

inline void ExpectVectorNear(const Vector3D& actual, const Vector3D& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline bool IsFinite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The half-space y < 0 (scaled plane d = -offset, so the surface is at y = offset · scale).
inline std::unique_ptr<CollisionTreeNode> HalfSpaceTree(float offset = 0.0f) {
    std::ostringstream text;
    text << "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 " << -offset
         << " 0.0001 <OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE> "
            "<INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE> <END_NODE>";
    std::istringstream in(text.str());
    return ReadCollisionTree(in);
}

struct SphereMesh {
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<uint32_t, 3>> faces;
};

// A closed UV sphere of the given radius around the origin, faces wound outwards.
inline SphereMesh MakeSphereMesh(float radius, int rings = 24, int segments = 48) {
    SphereMesh mesh;
    constexpr float kPi = std::numbers::pi_v<float>;
    for (int r = 0; r <= rings; ++r) {
        float elevation = -kPi / 2 + kPi * static_cast<float>(r) / static_cast<float>(rings);
        for (int s = 0; s < segments; ++s) {
            float azimuth = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
            mesh.positions.push_back({radius * std::cos(elevation) * std::cos(azimuth),
                                      radius * std::sin(elevation),
                                      radius * std::cos(elevation) * std::sin(azimuth)});
        }
    }
    auto index = [segments](int r, int s) {
        return static_cast<uint32_t>(r * segments + (s % segments));
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            mesh.faces.push_back({index(r, s), index(r + 1, s), index(r, s + 1)});
            mesh.faces.push_back({index(r, s + 1), index(r + 1, s), index(r + 1, s + 1)});
        }
    }
    return mesh;
}

// An engine over its own lists, so tests never touch the process-wide ones.
class PhysicsWorld : public ::testing::Test {
  protected:
    PhysicsObjectLists lists;
    PhysicsEngine engine{lists};

    BodyHandle AddBody(const Vector3D& position, const Vector3D& velocity, float mass) {
        BodyHandle body = engine.AddBody();
        body->state.position = position;
        body->state.velocity = velocity;
        body->state.mass = mass;
        return body;
    }

    BodyHandle AddSphere(const Vector3D& position, const Vector3D& velocity, float mass,
                         float radius, CollisionCallback callback = nullptr) {
        BodyHandle body = AddBody(position, velocity, mass);
        engine.SetCollision(body,
                            CollisionNode(BoundingSphere(Vector3D(), radius), 1.0f, callback));
        return body;
    }

    // A landmark planetoid: gravity, a collision sphere, a landmark node with a height field.
    BodyHandle AddPlanetoid(const Vector3D& position, float mass, float radius,
                            const HeightField& field) {
        BodyHandle body = AddBody(position, Vector3D(), mass);
        engine.SetGravity(body, PGravNode());
        engine.SetCollision(body, CollisionNode(BoundingSphere(Vector3D(), radius), 1.0f, nullptr));
        PlatformingNode landmark(PlatformingNode::kLandmark);
        landmark.boundingSphere = BoundingSphere(Vector3D(), radius);
        landmark.heightField = const_cast<HeightField*>(&field);
        engine.SetPlatforming(body, landmark, true);
        return body;
    }
};
