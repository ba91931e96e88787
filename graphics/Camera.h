#pragma once
#include "core/Initializer.h"

// A view: eye, target and up with a perspective projection.
class Camera : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}
    virtual void Update() {}
};

extern Camera camera;
