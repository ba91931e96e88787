#pragma once
#include "math/Vector3D.h"

// Nine floats stored row-major (element 3 * row + column), acting on column vectors:
// (M * v).x is row 0 of M dotted with v. Defaults to the identity.
class Matrix3x3 {
  public:
    float m[9];

    constexpr Matrix3x3() : m{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    constexpr Matrix3x3(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                        float m7, float m8)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8} {}

    float& operator()(int row, int column) { return m[3 * row + column]; }
    float operator()(int row, int column) const { return m[3 * row + column]; }

    // Row i or column i as a vector; throws std::out_of_range unless 0 <= i <= 2.
    Vector3D row(int i) const;
    Vector3D column(int i) const;

    static const Matrix3x3 IDENTITY;
};

// Exact elementwise comparison.
bool operator==(const Matrix3x3& a, const Matrix3x3& b);

Matrix3x3 transpose(const Matrix3x3& a);
// Element (i, j) is row i of a dotted with column j of b.
Matrix3x3 operator*(const Matrix3x3& a, const Matrix3x3& b);
Vector3D operator*(const Matrix3x3& a, const Vector3D& v);
