#pragma once
#include "math/Matrix3x3.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"

// A vector part v and a scalar part w; a rotation when it has unit length. The quaternion's
// x, y and z are v's own components: writing q.x writes q.v.x. Defaults to the identity.
class Quaternion {
  public:
    Vector3D v;
    float w;
    float& x;
    float& y;
    float& z;

    constexpr Quaternion() : Quaternion(0.0f, 0.0f, 0.0f, 1.0f) {}
    constexpr Quaternion(float x0, float y0, float z0, float w0)
        : v(x0, y0, z0), w(w0), x(v.x), y(v.y), z(v.z) {}
    constexpr Quaternion(const Vector3D& v0, float w0) : Quaternion(v0.x, v0.y, v0.z, w0) {}
    constexpr Quaternion(const Quaternion& other)
        : Quaternion(other.x, other.y, other.z, other.w) {}
    constexpr Quaternion& operator=(const Quaternion& other) {
        if (this != &other) {
            v = other.v;
            w = other.w;
        }
        return *this;
    }
    ~Quaternion() = default;

    // (0, 0, 0, 1).
    static const Quaternion IDENTITY;
};

// Exact componentwise comparison.
inline bool operator==(const Quaternion& a, const Quaternion& b) {
    return a.v == b.v && a.w == b.w;
}

// Hamilton product p ⊗ q: the rotation q first, then p.
Quaternion operator*(const Quaternion& p, const Quaternion& q);

// w = cos(r.w / 2), v = sin(r.w / 2) * r.xyz; the axis is used as given.
Quaternion fromAxisAngle(const Vector4D& r);
// Axis v / length(v), or (0, 0, 0) when v is exactly zero; angle 2 * acos(w), with w clamped to
// [-1, 1] so that a slightly overlong quaternion still gives a finite angle.
Vector4D toAxisAngle(const Quaternion& q);
// All four components divided by the quaternion's length; IDENTITY when that length is 0.
Quaternion normalized(const Quaternion& q);
// The rotation matrix of q, computed without normalising q first.
Matrix3x3 toMatrix(const Quaternion& q);
// The quaternion of a rotation matrix through its trace. When |w| <= 0.001 (rotations by about a
// half turn) the division would be unstable, and IDENTITY is returned instead.
Quaternion fromMatrix(const Matrix3x3& m);
