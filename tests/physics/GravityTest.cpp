// Point gravity and the oscillator.
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>

#include "math/Scalar.h"
#include "physics/ForceFields.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace {

using Gravity = PhysicsWorld;

// One direct call must change both bodies, each by its partner's mass rather than its own. The
// light body gains 0.000667 · 1000 / 10² / 60, about 1.11e-4, towards the heavy one, while the
// heavy one gains a thousandth of that the other way.
TEST_F(Gravity, PairGivesEachBodyItsPartnersPullOverTheRate) {
    BodyHandle heavy = AddBody(Vector3D(0, 0, 0), Vector3D(), 1000);
    BodyHandle light = AddBody(Vector3D(10, 0, 0), Vector3D(), 1);
    engine.SetGravity(heavy, PGravNode());
    engine.SetGravity(light, PGravNode());
    // No Step runs in this test, so the rate that turns the acceleration into a velocity change is
    // set by hand on both bodies before the direct call.
    heavy->stepRate = light->stepRate = 60;
    applyGravityPair(*heavy->gravity, *light->gravity);
    EXPECT_NEAR(light->state.velocity.x, -0.000667 * 1000 / 100 / 60, 1e-9);
    EXPECT_NEAR(heavy->state.velocity.x, 0.000667 * 1 / 100.0 / 60, 1e-12);
    EXPECT_EQ(light->state.velocity.y, 0.0f);
}

TEST_F(Gravity, StepAppliesEveryPairFromBothSides) {
    // Heavy enough that the pull survives the velocity snap.
    BodyHandle heavy = AddBody(Vector3D(0, 0, 0), Vector3D(), 100000);
    BodyHandle light = AddBody(Vector3D(10, 0, 0), Vector3D(), 1);
    engine.SetGravity(heavy, PGravNode());
    engine.SetGravity(light, PGravNode());
    engine.Step(60.0f);
    // The factor 2 is there because a step visits the pair once from each body's side: 0.000667 ·
    // 100000 / 100 is 0.667, and twice that over 60 is about 0.0222.
    EXPECT_NEAR(light->state.velocity.x, -2 * 0.000667 * 100000 / 100 / 60, 1e-6);
}

// Checks the acceleration G·m / distance^falloffRate with m = 500, where G·m is 0.3335. Rate 2 at
// distance 10 gives 0.003335, rate 0 gives 0.3335 at both 10 and 40, and rate -1 makes the pull
// grow with distance, to 3.335. No step rate enters, because gravityAcceleration is compared
// before any division by it.
TEST_F(Gravity, FalloffRateIsTheExponentOfTheDistance) {
    struct Case {
        int falloffRate;
        float distance;
        double expected;
    };
    const Case cases[] = {
        {2, 10, 0.000667 * 500 / 100}, {1, 10, 0.000667 * 500 / 10},  {0, 10, 0.000667 * 500},
        {0, 40, 0.000667 * 500},       {-1, 10, 0.000667 * 500 * 10}, {3, 2, 0.000667 * 500 / 8},
    };
    for (const Case& c : cases) {
        BodyHandle source = AddBody(Vector3D(0, 0, 0), Vector3D(), 500);
        PGravNode node;
        node.falloffRate = c.falloffRate;
        engine.SetGravity(source, node);
        Vector3D a = gravityAcceleration(*source->gravity, Vector3D(0, c.distance, 0));
        // The sample point lies above the source, so the pull is negative in y. The tolerance
        // scales with the expected value because the cases span several orders of magnitude.
        EXPECT_NEAR(a.y, -c.expected, c.expected * 1e-5) << "falloffRate " << c.falloffRate;
        EXPECT_EQ(a.x, 0.0f);
        engine.RemoveBody(source);
    }
}

