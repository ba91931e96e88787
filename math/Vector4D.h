#pragma once
#include "math/Vector3D.h"

// Four float components with the same reference-and-storage scheme as Vector3D. Also serves as
// an axis-angle pair: (x, y, z) the axis, w the angle in radians (for an angular velocity, the
// speed in radians per second).
class Vector4D {
  private:
    float storage_[4];

  public:
    float& x;
    float& y;
    float& z;
    float& w;

    constexpr Vector4D() : Vector4D(0.0f, 0.0f, 0.0f, 0.0f) {}
    constexpr Vector4D(float x0, float y0, float z0, float w0)
        : storage_{x0, y0, z0, w0},
          x(storage_[0]),
          y(storage_[1]),
          z(storage_[2]),
          w(storage_[3]) {}
    // (v, 1).
    constexpr explicit Vector4D(const Vector3D& v) : Vector4D(v.x, v.y, v.z, 1.0f) {}
    constexpr Vector4D(const Vector3D& v, float w0) : Vector4D(v.x, v.y, v.z, w0) {}
    constexpr Vector4D(const Vector4D& other) : Vector4D(other.x, other.y, other.z, other.w) {}
    constexpr Vector4D& operator=(const Vector4D& other) {
        if (this != &other) {
            x = other.x;
            y = other.y;
            z = other.z;
            w = other.w;
        }
        return *this;
    }
    ~Vector4D() = default;

    // (x, y, z) as a vector of its own.
    Vector3D xyz() const { return Vector3D(x, y, z); }

    // (0, 0, 0, 0).
    static const Vector4D ZERO;
};

// Exact componentwise comparison.
inline bool operator==(const Vector4D& a, const Vector4D& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// sqrt(x² + y² + z²).
float axisLength(const Vector4D& r);
// (r.xyz / axisLength(r), r.w); all four components 0 when the axis has length exactly 0, so a
// zero axis loses its angle too.
Vector4D normalizedAxis(const Vector4D& r);
