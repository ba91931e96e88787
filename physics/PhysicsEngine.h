#pragma once
#include "core/Initializer.h"

// Bodies, force fields, collision and platforming, advanced by one fixed-rate step a frame.
class PhysicsEngine : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // One step; rate is how many steps make a second (the frame loop always passes 60).
    void Step(float rate);
};

extern PhysicsEngine physicsEngine;
