/*
 * Composes quaternions and converts them to and from axis-angle vectors and matrices, with angles
 * in radians. The products and conversions leave lengths uncorrected, so a long chain of products
 * needs normalized to stay a pure rotation.
 */
#include "math/Quaternion.h"

#include "math/Scalar.h"

constinit const Quaternion Quaternion::IDENTITY{};

namespace {

// Below this |w| the trace-based extraction divides by almost nothing.
constexpr float kMinimumW = 0.001f;

}  // namespace

Quaternion operator*(const Quaternion& p, const Quaternion& q) {
    return Quaternion(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y,
                      p.w * q.y + p.y * q.w + p.z * q.x - p.x * q.z,
                      p.w * q.z + p.z * q.w + p.x * q.y - p.y * q.x,
                      p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
}

// A quaternion acts on a vector from both sides, so it stores half the angle: a half turn about y
// gives about (0, 1, 0, 0).
Quaternion fromAxisAngle(const Vector4D& r) {
    const float half = r.w / 2.0f;
    const float s = floatSin(half);
    return Quaternion(s * r.x, s * r.y, s * r.z, floatCos(half));
}

Vector4D toAxisAngle(const Quaternion& q) {
    const float s = length(q.v);
    float w = q.w;
    if (w > 1.0f) {
        w = 1.0f;
    } else if (w < -1.0f) {
        w = -1.0f;
    }
    // A negative w gives an angle above pi, up to 2 * pi at w = -1; the angle is not folded back.
    const float angle = 2.0f * floatAcos(w);
    if (s == 0.0f) {
        return Vector4D(0.0f, 0.0f, 0.0f, angle);
    }
    return Vector4D(q.v / s, angle);
}

Quaternion normalized(const Quaternion& q) {
    const float n = floatSqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n == 0.0f) {
        return Quaternion::IDENTITY;
    }
    return Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
}

Matrix3x3 toMatrix(const Quaternion& q) {
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    return Matrix3x3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y),
                     2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x),
                     2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y));
}

// The trace of a rotation matrix is 4 * w * w - 1, which yields w. The root is never negative, so
// a quaternion with negative w comes back from toMatrix with all signs flipped, the same rotation.
Quaternion fromMatrix(const Matrix3x3& m) {
    const float w = floatSqrt(m.m[0] + m.m[4] + m.m[8] + 1.0f) / 2.0f;
    // A trace a hair below -1 gives NaN here, which fails the test as well.
    if (!(floatAbs(w) > kMinimumW)) {
        return Quaternion::IDENTITY;
    }
    const float w4 = 4.0f * w;
    // Each difference of mirrored elements equals 4 * w times one component. A quarter turn about
    // y has trace 1, so w is about 0.707 and y = 2 / 2.83, also about 0.707.
    return Quaternion((m.m[7] - m.m[5]) / w4, (m.m[2] - m.m[6]) / w4, (m.m[3] - m.m[1]) / w4, w);
}
