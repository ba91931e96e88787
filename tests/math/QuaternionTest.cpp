#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/Matrix3x3.h"
#include "math/Quaternion.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "tests/math/MathTestSupport.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Copied during dynamic initialisation; the constant must already be the identity.
const Quaternion gIdentityCopy = Quaternion::IDENTITY;

Vector4D unitAxisAngle(float x, float y, float z, float angle) {
    const float n = std::sqrt(x * x + y * y + z * z);
    return Vector4D(x / n, y / n, z / n, angle);
}

TEST(QuaternionReferences, XYZAreTheVectorPart) {
    Quaternion q(1.0f, 2.0f, 3.0f, 4.0f);
    q.x = 10.0f;
    q.z = 30.0f;
    EXPECT_EQ(q.v, Vector3D(10.0f, 2.0f, 30.0f));
    q.v.y = 20.0f;
    EXPECT_EQ(q.y, 20.0f);
    q.v = Vector3D(-1.0f, -2.0f, -3.0f);
    EXPECT_EQ(q.x, -1.0f);
    EXPECT_EQ(q.z, -3.0f);
    EXPECT_EQ(q.w, 4.0f);
}

TEST(QuaternionReferences, CopyAndAssignmentAreIndependentValues) {
    Quaternion a(1.0f, 2.0f, 3.0f, 4.0f);
    Quaternion b(a);
    b.x = 9.0f;
    b.w = 8.0f;
    EXPECT_EQ(a, Quaternion(1.0f, 2.0f, 3.0f, 4.0f));
    EXPECT_EQ(b.v.x, 9.0f);

    Quaternion c;
    const float* cx = &c.x;
    c = a;
    EXPECT_EQ(&c.x, cx);
    EXPECT_EQ(&c.x, &c.v.x);
    EXPECT_EQ(c, a);
    c.y = -2.0f;
    EXPECT_EQ(a.y, 2.0f);
    EXPECT_EQ(c.v.y, -2.0f);

    Quaternion& alias = a;
    a = alias;
    EXPECT_EQ(a, Quaternion(1.0f, 2.0f, 3.0f, 4.0f));
}

TEST(QuaternionConstants, DefaultIsIdentity) {
    EXPECT_EQ(gIdentityCopy, Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(Quaternion(), Quaternion::IDENTITY);
    EXPECT_EQ(Quaternion::IDENTITY.w, 1.0f);
    EXPECT_EQ(Quaternion::IDENTITY.v, Vector3D::ZERO);
}

TEST(QuaternionProduct, HamiltonProductOfKnownValues) {
    const Quaternion i(1.0f, 0.0f, 0.0f, 0.0f);
    const Quaternion j(0.0f, 1.0f, 0.0f, 0.0f);
    const Quaternion k(0.0f, 0.0f, 1.0f, 0.0f);
    const Quaternion minusOne(0.0f, 0.0f, 0.0f, -1.0f);
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * k, i);
    EXPECT_EQ(k * i, j);
    EXPECT_EQ(j * i, Quaternion(0.0f, 0.0f, -1.0f, 0.0f));
    EXPECT_EQ(i * i, minusOne);
    EXPECT_EQ(k * k, minusOne);
    // (1, 2, 3; 4) (5, 6, 7; 8), worked by hand.
    EXPECT_EQ(Quaternion(1.0f, 2.0f, 3.0f, 4.0f) * Quaternion(5.0f, 6.0f, 7.0f, 8.0f),
              Quaternion(24.0f, 48.0f, 48.0f, -6.0f));
    EXPECT_EQ(Quaternion::IDENTITY * Quaternion(5.0f, 6.0f, 7.0f, 8.0f),
              Quaternion(5.0f, 6.0f, 7.0f, 8.0f));
}

