/*
 * Defines the compile-time identity and the exact comparison, where NaN equals nothing.
 */
#include "math/Matrix4x4.h"

constinit const Matrix4x4 Matrix4x4::IDENTITY{};

bool operator==(const Matrix4x4& a, const Matrix4x4& b) {
    for (int i = 0; i < 16; ++i) {
        if (a.m[i] != b.m[i]) {
            return false;
        }
    }
    return true;
}
