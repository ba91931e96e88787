#pragma once
// Continuous collision detection between the collision nodes of two bodies, and the two
// responses. The step (PhysicsEngine) calls these while it resolves events in time order.
#include "physics/CollisionEvent.h"
#include "physics/Components.h"

// Contact time of two sphere nodes over what is left of the step, as a fraction of it; 0 when
// they move apart, cannot reach each other or pass by.
float movingSphereTime(const CollisionNode& X, const CollisionNode& Y);

// Sweeps the sphere node S through the tree of node T, in T's body frame, over what is left of
// the step for both bodies. A hit carries the tree node whose plane was touched.
SweepHit sphereTreeSweep(const CollisionNode& S, const CollisionNode& T);

// Where a sphere node can reach in what is left of the step: its sphere's centre now and its
// radius plus the length of its remaining displacement. The reach is infinite for a node with a
// tree, whose extent is not bounded here.
struct SweptBound {
    float x = 0;
    float y = 0;
    float z = 0;
    float reach = 0;
};
SweptBound sweptBound(const CollisionNode& node);

// True when two nodes' bounds lie so far apart, with a margin well above rounding, that the
// moving-sphere test cannot find a contact between them; false whenever it might.
inline bool boundsApart(const SweptBound& a, const SweptBound& b) {
    // The motion of one sphere relative to the other is at most the sum of both displacements,
    // so beyond the sum of both reaches the spheres cannot touch. The relative and absolute
    // margins dwarf the rounding of both this test and the exact one.
    constexpr float kRelativeMargin = 1.001f;
    constexpr float kAbsoluteMargin = 0.001f;
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float limit = (a.reach + b.reach) * kRelativeMargin + kAbsoluteMargin;
    return dx * dx + dy * dy + dz * dz > limit * limit;
}

// The contact of node X against node Y: sphere against sphere, sphere against tree, or none
// (two trees, or a node without the shape the test needs); time 1 means none.
struct ContactTime {
    float time = 1.0f;
    CollisionTreeNode* plane = nullptr;
};
ContactTime contactTime(const CollisionNode& X, const CollisionNode& Y);

// The responses. Each moves the bodies to the contact, exchanges momentum along the contact
// normal, applies friction, advances both nodes' consumed fractions and pushes the report
// (relative velocity of `reportTo`'s body minus the other's, then the contact point) onto
// reportTo's stack.
void sphereSphereResponse(CollisionNode& A, CollisionNode& B, float t);
void sphereTreeResponse(CollisionNode& S, CollisionNode& T, float t, const CollisionTreeNode& plane,
                        CollisionNode& reportTo);
