/*
 * Checks that the vector types behave as plain values and that vector, rotation, spherical and
 * integer-power functions give known results, including for zero, underflowing and extreme input.
 * Results that floats hold exactly are compared with EXPECT_EQ, while those passing through roots
 * or trigonometry mostly get a tolerance. Larger tests walk a table of cases, and SCOPED_TRACE
 * puts the current case into any failure message, so one bad row does not hide the others. The two
 * constants copied at namespace scope are never changed and the remaining objects are local, so
 * the tests can run alone or in any order.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "math/Scalar.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "tests/math/MathTestSupport.h"

namespace {

// The float nearest to pi is slightly above it, about 3.14159274, so a sine taken at kPi is tiny
// but not zero. Expectations built on it therefore need a tolerance wherever a zero component
// comes out of trigonometry.
constexpr float kPi = std::numbers::pi_v<float>;

// Built during dynamic initialisation of this translation unit, before or after the library's
// own statics depending on link order: the constants must already hold their values.
const Vector3D gZeroCopy = Vector3D::ZERO;
const Vector4D gZero4Copy = Vector4D::ZERO;

// One NaN or infinite component is enough to make the whole vector count as not finite.
bool isFinite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

TEST(Vector3DReferences, CopyIsIndependentOfItsSource) {
    Vector3D a(1.0f, 2.0f, 3.0f);
    Vector3D b(a);
    b.x = 10.0f;
    b.z = 30.0f;
    EXPECT_EQ(a, Vector3D(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(b, Vector3D(10.0f, 2.0f, 30.0f));
    EXPECT_NE(&a.x, &b.x);
}

TEST(Vector3DReferences, AssignmentCopiesValuesAndKeepsTargetBindings) {
    Vector3D a(1.0f, 2.0f, 3.0f);
    Vector3D b(7.0f, 8.0f, 9.0f);
    // The address is taken before the assignment, so the check after it proves that b kept its own
    // storage and only received new values.
    const float* bx = &b.x;
    b = a;
    EXPECT_EQ(&b.x, bx);
    EXPECT_EQ(b, a);
    b.y = -5.0f;
    EXPECT_EQ(a.y, 2.0f);

    // Source and target are the same object here; an assignment that reset its target before
    // reading the source would lose the values.
    Vector3D& alias = a;
    a = alias;
    EXPECT_EQ(a, Vector3D(1.0f, 2.0f, 3.0f));
}

// A vector of vectors reallocates while it grows: every element must still read and write its
// own storage afterwards (AddressSanitizer reports references left pointing at freed storage).
TEST(Vector3DReferences, ElementsSurviveContainerReallocation) {
    // No capacity is reserved, so growing to 100 elements makes the vector move its existing
    // elements to new storage along the way.
    std::vector<Vector3D> points;
    for (int i = 0; i < 100; ++i) {
        points.emplace_back(static_cast<float>(i), 0.0f, 0.0f);
    }
    // Writing starts only once growth is over. A y reference still bound to an element's former
    // storage would miss the element itself, and the comparison below would fail: element 7 must
    // read (7, -7, 0).
    for (int i = 0; i < 100; ++i) {
        points[static_cast<size_t>(i)].y = static_cast<float>(-i);
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(points[static_cast<size_t>(i)],
                  Vector3D(static_cast<float>(i), static_cast<float>(-i), 0.0f));
    }
}

TEST(Vector4DReferences, CopyAndAssignmentBehaveLikeValues) {
    Vector4D a(1.0f, 2.0f, 3.0f, 4.0f);
    Vector4D b(a);
    b.w = 40.0f;
    EXPECT_EQ(a.w, 4.0f);
    Vector4D c;
    c = a;
    c.x = -1.0f;
    EXPECT_EQ(a, Vector4D(1.0f, 2.0f, 3.0f, 4.0f));
    Vector4D& alias = a;
    a = alias;
    EXPECT_EQ(a, Vector4D(1.0f, 2.0f, 3.0f, 4.0f));
}

TEST(MathConstants, ZeroVectorsHoldZeroBeforeMain) {
    EXPECT_EQ(gZeroCopy, Vector3D(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(gZero4Copy, Vector4D(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector3D::ORIGIN, Vector3D(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(Vector3D(), Vector3D::ZERO);
}

TEST(Vector3DArithmetic, ComponentwiseOperations) {
    const Vector3D a(1.0f, -2.0f, 3.0f);
    const Vector3D b(4.0f, 5.0f, -6.0f);
    EXPECT_EQ(a + b, Vector3D(5.0f, 3.0f, -3.0f));
    EXPECT_EQ(a - b, Vector3D(-3.0f, -7.0f, 9.0f));
    EXPECT_EQ(-a, Vector3D(-1.0f, 2.0f, -3.0f));
    EXPECT_EQ(a * 2.0f, Vector3D(2.0f, -4.0f, 6.0f));
    EXPECT_EQ(0.5f * b, Vector3D(2.0f, 2.5f, -3.0f));
    EXPECT_EQ(b / 2.0f, Vector3D(2.0f, 2.5f, -3.0f));
    EXPECT_EQ(dot(a, b), 4.0f - 10.0f - 18.0f);

    Vector3D c = a;
    c += b;
    EXPECT_EQ(c, Vector3D(5.0f, 3.0f, -3.0f));
    // Undoes the addition exactly: (5, 3, -3) - (1, -2, 3) = (4, 5, -6), which is b again. Small
    // whole numbers leave no rounding error, so equality is a fair test.
    c -= a;
    EXPECT_EQ(c, b);
    c *= -1.0f;
    EXPECT_EQ(c, -b);
}

TEST(Vector3DArithmetic, CrossIsRightHandedAndOrdered) {
    const Vector3D ex(1.0f, 0.0f, 0.0f);
    const Vector3D ey(0.0f, 1.0f, 0.0f);
    const Vector3D ez(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(cross(ex, ey), ez);
    EXPECT_EQ(cross(ey, ez), ex);
    EXPECT_EQ(cross(ez, ex), ey);
    EXPECT_EQ(cross(ey, ex), -ez);
    // By components: 2 * 6 - 3 * 5 = -3, 3 * 4 - 1 * 6 = 6 and 1 * 5 - 2 * 4 = -3.
    EXPECT_EQ(cross(Vector3D(1.0f, 2.0f, 3.0f), Vector3D(4.0f, 5.0f, 6.0f)),
              Vector3D(-3.0f, 6.0f, -3.0f));
}

// 3 * 16777217 = 50331651 lies between the floats 50331648 and 50331652. Converting the factor
// to float first would give 3 * 16777216 = 50331648; the product rounded once gives 50331652.
TEST(Vector3DArithmetic, DoubleAndIntFactorsRoundEachProductOnce) {
    const Vector3D a(3.0f, -3.0f, 0.5f);
    // Only the first two components tell one rounding from two. Floats from 2^23 upward are a
    // whole unit apart, so the literal 8388608.5f and the third product both become 8388608 either
    // way.
    EXPECT_EQ(a * 16777217, Vector3D(50331652.0f, -50331652.0f, 8388608.5f));
    EXPECT_EQ(a * 16777217.0, Vector3D(50331652.0f, -50331652.0f, 8388608.5f));
    EXPECT_EQ(2 * a, Vector3D(6.0f, -6.0f, 1.0f));
    EXPECT_EQ(a * 0.25, Vector3D(0.75f, -0.75f, 0.125f));
}

TEST(Vector3DLength, LengthsAndZeroTests) {
    EXPECT_EQ(lengthSquared(Vector3D(1.0f, 2.0f, 2.0f)), 9.0f);
    EXPECT_EQ(length(Vector3D(1.0f, 2.0f, 2.0f)), 3.0f);

    EXPECT_TRUE(isZero(Vector3D::ZERO));
    // Negative zero compares equal to zero, so the sign bit must not make a vector count as
    // non-zero.
    EXPECT_TRUE(isZero(Vector3D(-0.0f, 0.0f, -0.0f)));
    // The square of 1e-30 underflows to 0 in float, so a test on a float squared length would
    // wrongly report zero here.
    EXPECT_FALSE(isZero(Vector3D(0.0f, 0.0f, 1e-30f)));
    EXPECT_TRUE(isNonZero(Vector3D(0.0f, 1e-30f, 0.0f)));
    EXPECT_FALSE(isNonZero(Vector3D::ZERO));
}

// 0.0316227749 squares to exactly 0.0009999999f, the threshold, which is exclusive; a threshold
// of 0.001f would call it nearly zero.
TEST(Vector3DLength, NearlyZeroThresholdIsExclusive) {
    const float atThreshold = 0.0316227749f;
    // Guards the premise of the test: unless this square hits the threshold exactly, the checks
    // below say nothing about whether the limit itself is included.
    ASSERT_EQ(atThreshold * atThreshold, 0.0009999999f);
    // The neighbouring float towards zero is the largest value under the limit, so the two inputs
    // bracket the threshold as tightly as float allows.
    const float below = std::nextafter(atThreshold, 0.0f);
    EXPECT_FALSE(isNearlyZero(Vector3D(atThreshold, 0.0f, 0.0f)));
    EXPECT_FALSE(isNearlyZero(Vector3D(0.0f, 0.0f, -atThreshold)));
    EXPECT_TRUE(isNearlyZero(Vector3D(below, 0.0f, 0.0f)));
    // The limit applies to the summed squares: 3 * 0.0001 = 0.0003, well below it.
    EXPECT_TRUE(isNearlyZero(Vector3D(0.01f, 0.01f, 0.01f)));
    EXPECT_TRUE(isNearlyZero(Vector3D::ZERO));
}

TEST(Vector3DNormalize, ZeroVectorStaysZero) {
    EXPECT_EQ(normalized(Vector3D::ZERO), Vector3D::ZERO);
    Vector3D v;
    normalize(v);
    EXPECT_EQ(v, Vector3D::ZERO);
    EXPECT_TRUE(isFinite(v));

    // The unguarded form divides by the zero length.
    Vector3D u;
    normalizeUnguarded(u);
    EXPECT_FALSE(isFinite(u));
}

TEST(Vector3DNormalize, NonZeroVectorsBecomeUnit) {
    struct Case {
        Vector3D in;
        Vector3D expected;
    };
    // The 1e-23 row is the exception to the test's name: its computed length is 0, so the guarded
    // forms must treat it as a zero vector and return it unchanged instead of dividing.
    const Case cases[] = {
        {Vector3D(3.0f, 4.0f, 0.0f), Vector3D(0.6f, 0.8f, 0.0f)},
        {Vector3D(0.0f, 0.0f, -5.0f), Vector3D(0.0f, 0.0f, -1.0f)},
        {Vector3D(1e-23f, 0.0f, 0.0f), Vector3D(1e-23f, 0.0f, 0.0f)},  // square underflows to 0
        {Vector3D(2.0f, 2.0f, 1.0f), Vector3D(2.0f / 3.0f, 2.0f / 3.0f, 1.0f / 3.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.in));
        EXPECT_TRUE(Near(normalized(c.in), c.expected));
        // normalize works in place, so it gets a copy; the returning and the in-place form must
        // agree on every row.
        Vector3D guarded = c.in;
        normalize(guarded);
        EXPECT_TRUE(Near(guarded, c.expected));
    }
    Vector3D unguarded(0.0f, 3.0f, 4.0f);
    normalizeUnguarded(unguarded);
    EXPECT_TRUE(Near(unguarded, Vector3D(0.0f, 0.6f, 0.8f)));
}

// Length does not matter, only direction. The tolerance lies between a sideways part of 0.01,
// accepted, and 0.05, rejected, and an opposite vector fails although it is on the same line.
TEST(Vector3DDirection, SameDirection) {
    EXPECT_TRUE(sameDirection(Vector3D(1.0f, 2.0f, 3.0f), Vector3D(2.0f, 4.0f, 6.0f)));
    EXPECT_TRUE(sameDirection(Vector3D(1.0f, 0.0f, 0.0f), Vector3D(1.0f, 0.01f, 0.0f)));
    EXPECT_FALSE(sameDirection(Vector3D(1.0f, 0.0f, 0.0f), Vector3D(1.0f, 0.05f, 0.0f)));
    EXPECT_FALSE(sameDirection(Vector3D(1.0f, 0.0f, 0.0f), Vector3D(-1.0f, 0.0f, 0.0f)));
}

TEST(Vector3DDirection, AngleBetween) {
    struct Case {
        const char* name;
        Vector3D a;
        Vector3D b;
        float expected;
    };
    // Angles are in radians. The tolerance row expects exactly the same-direction answer: a plain
    // arc cosine would give about 0.02, far outside the 1e-6 allowed below. The last three rows
    // have no usable cosine and expect the fallback 0, even where the vectors point in opposite
    // directions.
    const Case cases[] = {
        {"itself", Vector3D(0.3f, -0.7f, 2.0f), Vector3D(0.3f, -0.7f, 2.0f), 0.0f},
        {"positive multiple", Vector3D(1.0f, 2.0f, 3.0f), Vector3D(3.0f, 6.0f, 9.0f), 0.0f},
        {"within the same-direction tolerance", Vector3D(1.0f, 0.0f, 0.0f),
         Vector3D(1.0f, 0.02f, 0.0f), 0.0f},
        {"opposite", Vector3D(1.0f, 0.0f, 0.0f), Vector3D(-1.0f, 0.0f, 0.0f), kPi},
        {"perpendicular", Vector3D(0.0f, 2.0f, 0.0f), Vector3D(0.0f, 0.0f, -3.0f), kPi / 2.0f},
        {"45 degrees", Vector3D(1.0f, 0.0f, 0.0f), Vector3D(1.0f, 1.0f, 0.0f), kPi / 4.0f},
        // Rounding puts dot / (|b| |a|) at -1.00000012, where acos has no value.
        {"opposite with ratio below -1", Vector3D(5.0f, 2.2f, 6.3f),
         Vector3D(-20.0f, -8.8f, -25.2f), 0.0f},
        // |a|^2 underflows to 0, so the ratio is infinite.
        {"vanishing length", Vector3D(1e-30f, 0.0f, 0.0f), Vector3D(0.0f, 1.0f, 1.0f), 0.0f},
        {"zero vector", Vector3D::ZERO, Vector3D(0.0f, 1.0f, 0.0f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float angle = angleBetween(c.a, c.b);
        EXPECT_TRUE(std::isfinite(angle));
        EXPECT_NEAR(angle, c.expected, 1e-6f);
    }
}

TEST(Vector3DDirection, ProjectGivesComponentAlongFirst) {
    // The first argument is the direction and the second the vector being projected: dot 6 over
    // squared length 4 gives 1.5, and 1.5 * (2, 0, 0) = (3, 0, 0).
    EXPECT_EQ(project(Vector3D(2.0f, 0.0f, 0.0f), Vector3D(3.0f, 4.0f, 5.0f)),
              Vector3D(3.0f, 0.0f, 0.0f));
    EXPECT_TRUE(Near(project(Vector3D(0.0f, -1.0f, 1.0f), Vector3D(0.0f, 0.0f, 2.0f)),
                     Vector3D(0.0f, -1.0f, 1.0f)));
    // A zero direction would mean dividing by a zero squared length; the expected answer is the
    // zero vector.
    EXPECT_EQ(project(Vector3D::ZERO, Vector3D(3.0f, 4.0f, 5.0f)), Vector3D::ZERO);
}

TEST(Vector3DRotate, AxisAngleRotations) {
    struct Case {
        const char* name;
        Vector3D v;
        Vector4D r;
        Vector3D expected;
    };
    // The axis is in x, y, z and the angle in radians in w, with positive angles following the
    // right-hand rule. In the negative quarter turn, x becomes -y * sin = 3 * -1 = -3.
    const Case cases[] = {
        {"x about z by a quarter turn", Vector3D(1.0f, 0.0f, 0.0f),
         Vector4D(0.0f, 0.0f, 1.0f, kPi / 2.0f), Vector3D(0.0f, 1.0f, 0.0f)},
        {"z about y by a quarter turn", Vector3D(0.0f, 0.0f, 1.0f),
         Vector4D(0.0f, 1.0f, 0.0f, kPi / 2.0f), Vector3D(1.0f, 0.0f, 0.0f)},
        {"y about x by a quarter turn", Vector3D(0.0f, 1.0f, 0.0f),
         Vector4D(1.0f, 0.0f, 0.0f, kPi / 2.0f), Vector3D(0.0f, 0.0f, 1.0f)},
        {"down about z by a negative quarter turn", Vector3D(0.0f, -3.0f, 0.0f),
         Vector4D(0.0f, 0.0f, 1.0f, -kPi / 2.0f), Vector3D(-3.0f, 0.0f, 0.0f)},
        {"a third turn about the diagonal cycles the axes", Vector3D(1.0f, 0.0f, 0.0f),
         Vector4D(1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f), 1.0f / std::sqrt(3.0f),
                  2.0f * kPi / 3.0f),
         Vector3D(0.0f, 1.0f, 0.0f)},
        {"zero angle", Vector3D(1.0f, 2.0f, 3.0f), Vector4D(0.0f, 1.0f, 0.0f, 0.0f),
         Vector3D(1.0f, 2.0f, 3.0f)},
        // Axis (0, 0, 2), half turn: the z row is z^2 t + c = 4 * 2 - 1 = 7.
        {"non-unit axis scales", Vector3D(1.0f, 0.0f, 1.0f), Vector4D(0.0f, 0.0f, 2.0f, kPi),
         Vector3D(-1.0f, 0.0f, 7.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(rotate(c.v, c.r), c.expected, 2e-6f));
    }
}

TEST(Vector3DSpherical, ToSpherical) {
    struct Case {
        Vector3D point;
        Vector3D expected;  // azimuth, elevation, radius
    };
    // The y axis points up: azimuth is atan2(z, x) and elevation asin(y / radius). On the y axis
    // the azimuth is undefined and expected as 0, and the origin gives three zeros.
    const Case cases[] = {
        {Vector3D(0.0f, 2.0f, 0.0f), Vector3D(0.0f, kPi / 2.0f, 2.0f)},
        {Vector3D(0.0f, -1.0f, 0.0f), Vector3D(0.0f, -kPi / 2.0f, 1.0f)},
        {Vector3D(1.0f, 0.0f, 0.0f), Vector3D(0.0f, 0.0f, 1.0f)},
        {Vector3D(0.0f, 0.0f, 3.0f), Vector3D(kPi / 2.0f, 0.0f, 3.0f)},
        {Vector3D(-2.0f, 0.0f, 0.0f), Vector3D(kPi, 0.0f, 2.0f)},
        {Vector3D(0.0f, 0.0f, -1.0f), Vector3D(-kPi / 2.0f, 0.0f, 1.0f)},
        {Vector3D(1.0f, 1.0f, 1.0f),
         Vector3D(kPi / 4.0f, std::asin(1.0f / std::sqrt(3.0f)), std::sqrt(3.0f))},
        {Vector3D::ZERO, Vector3D::ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.point));
        EXPECT_TRUE(Near(toSpherical(c.point), c.expected, 2e-6f));
    }
    // Close to the y axis the azimuth snaps to exactly 0; a little further out it does not.
    EXPECT_EQ(toSpherical(0.0005f, 1.0f, 0.0005f).x, 0.0f);
    // Without the snap, atan2 would return -3 pi / 4 for this point.
    EXPECT_EQ(toSpherical(-0.0009f, 5.0f, -0.0009f).x, 0.0f);
    EXPECT_NEAR(toSpherical(0.0011f, 1.0f, 0.0011f).x, kPi / 4.0f, 1e-6f);
    // A small x alone does not trigger the snap; z is large enough here to keep a meaningful
    // azimuth.
    EXPECT_NEAR(toSpherical(0.0005f, 1.0f, 0.002f).x, std::atan2(0.002f, 0.0005f), 1e-6f);
}

TEST(Vector3DSpherical, FromSphericalAndRoundTrip) {
    EXPECT_TRUE(Near(fromSpherical(kPi / 2.0f, 0.0f, 3.0f), Vector3D(0.0f, 0.0f, 3.0f)));
    EXPECT_TRUE(Near(fromSpherical(0.0f, kPi / 2.0f, 2.0f), Vector3D(0.0f, 2.0f, 0.0f)));
    EXPECT_TRUE(Near(fromSpherical(kPi, 0.0f, 1.0f), Vector3D(-1.0f, 0.0f, 0.0f)));
    // The packed overload takes azimuth, elevation and radius in x, y and z: sqrt(2) * cos(pi / 4)
    // = 1 for both x and z.
    EXPECT_TRUE(Near(fromSpherical(Vector3D(kPi / 4.0f, 0.0f, std::sqrt(2.0f))),
                     Vector3D(1.0f, 0.0f, 1.0f)));

    // One point for each sign combination of x and z, so every azimuth quadrant is covered. All
    // stay clear of the y axis, where the snapped azimuth could not restore x and z.
    const Vector3D points[] = {Vector3D(1.0f, 2.0f, 3.0f), Vector3D(-4.0f, -0.5f, 2.0f),
                               Vector3D(0.1f, 0.0f, -7.0f), Vector3D(-3.0f, 3.0f, -3.0f)};
    for (const Vector3D& p : points) {
        SCOPED_TRACE(::testing::PrintToString(p));
        EXPECT_TRUE(Near(fromSpherical(toSpherical(p)), p, 1e-5f));
    }
}

TEST(ScalarPowi, BinaryExponentiation) {
    struct Case {
        float base;
        int n;
        float expected;
    };
    constexpr float kInf = std::numeric_limits<float>::infinity();
    // INT_MIN has no positive counterpart in int, so plainly negating the exponent would overflow;
    // its rows require the true limits, 1 for base 1 and 0 for base 2. A zero base with a negative
    // exponent is one over zero, hence infinity.
    const Case cases[] = {
        {2.0f, -2, 0.25f},     {2.0f, -1, 0.5f},          {10.0f, -3, 1.0f / 1000.0f},
        {3.0f, 5, 243.0f},     {-2.0f, 3, -8.0f},         {-2.0f, -3, -0.125f},
        {1.5f, 2, 2.25f},      {2.0f, 30, 1073741824.0f}, {0.0f, 3, 0.0f},
        {0.0f, -1, kInf},      {1.0f, INT_MIN, 1.0f},     {2.0f, INT_MIN, 0.0f},
        {2.0f, INT_MAX, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.base << " ^ " << c.n);
        // Exact comparison also works for the infinite rows, where subtracting the two values
        // would give NaN.
        EXPECT_EQ(powi(c.base, c.n), c.expected);
    }
}

// Exponent zero must win over the base, so even NaN and infinity give 1, as std::pow does.
TEST(ScalarPowi, ZeroExponentGivesOneForEveryBase) {
    const float bases[] = {0.0f,
                           -0.0f,
                           1.0f,
                           -7.5f,
                           1e30f,
                           std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN()};
    for (float b : bases) {
        EXPECT_EQ(powi(b, 0), 1.0f) << b;
    }
}

// The expected values are computed in double and narrowed to float once at the end, and the
// helpers must match them to the last bit.
TEST(ScalarHelpers, RoundToFloatFromDouble) {
    EXPECT_EQ(floatSqrt(2.0f), static_cast<float>(std::sqrt(2.0)));
    EXPECT_EQ(floatSin(kPi / 6.0f), static_cast<float>(std::sin(static_cast<double>(kPi) / 6.0)));
    EXPECT_EQ(floatCos(0.0f), 1.0f);
    EXPECT_EQ(floatAbs(-3.5f), 3.5f);
    EXPECT_EQ(floatAsin(1.0f), static_cast<float>(std::asin(1.0)));
}

TEST(Vector4DOperations, ConstructorsAndAxis) {
    // A vector alone gets w = 1, whereas the default constructor leaves w at 0.
    const Vector4D fromVector(Vector3D(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(fromVector, Vector4D(1.0f, 2.0f, 3.0f, 1.0f));
    EXPECT_EQ(Vector4D(Vector3D(1.0f, 2.0f, 3.0f), -0.5f), Vector4D(1.0f, 2.0f, 3.0f, -0.5f));
    EXPECT_EQ(Vector4D(), Vector4D(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(fromVector.xyz(), Vector3D(1.0f, 2.0f, 3.0f));

    // The large w would push the result above 100 if it were counted; only x, y and z enter the
    // length.
    EXPECT_EQ(axisLength(Vector4D(0.0f, 3.0f, 4.0f, 100.0f)), 5.0f);
    EXPECT_EQ(normalizedAxis(Vector4D(0.0f, 3.0f, 4.0f, 2.0f)), Vector4D(0.0f, 0.6f, 0.8f, 2.0f));
    // A zero axis loses its angle too.
    EXPECT_EQ(normalizedAxis(Vector4D(0.0f, 0.0f, 0.0f, 1.5f)), Vector4D::ZERO);
}

}  // namespace
