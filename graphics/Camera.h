#pragma once
#include "core/Initializer.h"

// A point of a camera: three plain floats.
struct CameraPoint {
    float x = 0;
    float y = 0;
    float z = 0;
};

// A viewpoint: eye, look-at point and up direction with a perspective lens. The renderer forms
// view = right-handed look-at (eye, target, up) and projection = right-handed perspective
// (fieldOfView, aspect, nearPlane, farPlane) from it every frame; other code places a camera by
// writing these fields.
class Camera : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}
    // Called by the renderer on the active camera at the start of every frame; does nothing
    // here.
    virtual void update() {}

    CameraPoint eye;
    CameraPoint target;
    CameraPoint up{0, 1, 0};
    float aspect = 4.0f / 3.0f;
    float fieldOfView = 1.5707964f;
    float nearPlane = 0.001f;
    float farPlane = 1000.0f;
};

extern Camera camera;
