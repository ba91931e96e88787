/*
 * Checks the identity constants, element layout, products and copying of the 3x3 and 4x4 matrices.
 * The shared operands hold small whole numbers, whose products and sums are exact in float, so
 * results are compared for equality without a tolerance.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Vector3D.h"
#include "tests/math/MathTestSupport.h"

namespace {

// Copied during static initialization, before main runs. If IDENTITY were itself filled in at run
// time in another source file, these copies could be taken too early and hold zeros.
const Matrix3x3 gIdentity3Copy = Matrix3x3::IDENTITY;
const Matrix4x4 gIdentity4Copy = Matrix4x4::IDENTITY;

const Matrix3x3 kA(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f);
// The elements of kA in reverse order, chosen so that kA * kB and kB * kA differ and swapped
// operands show up.
const Matrix3x3 kB(9.0f, 8.0f, 7.0f, 6.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f);

TEST(MatrixConstants, IdentityBeforeMainAndByDefault) {
    const Matrix3x3 identity3(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(gIdentity3Copy, identity3);
    EXPECT_EQ(Matrix3x3(), identity3);
    const Matrix4x4 identity4(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                              0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(gIdentity4Copy, identity4);
    EXPECT_EQ(Matrix4x4(), identity4);
}

TEST(Matrix3x3Operations, RowMajorLayoutRowsAndColumns) {
    // Element (row, column) is m[3 * row + column], so (1, 2) is m[5], the sixth value given.
    EXPECT_EQ(kA(1, 2), 6.0f);
    EXPECT_EQ(kA(2, 0), 7.0f);
    EXPECT_EQ(kA.row(0), Vector3D(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(kA.row(2), Vector3D(7.0f, 8.0f, 9.0f));
    EXPECT_EQ(kA.column(0), Vector3D(1.0f, 4.0f, 7.0f));
    EXPECT_EQ(kA.column(2), Vector3D(3.0f, 6.0f, 9.0f));
    EXPECT_THROW(static_cast<void>(kA.row(3)), std::out_of_range);
    EXPECT_THROW(static_cast<void>(kA.column(-1)), std::out_of_range);
}

TEST(Matrix3x3Operations, TransposeProductAndVector) {
    EXPECT_EQ(transpose(kA), Matrix3x3(1.0f, 4.0f, 7.0f, 2.0f, 5.0f, 8.0f, 3.0f, 6.0f, 9.0f));
    // The first element is row 0 of kA with column 0 of kB: 1*9 + 2*6 + 3*3 = 30. In the other
    // order it is 9*1 + 8*4 + 7*7 = 90.
    EXPECT_EQ(kA * kB, Matrix3x3(30.0f, 24.0f, 18.0f, 84.0f, 69.0f, 54.0f, 138.0f, 114.0f, 90.0f));
    EXPECT_EQ(kB * kA, Matrix3x3(90.0f, 114.0f, 138.0f, 54.0f, 69.0f, 84.0f, 18.0f, 24.0f, 30.0f));
    EXPECT_EQ(Matrix3x3::IDENTITY * kA, kA);
    // Column vectors: (M v).x is row 0 dotted with v.
    EXPECT_EQ(kA * Vector3D(1.0f, 2.0f, 3.0f), Vector3D(14.0f, 32.0f, 50.0f));
    EXPECT_EQ(kA * Vector3D(1.0f, 0.0f, -1.0f), Vector3D(-2.0f, -2.0f, -2.0f));
}

TEST(Matrix3x3Operations, CopyAndAssignmentCopyAllElements) {
    Matrix3x3 copy(kA);
    copy.m[4] = -1.0f;
    EXPECT_EQ(kA.m[4], 5.0f);
    Matrix3x3 assigned;
    assigned = kB;
    EXPECT_EQ(assigned, kB);

    Matrix4x4 m;
    // Row 3, column 0 is m[4 * 3 + 0] = m[12], which is 0 in the identity. Writing 0 back
    // therefore restores m to the identity, while the copy n must keep its 5.
    m(3, 0) = 5.0f;
    EXPECT_EQ(m.m[12], 5.0f);
    Matrix4x4 n;
    n = m;
    m.m[12] = 0.0f;
    EXPECT_EQ(n(3, 0), 5.0f);
    EXPECT_EQ(m, Matrix4x4::IDENTITY);
}

}  // namespace