TEST_F(Gravity, AccelerationIsBitForBitTheFormulaThroughLengthNormalizedAndPowi) {
    // The pull is computed with its square and root taken once; it must come out as the formula
    // written with length, normalized and powi does, to the bit, for every falloff and distance
    // (lockstep replays depend on it), the core's edge included.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-300.0f, 300.0f);
    std::uniform_real_distribution<float> exponent(-4.0f, 4.0f);
    BodyHandle source = AddBody(Vector3D(1.5f, -2.25f, 7.0f), Vector3D(), 1234.5f);
    engine.SetGravity(source, PGravNode());
    auto reference = [&](const Vector3D& p) {
        const Vector3D d = source->state.position - p;
        // Inside the core, where the squared distance is 0.1 or less, there is no pull. The
        // negated comparison also sends a NaN distance to zero, which a plain <= test would not.
        if (!(lengthSquared(d) > 0.1f)) {
            return Vector3D::ZERO;
        }
        // The quotient is formed in double and narrowed to float once, before it scales the
        // direction. Narrowing earlier or multiplying in another order could change the last bit
        // and break the comparison.
        const float k =
            static_cast<float>(source->gravity->G * static_cast<double>(source->state.mass) /
                               static_cast<double>(powi(length(d), source->gravity->falloffRate)));
        return normalized(d) * k;
    };
    for (int i = 0; i < 20000; ++i) {
        // Two thirds of the rounds use falloff 2 and the rest draw one. The cast truncates towards
        // zero, so draws between -1 and 1 all give 0 and negative exponents are covered too.
        source->gravity->falloffRate = i % 3 == 0 ? static_cast<int>(exponent(random)) : 2;
        // The scale runs from 1e-4 to 1e4, so the points range from well inside the core to
        // millions of units away.
        const float scale = std::pow(10.0f, exponent(random));
        Vector3D p(coordinate(random) * scale, coordinate(random) * scale,
                   coordinate(random) * scale);
        if (i % 100 == 0) {
            // Around the core's edge.
            p = source->state.position + Vector3D(0.3162277f + coordinate(random) * 1e-6f, 0, 0);
        }
        const Vector3D got = gravityAcceleration(*source->gravity, p);
        const Vector3D want = reference(p);
        // Comparing bit patterns is stricter than float equality: it tells -0 from +0, and it also
        // lets identical NaNs match.
        ASSERT_EQ(std::bit_cast<uint32_t>(got.x), std::bit_cast<uint32_t>(want.x)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(got.y), std::bit_cast<uint32_t>(want.y)) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(got.z), std::bit_cast<uint32_t>(want.z)) << i;
    }
}

// At distance 0.3 the square is 0.09, under the 0.1 core limit, so no pull acts. Instead the
// lighter body loses its whole velocity, and the heavier one keeps its own.
TEST_F(Gravity, LightBodyAtHeavyCentreStopsHeavyKeepsVelocity) {
    BodyHandle heavy = AddBody(Vector3D(0, 0, 0), Vector3D(3, 0, 0), 1000);
    BodyHandle light = AddBody(Vector3D(0.3f, 0, 0), Vector3D(0, 7, 0), 1);
    engine.SetGravity(heavy, PGravNode());
    engine.SetGravity(light, PGravNode());
    heavy->stepRate = light->stepRate = 60;
    applyGravityPair(*heavy->gravity, *light->gravity);
    EXPECT_EQ(light->state.velocity, Vector3D::ZERO);
    EXPECT_EQ(heavy->state.velocity, Vector3D(3, 0, 0));
    // Equal masses are never stopped this way.
    light->state.mass = 1000;
    light->state.velocity = Vector3D(0, 7, 0);
    applyGravityPair(*heavy->gravity, *light->gravity);
    EXPECT_EQ(light->state.velocity, Vector3D(0, 7, 0));
}

TEST_F(Gravity, DisabledOrAbsentNodesCancelThePull) {
    // Case 0 disables the heavy body's node, case 1 the light body's, and case 2 gives the light
    // body none. One missing or disabled side must cancel the pull in both directions, so an
    // enabled node cannot act alone.
    for (int disabledSide = 0; disabledSide < 3; ++disabledSide) {
        PhysicsObjectLists own;
        // Each case gets its own lists and engine, so bodies from an earlier case cannot pull on
        // this one. The lists are declared first because the engine is constructed from them.
        PhysicsEngine world(own);
        BodyHandle heavy = world.AddBody();
        heavy->state.mass = 1000;
        BodyHandle light = world.AddBody();
        light->state.position = Vector3D(10, 0, 0);
        light->state.velocity = Vector3D(0, 0, 5);
        light->state.mass = 1;
        PGravNode node;
        world.SetGravity(heavy, node);
        if (disabledSide == 2) {
            // The light body has no gravity component at all.
        } else {
            world.SetGravity(light, node);
            (disabledSide == 0 ? heavy : light)->gravity->disabled = true;
        }
        world.Step(60.0f);
        EXPECT_EQ(light->state.velocity, Vector3D(0, 0, 5)) << "case " << disabledSide;
        EXPECT_EQ(heavy->state.velocity, Vector3D::ZERO) << "case " << disabledSide;
    }
}

