#include "graphics/ViewCone.h"

#include <cmath>

namespace {

// The planes of the cone are each widened by this much, so a sphere that touches a plane shows.
constexpr float kPlaneTolerance = 0.0001f;

}  // namespace

ViewCone ViewCone::FromCamera(const Camera& viewer) {
    ViewCone cone;
    cone.apex[0] = viewer.eye.x;
    cone.apex[1] = viewer.eye.y;
    cone.apex[2] = viewer.eye.z;
    const float dx = viewer.target.x - viewer.eye.x;
    const float dy = viewer.target.y - viewer.eye.y;
    const float dz = viewer.target.z - viewer.eye.z;
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    // A camera whose target is its eye looks nowhere: a zero axis, which the sphere test then
    // finds outside everywhere.
    if (length > 0 && std::isfinite(length)) {
        cone.axis[0] = dx / length;
        cone.axis[1] = dy / length;
        cone.axis[2] = dz / length;
    } else {
        cone.axis[0] = cone.axis[1] = cone.axis[2] = 0;
    }
    cone.nearPlane = viewer.nearPlane;
    cone.farPlane = viewer.farPlane;
    cone.halfAngle = std::atan(std::tan(viewer.fieldOfView / 2.0f) *
                               std::sqrt(1.0f + viewer.aspect * viewer.aspect));
    const float c = std::cos(cone.halfAngle);
    cone.cosSquared = c * c;
    cone.inverseSin = 1.0f / std::sin(cone.halfAngle);
    return cone;
}

bool ViewCone::Contains(float x, float y, float z, float radius) const {
    const float axisDotCentre = axis[0] * x + axis[1] * y + axis[2] * z;
    const float axisDotApex = axis[0] * apex[0] + axis[1] * apex[1] + axis[2] * apex[2];
    const float s = axisDotCentre - axisDotApex;
    if (s - nearPlane < -(radius + kPlaneTolerance)) {
        return false;
    }
    if (s - farPlane > radius + kPlaneTolerance) {
        return false;
    }
    // The cone moved back by r / sin(half-angle) holds every sphere of radius r that touches
    // the original cone.
    const float back = radius * inverseSin;
    const float dx = x - (apex[0] - axis[0] * back);
    const float dy = y - (apex[1] - axis[1] * back);
    const float dz = z - (apex[2] - axis[2] * back);
    const float lengthSquared = dx * dx + dy * dy + dz * dz;
    if (!(lengthSquared > 0)) {
        return false;
    }
    const float along = axis[0] * dx + axis[1] * dy + axis[2] * dz;
    return along * along / lengthSquared >= cosSquared;
}
