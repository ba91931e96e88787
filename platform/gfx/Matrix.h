#pragma once
// Row-vector 4x4 matrices and the helpers the renderer builds its transforms with.
//
// A point transforms as v' = v · M, so in a product A · B the matrix A applies first. View and
// projection helpers are right-handed unless named LH; projections map depth to [0, 1].
#include <array>

namespace platform::gfx {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static Matrix Identity() { return Matrix(); }
    const float* Data() const { return &m[0][0]; }
    bool operator==(const Matrix& other) const;
};

// A · B: A applies first.
Matrix MatrixMultiply(const Matrix& a, const Matrix& b);
// The inverse; false (and the identity) when the matrix is singular.
bool MatrixInverse(const Matrix& in, Matrix& out);
Matrix MatrixScaling(float sx, float sy, float sz);
Matrix MatrixTranslation(float x, float y, float z);
Matrix MatrixRotationZ(float angle);
// Rotation about an axis that is normalised first.
Matrix MatrixRotationAxis(Vec3 axis, float angle);
Matrix MatrixLookAtRH(Vec3 eye, Vec3 at, Vec3 up);
Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up);
Matrix MatrixPerspectiveFovRH(float fovY, float aspect, float zn, float zf);
Matrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf);
// The unit vector along v; the zero vector stays zero.
Vec3 Vec3Normalize(Vec3 v);
// v · M for the point (v, 1), returning (x, y, z, w).
std::array<float, 4> TransformPoint(Vec3 v, const Matrix& m);

}  // namespace platform::gfx
