#pragma once

// Sixteen floats stored row-major (element 4 * row + column), held by object records for
// rendering. Defaults to the identity.
class Matrix4x4 {
  public:
    float m[16];

    constexpr Matrix4x4()
        : m{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
            0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f} {}
    constexpr Matrix4x4(float m0, float m1, float m2, float m3, float m4, float m5, float m6,
                        float m7, float m8, float m9, float m10, float m11, float m12, float m13,
                        float m14, float m15)
        : m{m0, m1, m2, m3, m4, m5, m6, m7, m8, m9, m10, m11, m12, m13, m14, m15} {}

    float& operator()(int row, int column) { return m[4 * row + column]; }
    float operator()(int row, int column) const { return m[4 * row + column]; }

    static const Matrix4x4 IDENTITY;
};

// Exact elementwise comparison.
bool operator==(const Matrix4x4& a, const Matrix4x4& b);