// p ⊗ q rotates by q first and then by p, matching the product of their matrices.
TEST(QuaternionProduct, ComposesRotationsRightToLeft) {
    const Quaternion p = fromAxisAngle(Vector4D(0.0f, 0.0f, 1.0f, kPi / 2.0f));
    const Quaternion q = fromAxisAngle(Vector4D(1.0f, 0.0f, 0.0f, kPi / 2.0f));
    const Vector3D v(0.0f, 1.0f, 0.0f);
    // q takes +y to +z, then p leaves +z alone; the other order takes +y to -x, then to -x.
    EXPECT_TRUE(Near(toMatrix(p * q) * v, Vector3D(0.0f, 0.0f, 1.0f)));
    EXPECT_TRUE(Near(toMatrix(q * p) * v, Vector3D(-1.0f, 0.0f, 0.0f)));

    const Quaternion a = fromAxisAngle(unitAxisAngle(1.0f, 2.0f, 3.0f, 0.7f));
    const Quaternion b = fromAxisAngle(unitAxisAngle(-2.0f, 0.5f, 1.0f, 2.1f));
    EXPECT_TRUE(Near(toMatrix(a * b), toMatrix(a) * toMatrix(b), 1e-6f));
}

TEST(QuaternionAxisAngle, FromAxisAngle) {
    EXPECT_TRUE(
        Near(fromAxisAngle(Vector4D(0.0f, 1.0f, 0.0f, kPi)), Quaternion(0.0f, 1.0f, 0.0f, 0.0f)));
    EXPECT_TRUE(Near(fromAxisAngle(Vector4D(0.0f, 0.0f, 1.0f, kPi / 2.0f)),
                     Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f))));
    EXPECT_EQ(fromAxisAngle(Vector4D(1.0f, 0.0f, 0.0f, 0.0f)), Quaternion::IDENTITY);
    // The axis is not normalised.
    EXPECT_TRUE(
        Near(fromAxisAngle(Vector4D(0.0f, 0.0f, 4.0f, kPi)), Quaternion(0.0f, 0.0f, 4.0f, 0.0f)));
}

TEST(QuaternionAxisAngle, ToAxisAngle) {
    EXPECT_EQ(toAxisAngle(Quaternion::IDENTITY), Vector4D(0.0f, 0.0f, 0.0f, 0.0f));

    const Vector4D turns[] = {unitAxisAngle(1.0f, 2.0f, 3.0f, 0.5f),
                              unitAxisAngle(0.0f, -1.0f, 0.0f, 2.0f),
                              unitAxisAngle(-3.0f, 1.0f, 0.5f, 3.0f)};
    for (const Vector4D& r : turns) {
        SCOPED_TRACE(::testing::PrintToString(r));
        const Vector4D back = toAxisAngle(fromAxisAngle(r));
        EXPECT_TRUE(Near(back.xyz(), r.xyz(), 1e-5f));
        EXPECT_NEAR(back.w, r.w, 1e-5f);
    }
    // The vector part is divided by its own length.
    const Vector4D scaled = toAxisAngle(Quaternion(0.0f, 0.0f, 0.5f, 0.0f));
    EXPECT_EQ(scaled, Vector4D(0.0f, 0.0f, 1.0f, kPi));
}

// Products of unit quaternions drift; a w a hair above 1 must still give a finite angle.
TEST(QuaternionAxisAngle, OverlongScalarPartGivesFiniteAngle) {
    const Vector4D r = toAxisAngle(Quaternion(0.0f, 0.0f, 0.0f, std::nextafter(1.0f, 2.0f)));
    EXPECT_EQ(r, Vector4D(0.0f, 0.0f, 0.0f, 0.0f));
    const Vector4D s = toAxisAngle(Quaternion(1e-4f, 0.0f, 0.0f, -std::nextafter(1.0f, 2.0f)));
    EXPECT_EQ(s.x, 1.0f);
    EXPECT_NEAR(s.w, 2.0f * kPi, 1e-6f);
}

