/*
 * Implements the checked row and column access, comparison, transpose and products of the
 * row-major 3x3 matrix. All of it reads the flat array directly, and only row and column test
 * their index and can throw.
 */
#include "math/Matrix3x3.h"

#include <stdexcept>

// constinit makes the compiler reject a run-time initialiser, so static objects in other files can
// read this during start-up.
constinit const Matrix3x3 Matrix3x3::IDENTITY{};

namespace {

void checkIndex(int i) {
    if (i < 0 || i > 2) {
        throw std::out_of_range("Matrix3x3: row or column index outside 0..2");
    }
}

}  // namespace

Vector3D Matrix3x3::row(int i) const {
    checkIndex(i);
    return Vector3D(m[3 * i], m[3 * i + 1], m[3 * i + 2]);
}

Vector3D Matrix3x3::column(int i) const {
    checkIndex(i);
    return Vector3D(m[i], m[3 + i], m[6 + i]);
}

bool operator==(const Matrix3x3& a, const Matrix3x3& b) {
    for (int i = 0; i < 9; ++i) {
        if (a.m[i] != b.m[i]) {
            return false;
        }
    }
    return true;
}

Matrix3x3 transpose(const Matrix3x3& a) {
    return Matrix3x3(a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]);
}

// The result builds up in a separate matrix, so a = a * b is fine; each identity element r starts
// with is overwritten.
Matrix3x3 operator*(const Matrix3x3& a, const Matrix3x3& b) {
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            r.m[3 * i + j] =
                a.m[3 * i] * b.m[j] + a.m[3 * i + 1] * b.m[3 + j] + a.m[3 * i + 2] * b.m[6 + j];
        }
    }
    return r;
}

Vector3D operator*(const Matrix3x3& a, const Vector3D& v) {
    return Vector3D(a.m[0] * v.x + a.m[1] * v.y + a.m[2] * v.z,
                    a.m[3] * v.x + a.m[4] * v.y + a.m[5] * v.z,
                    a.m[6] * v.x + a.m[7] * v.y + a.m[8] * v.z);
}
