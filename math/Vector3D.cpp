/*
 * Holds the vector operations that need roots, trigonometry or double precision. Lengths and
 * directions build on lengthSquared and normalized, rotations go through AxisTurn, and the
 * spherical conversions are inverses of each other away from the y axis, up to rounding. Angles
 * are in radians.
 */
#include "math/Vector3D.h"

#include <limits>

#include "math/Scalar.h"
#include "math/Vector4D.h"

constinit const Vector3D Vector3D::ZERO{};
constinit const Vector3D Vector3D::ORIGIN{};

namespace {

// The float nearest 0.001 from below: squared lengths under it count as nearly zero.
constexpr float kNearlyZeroSquared = 0.0009999999f;

// Points this close to the y axis in both x and z have no meaningful azimuth.
constexpr float kAzimuthSnap = 0.001f;

}  // namespace

Vector3D operator*(const Vector3D& a, double d) {
    return Vector3D(static_cast<float>(static_cast<double>(a.x) * d),
                    static_cast<float>(static_cast<double>(a.y) * d),
                    static_cast<float>(static_cast<double>(a.z) * d));
}

Vector3D operator*(const Vector3D& a, int n) {
    return a * static_cast<double>(n);
}

float length(const Vector3D& a) {
    return floatSqrt(lengthSquared(a));
}

// Compares squares to save the root; the limit corresponds to a length of about 0.0316.
bool isNearlyZero(const Vector3D& a) {
    return lengthSquared(a) < kNearlyZeroSquared;
}

// The test is on the squared length, so components tiny enough for their squares to underflow to 0
// also come back unchanged.
Vector3D normalized(const Vector3D& a) {
    if (lengthSquared(a) == 0.0f) {
        return a;
    }
    return a / length(a);
}

void normalize(Vector3D& a) {
    a = normalized(a);
}

// A zero vector would turn into NaN components here.
void normalizeUnguarded(Vector3D& a) {
    a = a / length(a);
}

// Unit vectors differing by less than 0.0316 are about 1.8 degrees apart, so that is the
// tolerance. Two zero vectors count as the same direction.
bool sameDirection(const Vector3D& a, const Vector3D& b) {
    return isNearlyZero(normalized(b) - normalized(a));
}

// Angles under the tolerance of sameDirection, about 1.8 degrees, are reported as exactly 0.
float angleBetween(const Vector3D& a, const Vector3D& b) {
    if (sameDirection(a, b)) {
        return 0.0f;
    }
    const float theta = floatAcos(dot(a, b) / (length(b) * length(a)));
    // NaN fails both comparisons, so it lands here as well as the infinities.
    constexpr float kMax = std::numeric_limits<float>::max();
    if (!(theta > -kMax && theta < kMax)) {
        return 0.0f;
    }
    return theta;
}

// Only the direction of a matters: a = (2, 0, 0) and b = (3, 4, 0) give (3, 0, 0). A zero a gives
// zero.
Vector3D project(const Vector3D& a, const Vector3D& b) {
    const Vector3D unit = normalized(a);
    return unit * dot(unit, b);
}

Vector3D rotate(const Vector3D& v, const Vector4D& r) {
    return AxisTurn(r).Apply(v);
}

// t_ is computed from c_, so c_ must stay declared before it in the class.
AxisTurn::AxisTurn(const Vector4D& r)
    : c_(floatCos(r.w)), s_(floatSin(r.w)), t_(1.0f - c_), ax_(r.x), ay_(r.y), az_(r.z) {}

Vector3D AxisTurn::Apply(const Vector3D& v) const {
    const float c = c_;
    const float s = s_;
    const float t = t_;
    const float ax = ax_;
    const float ay = ay_;
    const float az = az_;
    // The rows of the axis-angle rotation matrix, multiplied out. A quarter turn about y takes (1,
    // 0, 0) to about (0, 0, -1).
    return Vector3D(
        (ax * ax * t + c) * v.x + (ax * ay * t - az * s) * v.y + (ax * az * t + ay * s) * v.z,
        (ax * ay * t + az * s) * v.x + (ay * ay * t + c) * v.y + (ay * az * t - ax * s) * v.z,
        (ax * az * t - ay * s) * v.x + (ay * az * t + ax * s) * v.y + (az * az * t + c) * v.z);
}

// The early return avoids dividing by a zero radius below. The point (0, 5, 0) gives azimuth 0,
// elevation pi / 2 and radius 5.
Vector3D toSpherical(float x, float y, float z) {
    const float radius = floatSqrt(x * x + y * y + z * z);
    if (radius == 0.0f) {
        return Vector3D(0.0f, 0.0f, 0.0f);
    }
    float azimuth = floatAtan2(z, x);
    if (floatAbs(x) < kAzimuthSnap && floatAbs(z) < kAzimuthSnap) {
        azimuth = 0.0f;
    }
    // Rounding can put y / radius a hair outside [-1, 1], where asin has no value.
    float sine = y / radius;
    if (sine > 1.0f) {
        sine = 1.0f;
    } else if (sine < -1.0f) {
        sine = -1.0f;
    }
    return Vector3D(azimuth, floatAsin(sine), radius);
}

// The cosine of the elevation shrinks the radius to its share in the x-z plane, so at pi / 2 the
// azimuth hardly matters.
Vector3D fromSpherical(float azimuth, float elevation, float radius) {
    const float ce = floatCos(elevation);
    return Vector3D(radius * ce * floatCos(azimuth), radius * floatSin(elevation),
                    radius * ce * floatSin(azimuth));
}
