#include "physics/PhysicsEngine.h"

void PhysicsEngine::Step(float /*rate*/) {}
