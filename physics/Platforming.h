#pragma once
// Walking and rolling on landmarks: the per-step update of a platforming component (landmarks
// do nothing, rollers stick to and roll over the landmark that pulls them hardest, walkers align
// to the local up, jump, walk over the surface and land), and the queries it is built from.
#include <list>

#include "math/Vector3D.h"
#include "physics/PHYObject.h"

class PhysicsEngine;

// The landmark body (a body with a gravity component and a landmark platforming component) whose
// pull at p is strongest, in list order with the first winning a tie; null when none pulls.
const PHYObject* strongestLandmark(const std::list<PHYObject>& bodies, const Vector3D& p);

// A landing found by the landing search: the landmark and the body position that puts the
// body's feet (position + downOffset) 0.001 above the landmark's sampled surface.
struct Landing {
    PHYObject* landmark = nullptr;
    Vector3D position;
    float fraction = 0;  // of this step's motion at which the feet reach the surface

    bool IsFound() const { return landmark != nullptr; }
};

// Searches the engine's landmark list for the first landmark whose sampled surface the feet of
// node's body cross during this step. Feet that start below a landmark's surface land at once.
Landing landingSearch(PhysicsEngine& engine, PlatformingNode& node);

// Moves a grounded walker's feet by D over its current landmark's sampled surface.
void surfaceMove(PlatformingNode& node, const Vector3D& D);

// The per-step update of node (called by the step, after the forces).
void updatePlatforming(PhysicsEngine& engine, PlatformingNode& node);
