#pragma once

class Vector4D;

// Three float components, each reached through its own reference bound to this object's storage.
// A copy binds its references to its own storage, so it never aliases its source; assignment
// writes the values through the target's references and never rebinds them.
class Vector3D {
  private:
    float storage_[3];

  public:
    float& x;
    float& y;
    float& z;

    constexpr Vector3D() : Vector3D(0.0f, 0.0f, 0.0f) {}
    constexpr Vector3D(float x0, float y0, float z0)
        : storage_{x0, y0, z0}, x(storage_[0]), y(storage_[1]), z(storage_[2]) {}
    constexpr Vector3D(const Vector3D& other) : Vector3D(other.x, other.y, other.z) {}
    constexpr Vector3D& operator=(const Vector3D& other) {
        if (this != &other) {
            x = other.x;
            y = other.y;
            z = other.z;
        }
        return *this;
    }
    ~Vector3D() = default;

    Vector3D& operator+=(const Vector3D& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector3D& operator-=(const Vector3D& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vector3D& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }

    // (0, 0, 0).
    static const Vector3D ZERO;
    // The origin of world space, (0, 0, 0).
    static const Vector3D ORIGIN;
};

inline Vector3D operator+(const Vector3D& a, const Vector3D& b) {
    return Vector3D(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline Vector3D operator-(const Vector3D& a, const Vector3D& b) {
    return Vector3D(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline Vector3D operator-(const Vector3D& a) {
    return Vector3D(-a.x, -a.y, -a.z);
}
inline Vector3D operator*(const Vector3D& a, float s) {
    return Vector3D(a.x * s, a.y * s, a.z * s);
}
inline Vector3D operator*(float s, const Vector3D& a) {
    return a * s;
}
// The double and int factors are applied in double precision; each product is rounded to float.
Vector3D operator*(const Vector3D& a, double d);
Vector3D operator*(const Vector3D& a, int n);
inline Vector3D operator*(double d, const Vector3D& a) {
    return a * d;
}
inline Vector3D operator*(int n, const Vector3D& a) {
    return a * n;
}
// Componentwise; no guard against s = 0.
inline Vector3D operator/(const Vector3D& a, float s) {
    return Vector3D(a.x / s, a.y / s, a.z / s);
}

// Exact componentwise comparison.
inline bool operator==(const Vector3D& a, const Vector3D& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

inline float dot(const Vector3D& a, const Vector3D& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// first × second, right-handed.
inline Vector3D cross(const Vector3D& first, const Vector3D& second) {
    return Vector3D(first.y * second.z - first.z * second.y,
                    first.z * second.x - first.x * second.z,
                    first.x * second.y - first.y * second.x);
}
inline float lengthSquared(const Vector3D& a) {
    return dot(a, a);
}
float length(const Vector3D& a);

// Exactly (0, 0, 0).
inline bool isZero(const Vector3D& a) {
    return a == Vector3D::ZERO;
}
inline bool isNonZero(const Vector3D& a) {
    return !isZero(a);
}
// lengthSquared(a) < 0.0009999999, the float just below 0.001.
bool isNearlyZero(const Vector3D& a);

// a / length(a); a copy of a when lengthSquared(a) is exactly 0, so the zero vector stays zero.
Vector3D normalized(const Vector3D& a);
// a = normalized(a).
void normalize(Vector3D& a);
// a = a / length(a) with no zero guard: only for vectors known to be non-zero.
void normalizeUnguarded(Vector3D& a);

// The unit directions of a and b differ by a nearly zero vector.
bool sameDirection(const Vector3D& a, const Vector3D& b);
// The angle between a and b in radians: 0 for the same direction, and 0 whenever acos of the
// normalised dot product is not a finite number (a ratio just outside [-1, 1], zero lengths).
float angleBetween(const Vector3D& a, const Vector3D& b);
// The component of b along a.
Vector3D project(const Vector3D& a, const Vector3D& b);
// v turned right-handedly about the axis r.xyz by the angle r.w. The axis is used as given: a
// non-unit axis scales the result as well.
Vector3D rotate(const Vector3D& v, const Vector4D& r);
// The turn of rotate with its cosine and sine worked out once, for turning several vectors by
// the same r: Apply(v) is rotate(v, r), bit for bit.
class AxisTurn {
  public:
    explicit AxisTurn(const Vector4D& r);
    Vector3D Apply(const Vector3D& v) const;

  private:
    float c_, s_, t_, ax_, ay_, az_;
};

// (azimuth, elevation, radius) of the point (x, y, z): azimuth = atan2(z, x) measured in the x-z
// plane, elevation = asin(y / radius) towards +y. Points within 0.001 of the y axis in both x and
// z get azimuth 0; the origin gives (0, 0, 0).
Vector3D toSpherical(float x, float y, float z);
inline Vector3D toSpherical(const Vector3D& p) {
    return toSpherical(p.x, p.y, p.z);
}
// The point at (azimuth, elevation, radius).
Vector3D fromSpherical(float azimuth, float elevation, float radius);
inline Vector3D fromSpherical(const Vector3D& s) {
    return fromSpherical(s.x, s.y, s.z);
}
