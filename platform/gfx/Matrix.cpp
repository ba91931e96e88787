/*
 * Builds, multiplies and inverts the transforms, with translation in the fourth row as row vectors
 * need. Both look-at functions share one basis builder and differ only in the direction of the z
 * axis they pass it. Unit vectors come from Vec3Normalize, whose zero result for a zero vector
 * carries through to the matrices built from it.
 */
#include "platform/gfx/Matrix.h"

#include <cmath>

namespace platform::gfx {

namespace {

Vec3 Sub(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The axes go into the columns, so multiplying a row vector takes its dot product with each axis,
// and the last row moves the eye to the origin. z must already be unit length; y then needs no
// normalising, being the cross product of two perpendicular unit vectors. up must not be parallel
// to z, or x and y become zero.
Matrix LookAt(Vec3 eye, Vec3 z, Vec3 up) {
    const Vec3 x = Vec3Normalize(Cross(up, z));
    const Vec3 y = Cross(z, x);
    Matrix r;
    r.m[0][0] = x.x, r.m[0][1] = y.x, r.m[0][2] = z.x, r.m[0][3] = 0;
    r.m[1][0] = x.y, r.m[1][1] = y.y, r.m[1][2] = z.y, r.m[1][3] = 0;
    r.m[2][0] = x.z, r.m[2][1] = y.z, r.m[2][2] = z.z, r.m[2][3] = 0;
    r.m[3][0] = -Dot(x, eye), r.m[3][1] = -Dot(y, eye), r.m[3][2] = -Dot(z, eye), r.m[3][3] = 1;
    return r;
}

}  // namespace

// Compares exactly, with no tolerance: 0 equals -0, and a matrix holding a NaN is not equal even
// to itself.
bool Matrix::operator==(const Matrix& other) const {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (m[r][c] != other.m[r][c]) {
                return false;
            }
        }
    }
    return true;
}

Matrix MatrixMultiply(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += a.m[i][k] * b.m[k][j];
            }
            r.m[i][j] = sum;
        }
    }
    return r;
}

// Row operations that turn the left half of a 4x8 block into the identity turn the right half,
// which starts as the identity, into the inverse. The input is copied first, so in and out may be
// the same matrix.
bool MatrixInverse(const Matrix& in, Matrix& out) {
    // Gauss-Jordan elimination with partial pivoting, in double for stability.
    double a[4][8];
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    }
    for (int col = 0; col < 4; ++col) {
        // Taking the largest entry left in the column avoids dividing by a zero or tiny one; a
        // zero at [0][0] alone does not make a matrix singular.
        int pivot = col;
        for (int row = col + 1; row < 4; ++row) {
            if (std::fabs(a[row][col]) > std::fabs(a[pivot][col])) {
                pivot = row;
            }
        }
        if (std::fabs(a[pivot][col]) < 1e-30) {
            out = Matrix();
            return false;
        }
        if (pivot != col) {
            for (int j = 0; j < 8; ++j) {
                std::swap(a[pivot][j], a[col][j]);
            }
        }
        const double inv = 1.0 / a[col][col];
        for (int j = 0; j < 8; ++j) {
            a[col][j] *= inv;
        }
        // Clearing the column above the pivot as well as below it leaves no back substitution to
        // do.
        for (int row = 0; row < 4; ++row) {
            if (row != col) {
                // Kept in a variable because the loop overwrites a[row][col] itself.
                const double f = a[row][col];
                for (int j = 0; j < 8; ++j) {
                    a[row][j] -= f * a[col][j];
                }
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            out.m[i][j] = static_cast<float>(a[i][j + 4]);
        }
    }
    return true;
}

Matrix MatrixScaling(float sx, float sy, float sz) {
    Matrix r;
    r.m[0][0] = sx;
    r.m[1][1] = sy;
    r.m[2][2] = sz;
    return r;
}

Matrix MatrixTranslation(float x, float y, float z) {
    Matrix r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

// The angle is in radians; a quarter turn takes +x to +y.
Matrix MatrixRotationZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Matrix r;
    r.m[0][0] = c, r.m[0][1] = s;
    r.m[1][0] = -s, r.m[1][1] = c;
    return r;
}

// For the axis (0, 0, 1) this gives the same matrix as MatrixRotationZ.
Matrix MatrixRotationAxis(Vec3 axis, float angle) {
    const Vec3 v = Vec3Normalize(axis);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1 - c;
    Matrix r;
    r.m[0][0] = t * v.x * v.x + c;
    r.m[0][1] = t * v.x * v.y + s * v.z;
    r.m[0][2] = t * v.x * v.z - s * v.y;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[1][2] = t * v.y * v.z + s * v.x;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

Matrix MatrixLookAtRH(Vec3 eye, Vec3 at, Vec3 up) {
    return LookAt(eye, Vec3Normalize(Sub(eye, at)), up);
}

Matrix MatrixLookAtLH(Vec3 eye, Vec3 at, Vec3 up) {
    return LookAt(eye, Vec3Normalize(Sub(at, eye)), up);
}

Matrix MatrixPerspectiveFovRH(float fovY, float aspect, float zn, float zf) {
    const float ys = 1.0f / std::tan(fovY / 2);
    const float xs = ys / aspect;
    Matrix r;
    r.m[0][0] = xs;
    r.m[1][1] = ys;
    // With zn = 1 and zf = 101 both depth terms are -1.01: z = -1 gives depth 0, and z = -101
    // gives 101, which divided by w = 101 is 1.
    r.m[2][2] = zf / (zn - zf);
    r.m[2][3] = -1;
    r.m[3][2] = zn * zf / (zn - zf);
    r.m[3][3] = 0;
    return r;
}

Matrix MatrixOrthoOffCenterRH(float l, float r, float b, float t, float zn, float zf) {
    Matrix o;
    o.m[0][0] = 2 / (r - l);
    o.m[1][1] = 2 / (t - b);
    o.m[2][2] = 1 / (zn - zf);
    // With l = 0 and r = 640, x = 0 lands on -1 and x = 640 on 2 - 1 = 1.
    o.m[3][0] = (l + r) / (l - r);
    o.m[3][1] = (t + b) / (b - t);
    o.m[3][2] = zn / (zn - zf);
    return o;
}

Vec3 Vec3Normalize(Vec3 v) {
    const float length = std::sqrt(Dot(v, v));
    if (length == 0) {
        return {0, 0, 0};
    }
    return {v.x / length, v.y / length, v.z / length};
}

// The result is not divided by w; after a perspective projection the caller does that.
std::array<float, 4> TransformPoint(Vec3 v, const Matrix& m) {
    std::array<float, 4> r{};
    for (int j = 0; j < 4; ++j) {
        r[j] = v.x * m.m[0][j] + v.y * m.m[1][j] + v.z * m.m[2][j] + m.m[3][j];
    }
    return r;
}

}  // namespace platform::gfx
