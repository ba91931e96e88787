#pragma once

// The physics engine's lists of bodies.
struct PhysicsObjectLists {};

extern PhysicsObjectLists physicsObjectLists;
