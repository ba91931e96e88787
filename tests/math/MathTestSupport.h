/*
 * Lets the math tests compare vectors, quaternions and matrices within a tolerance and read the
 * values when a check fails. The Near overloads return an AssertionResult for use inside
 * EXPECT_TRUE, and the quaternion one builds on the vector one. The PrintTo overloads serve
 * GoogleTest's own messages, for example from EXPECT_EQ.
 */
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "math/Matrix3x3.h"
#include "math/Quaternion.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// type it prints.
inline void PrintTo(const Vector3D& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline void PrintTo(const Vector4D& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ", " << v.w << ")";
}
inline void PrintTo(const Quaternion& q, std::ostream* os) {
    *os << "(" << q.x << ", " << q.y << ", " << q.z << "; w " << q.w << ")";
}

// Componentwise closeness, each component within tolerance.
inline ::testing::AssertionResult Near(const Vector3D& actual, const Vector3D& expected,
                                       float tolerance = 1e-6f) {
    // A NaN component fails every <= comparison and so counts as not near.
    if (std::fabs(actual.x - expected.x) <= tolerance &&
        std::fabs(actual.y - expected.y) <= tolerance &&
        std::fabs(actual.z - expected.z) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not within "
           << tolerance << " of (" << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Compares components, not rotations: q and -q turn a vector the same way but are not near each
// other here.
inline ::testing::AssertionResult Near(const Quaternion& actual, const Quaternion& expected,
                                       float tolerance = 1e-6f) {
    if (Near(actual.v, expected.v, tolerance) && std::fabs(actual.w - expected.w) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << "; w " << actual.w
           << ") is not within " << tolerance << " of (" << expected.x << ", " << expected.y << ", "
           << expected.z << "; w " << expected.w << ")";
}

inline ::testing::AssertionResult Near(const Matrix3x3& actual, const Matrix3x3& expected,
                                       float tolerance = 1e-6f) {
    for (int i = 0; i < 9; ++i) {
        // Written as a negated <= so that a NaN element fails; a plain > would let it through. The
        // first failing element is reported by its row-major index, so element 5 is row 1, column
        // 2.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure()
                   << "element " << i << " is " << actual.m[i] << ", expected " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}
