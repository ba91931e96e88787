#pragma once
// The physics engine's lists. Bodies never move in memory while listed, so handles stay valid
// until their own body is removed.
#include <list>

#include "physics/CollisionEvent.h"
#include "physics/PHYObject.h"

struct PhysicsObjectLists {
    std::list<PHYObject> bodies;  // in insertion order
    // Inert bodies without components and at rest, which the step never visits (PhysicsEngine::
    // Park); their owners place them.
    std::list<PHYObject> parked;
    std::list<CollisionEvent> events;  // empty between steps
    std::list<BodyHandle> landmarks;   // bodies walkers may consider, in the order added
};

extern PhysicsObjectLists physicsObjectLists;
