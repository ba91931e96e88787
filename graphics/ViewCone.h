#pragma once
// The view cone a frame culls against: a cone from the camera eye along its view axis, wide
// enough to hold the corners of the view, cut by the near and far planes.
#include "graphics/Camera.h"

struct ViewCone {
    float apex[3] = {0, 0, 0};  // the camera eye
    float axis[3] = {0, 0, 1};  // unit vector from the eye towards the target
    float nearPlane = 0;        // distances along the axis from the eye
    float farPlane = 0;
    float halfAngle = 0;   // angle from the axis to the corner of the view
    float cosSquared = 1;  // cos² of the half-angle
    float inverseSin = 0;  // 1 / sin of the half-angle

    // The cone of the camera: half-angle atan(tan(fov / 2) · sqrt(1 + aspect²)).
    static ViewCone FromCamera(const Camera& viewer);
    // Whether a sphere may show: not wholly before the near or past the far plane (each with a
    // tolerance of 0.0001), and inside the cone once its apex is moved back by the radius. A
    // sphere at the moved apex itself, or with a non-finite centre or radius, is outside.
    bool Contains(float x, float y, float z, float radius) const;
};