TEST(QuaternionNormalize, NormalizedCases) {
    struct Case {
        Quaternion in;
        Quaternion expected;
    };
    const Case cases[] = {
        {Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Quaternion::IDENTITY},
        {Quaternion(0.0f, 0.0f, 2.0f, 0.0f), Quaternion(0.0f, 0.0f, 1.0f, 0.0f)},
        {Quaternion(1.0f, 1.0f, 1.0f, 1.0f), Quaternion(0.5f, 0.5f, 0.5f, 0.5f)},
        {Quaternion(0.0f, -3.0f, 0.0f, 4.0f), Quaternion(0.0f, -0.6f, 0.0f, 0.8f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_TRUE(Near(normalized(c.in), c.expected));
    }
}

TEST(QuaternionMatrix, ToMatrix) {
    EXPECT_EQ(toMatrix(Quaternion::IDENTITY), Matrix3x3::IDENTITY);
    EXPECT_TRUE(Near(toMatrix(fromAxisAngle(Vector4D(0.0f, 0.0f, 1.0f, kPi / 2.0f))),
                     Matrix3x3(0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f)));
    // No normalisation first: (0, 0, 2; 0) gives 1 - 2 * 4 on the x and y diagonal.
    EXPECT_EQ(toMatrix(Quaternion(0.0f, 0.0f, 2.0f, 0.0f)),
              Matrix3x3(-7.0f, 0.0f, 0.0f, 0.0f, -7.0f, 0.0f, 0.0f, 0.0f, 1.0f));

    // The matrix of a unit quaternion turns vectors as rotate does with the same axis-angle.
    const Vector4D turns[] = {unitAxisAngle(1.0f, 2.0f, 3.0f, 0.9f),
                              unitAxisAngle(0.0f, 1.0f, 0.0f, -2.5f),
                              unitAxisAngle(-1.0f, 0.2f, 4.0f, 3.1f)};
    const Vector3D v(0.3f, -1.2f, 2.0f);
    for (const Vector4D& r : turns) {
        SCOPED_TRACE(::testing::PrintToString(r));
        EXPECT_TRUE(Near(toMatrix(fromAxisAngle(r)) * v, rotate(v, r), 1e-5f));
    }
}

TEST(QuaternionMatrix, FromMatrixRoundTrip) {
    const Vector4D turns[] = {
        unitAxisAngle(1.0f, 2.0f, 3.0f, 1.0f), unitAxisAngle(0.0f, 1.0f, 0.0f, 0.3f),
        unitAxisAngle(-2.0f, 1.0f, 0.5f, 2.5f), unitAxisAngle(0.0f, 0.0f, 1.0f, 0.0f)};
    for (const Vector4D& r : turns) {
        SCOPED_TRACE(::testing::PrintToString(r));
        const Quaternion q = fromAxisAngle(r);
        EXPECT_TRUE(Near(fromMatrix(toMatrix(q)), q, 1e-5f));
    }
    // w comes from a square root and is never negative: beyond a half turn the result is -q,
    // the same rotation.
    const Quaternion q = fromAxisAngle(unitAxisAngle(1.0f, 1.0f, 0.0f, 4.0f));
    ASSERT_LT(q.w, 0.0f);
    const Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
    EXPECT_TRUE(Near(fromMatrix(toMatrix(q)), minusQ, 1e-5f));
}

TEST(QuaternionMatrix, FromMatrixOfHalfTurnIsIdentity) {
    const Matrix3x3 halfTurns[] = {
        Matrix3x3(1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f),
        Matrix3x3(-1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -1.0f),
        Matrix3x3(-1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f),
        // Built from a quaternion, the trace lands on or a hair beside -1.
        toMatrix(fromAxisAngle(unitAxisAngle(1.0f, 2.0f, 3.0f, kPi))),
        toMatrix(fromAxisAngle(unitAxisAngle(-0.3f, 0.0f, 0.8f, kPi))),
        // w = sqrt(1 + trace) / 2 = 0.0005 is still below the threshold.
        toMatrix(normalized(Quaternion(0.6f, 0.8f, 0.0f, 0.0005f))),
    };
    for (const Matrix3x3& m : halfTurns) {
        SCOPED_TRACE(::testing::Message() << "trace " << m.m[0] + m.m[4] + m.m[8]);
        EXPECT_EQ(fromMatrix(m), Quaternion::IDENTITY);
    }
    // Just above the threshold the rotation is recovered, though only roughly: 1 + trace = 4w^2
    // has lost most of its digits to cancellation.
    const Quaternion nearHalf = normalized(Quaternion(0.6f, 0.8f, 0.0f, 0.01f));
    EXPECT_TRUE(Near(fromMatrix(toMatrix(nearHalf)), nearHalf, 2e-3f));
}

}  // namespace