// The pull is dropped just when both bodies are landmarks or both are inert. One landmark or one
// inert body still attracts and is attracted.
TEST_F(Gravity, TwoLandmarksOrTwoInertBodiesDoNotAttract) {
    struct Case {
        bool landmarkA, landmarkB, inertA, inertB, attract;
    };
    const Case cases[] = {
        {false, false, false, false, true}, {true, true, false, false, false},
        {true, false, false, false, true},  {false, false, true, true, false},
        {false, false, true, false, true},
    };
    for (const Case& c : cases) {
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        BodyHandle a = world.AddBody();
        BodyHandle b = world.AddBody();
        b->state.position = Vector3D(10, 0, 0);
        for (BodyHandle h : {a, b}) {
            // Equal masses make the two velocity changes mirror images, so one expected value,
            // about 0.222, serves both bodies with opposite signs.
            h->state.mass = 1e6f;
            world.SetGravity(h, PGravNode());
        }
        if (c.landmarkA)
            world.SetPlatforming(a, PlatformingNode(PlatformingNode::kLandmark));
        if (c.landmarkB)
            world.SetPlatforming(b, PlatformingNode(PlatformingNode::kLandmark));
        a->inert = c.inertA;
        b->inert = c.inertB;
        world.Step(60.0f);
        // Each body's turn applies the pair once: 2 · G·m/r²/60 towards the other.
        float expected = c.attract ? static_cast<float>(2 * 0.000667 * 1e6 / 100 / 60) : 0.0f;
        EXPECT_NEAR(a->state.velocity.x, expected, 1e-4f)
            << c.landmarkA << c.landmarkB << c.inertA << c.inertB;
        EXPECT_NEAR(b->state.velocity.x, -expected, 1e-4f);
    }
}

// The velocity gains -K·(position - anchor)/m·h, then loses damping·v/m·h. In the second case 12 ·
// 1 / 2 / 60 gives -0.1 in x, and the offset of -2 in z gives +0.2.
TEST_F(Gravity, OscillatorIsADampedSpringOnTheVelocity) {
    struct Case {
        float K, damping;
        Vector3D position, anchor, velocity, expected;
    };
    // h = 1/60, m = 2.
    const Case cases[] = {
        {0, 0, Vector3D(5, 1, 2), Vector3D(), Vector3D(1, 2, 3), Vector3D(1, 2, 3)},
        {12, 0, Vector3D(1, 0, -2), Vector3D(), Vector3D(), Vector3D(-0.1f, 0, 0.2f)},
        // At the anchor only the damping acts: v += (-6·v/2)/60.
        {12, 6, Vector3D(4, 4, 4), Vector3D(4, 4, 4), Vector3D(10, 0, -20), Vector3D(9.5f, 0, -19)},
        // Damping uses the velocity the spring just changed: 0.6 - 0.1 = 0.5, then -0.025.
        {12, 6, Vector3D(1, 0, 0), Vector3D(), Vector3D(0.6f, 0, 0), Vector3D(0.475f, 0, 0)},
    };
    for (const Case& c : cases) {
        BodyHandle body = AddBody(c.position, c.velocity, 2);
        body->stepRate = 60;
        SHONode node;
        node.K = c.K;
        node.damping = c.damping;
        node.anchorPt = c.anchor;
        engine.SetOscillator(body, node);
        PlatformingNode walker(PlatformingNode::kWalker);
        walker.onGround = true;
        engine.SetPlatforming(body, walker);
        applyOscillator(*body->oscillator);
        // The tolerance is tight enough to fix the order of the two terms: in the last case,
        // damping the original 0.6 instead of 0.5 would give 0.47 rather than 0.475.
        ExpectVectorNear(body->state.velocity, c.expected, 1e-5f);
        // The grounded flag must be cleared in each case, even with K and damping both zero and
        // the velocity unchanged.
        EXPECT_FALSE(body->platforming->onGround);
    }
}

TEST_F(Gravity, DisabledOscillatorStillUngrounds) {
    BodyHandle body = AddBody(Vector3D(5, 0, 0), Vector3D(1, 0, 0), 1);
    body->stepRate = 60;
    SHONode node;
    // Were the node enabled, this spring would change the velocity by -100 · 5 / 1 / 60, about
    // -8.3, so a skipped disabled check would show clearly.
    node.K = 100;
    node.disabled = true;
    engine.SetOscillator(body, node);
    PlatformingNode walker(PlatformingNode::kWalker);
    walker.onGround = true;
    engine.SetPlatforming(body, walker);
    applyOscillator(*body->oscillator);
    EXPECT_EQ(body->state.velocity, Vector3D(1, 0, 0));
    EXPECT_FALSE(body->platforming->onGround);
}

// With m = 10, K = 40 and damping 20 the spring is underdamped: it swings past the anchor while
// its amplitude decays roughly as e^-t. Thirty simulated seconds leave ample time for it to die
// out.
TEST_F(Gravity, PlatformOnSpringSettlesAtItsAnchor) {
    BodyHandle body = AddBody(Vector3D(0, 5, 0), Vector3D(), 10);
    SHONode node;
    node.K = 40;
    node.damping = 20;
    node.anchorPt = Vector3D(0, 0, 0);
    engine.SetOscillator(body, node);
    for (int i = 0; i < 60 * 30; ++i) {
        engine.Step(60.0f);
    }
    EXPECT_NEAR(body->state.position.y, 0.0f, 0.01f);
    // Rest means exactly zero velocity, while the position is allowed to stop slightly off the
    // anchor.
    EXPECT_EQ(body->state.velocity, Vector3D::ZERO);
}

}  // namespace
