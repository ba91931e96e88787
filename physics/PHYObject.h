#pragma once
// A physics body: its state, its rotation matrices and its optional components.
#include <cstddef>
#include <list>
#include <memory>

#include "math/Matrix3x3.h"
#include "math/Quaternion.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "physics/Components.h"

class PhysicsEngine;
class GameObject;

// The state a stage's "worldData" element gives a body.
struct PHYData {
    Vector3D position;  // world coordinates of the body origin
    Vector3D velocity;  // units per second
    Quaternion angularPosition;
    Vector4D angularVelocity;  // axis (x, y, z) and speed w in radians per second
    float mass = 0;
};

// What the step's integration last turned a body's rotation from, and whether that came back
// unchanged (the rotation and the matrices then stay as they are while these inputs repeat).
struct RotationMemo {
    Quaternion position;
    Vector4D spin;
    float rate = 0;
    bool settled = false;
};

class PHYObject {
  public:
    PhysicsEngine* engine = nullptr;
    void* userData = nullptr;  // handed to collision callbacks
    bool inert = false;        // takes no part in collisions; two inert bodies do not attract
    PHYData state;
    Matrix3x3 previousRotation;
    Matrix3x3 previousRotationInverse;
    // The orientation one step ahead of state.angularPosition.
    Matrix3x3 rotation;
    float stepRate = 0;  // steps per second of the current step
    std::unique_ptr<CollisionNode> collision;
    std::unique_ptr<PGravNode> gravity;
    std::unique_ptr<SHONode> oscillator;
    std::unique_ptr<PlatformingNode> platforming;
    std::unique_ptr<FrictionNode> friction;
    // The world object whose physics half this body is; null for bodies without one.
    GameObject* object = nullptr;
    // Scratch of the step; a copied body starts without it.
    RotationMemo rotationMemo;
    // The body's place among the step's colliders, valid while the step resolves events.
    std::size_t colliderIndex = 0;

    PHYObject() = default;
    // Copies the state and deep-copies every component, pointing the copies at this body.
    PHYObject(const PHYObject& other);
    PHYObject& operator=(const PHYObject& other);
    ~PHYObject() = default;

    // Each copies the component into this body (assigning over one that is present) and points
    // its back pointer here.
    void SetCollision(const CollisionNode& node);
    void SetGravity(const PGravNode& node);
    void SetOscillator(const SHONode& node);
    void SetFriction(const FrictionNode& node);
    // Always replaces the platforming component.
    void SetPlatforming(const PlatformingNode& node);
    // Destroys all five components.
    void ClearComponents();

    bool IsLandmark() const {
        return platforming && platforming->kind == PlatformingNode::kLandmark;
    }
};

// A body's place in the engine's body list; valid until that body is removed.
using BodyHandle = std::list<PHYObject>::iterator;
