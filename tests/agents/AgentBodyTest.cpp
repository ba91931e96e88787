/*
 * Checks how an agent's body is built, posed, placed and respawned. Most tests load a stage, seat
 * an agent through the fixture, set the walker, charge or body state by hand, call one step
 * directly and compare the result with worked numbers. The pose steps write partOffset, and
 * PlaceParts turns those offsets into oscillator anchors, so pose tests read offsets and placement
 * tests read anchors. Settings and world data are shared globals, so cases that change them set
 * them up again.
 */
#include <cmath>

#include "core/Settings.h"
#include "math/Quaternion.h"
#include "tests/agents/AgentFixture.h"

namespace {

using AgentBodyTest = AgentFixture;

// Compares each axis on its own, so a failure shows which component is off. The default tolerance
// only absorbs float rounding.
void ExpectNear(const Vector3D& actual, const Vector3D& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Team matches use the T-prefixed head, torso and legs, while the arms keep one name in both
// modes. An agent without a team in a team match still gets the team parts, but with a zero tint.
TEST_F(AgentBodyTest, BuildBodyNamesAndTintsThePartsByMatchMode) {
    struct Case {
        int32_t mode;
        int32_t team;
        TeamPalette palette;
        const char* names[kSlotCount];
        std::array<float, 3> tint;
    };
    constexpr TeamPalette kSafe = TeamPalette::Safe;
    constexpr TeamPalette kClassic = TeamPalette::Classic;
    const Case cases[] = {
        {0, -1, kSafe, {"Head", "Torso", "WimpArm", "WimpArm", "Leg", "Leg"}, {0, 0, 0}},
        {1, 0, kClassic, {"THead", "TTorso", "WimpArm", "WimpArm", "TLeg", "TLeg"}, {1, 0, 0}},
        {1, 1, kClassic, {"THead", "TTorso", "WimpArm", "WimpArm", "TLeg", "TLeg"}, {0, 0, 1}},
        {1, 0, kSafe, {"THead", "TTorso", "WimpArm", "WimpArm", "TLeg", "TLeg"}, {1, 0.5f, 0}},
        {1, 1, kSafe, {"THead", "TTorso", "WimpArm", "WimpArm", "TLeg", "TLeg"}, {0.15f, 0.5f, 1}},
        {1, -1, kSafe, {"THead", "TTorso", "WimpArm", "WimpArm", "TLeg", "TLeg"}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.team);
        settings.teamPalette = c.palette;
        // Each case starts from a fresh match, which is why the link count below is 5 every time
        // instead of growing.
        EndMatch();
        LoadStage();
        worldData.matchState = static_cast<MatchState>(c.mode);
        Agent& agent = SeatAgent(c.team);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            // Fatal on purpose: the next line dereferences the part.
            ASSERT_NE(agent.parts[slot], nullptr);
            EXPECT_EQ(agent.parts[slot]->name, c.names[slot]);
        }
        // The tint is compared only in team matches and only on the T-prefixed parts, so the
        // deathmatch row's tint is not used.
        if (c.mode == 1) {
            for (int slot : {kHead, kTorso, kLeg1, kLeg2}) {
                EXPECT_EQ(agent.parts[slot]->graphics->second.colour, c.tint);
            }
        }
        settings.teamPalette = TeamPalette::Safe;
        // Five links, all made because the torso came first.
        EXPECT_EQ(worldData.effects.size(), 5u);
    }
}

// The cases include straight down, where the turn from +y is a half turn with no unique axis, and
// an up of length 2, which must give the same result as length 1.
TEST_F(AgentBodyTest, BuildBodyStandsThePartsOnTheWalkersUpWithoutScalingThem) {
    LoadStage();
    Agent* agent = worldData.AddAgent();
    agent->body->state.position = Vector3D(10, 0, 0);
    struct Case {
        Vector3D up;
        Vector3D headAt;  // the head's offset (0, 1.8, 0) turned onto up
    };
    for (const Case& c : {Case{Vector3D(0, 1, 0), Vector3D(0, 1.8f, 0)},
                          Case{Vector3D(1, 0, 0), Vector3D(1.8f, 0, 0)},
                          Case{Vector3D(0, 0, -1), Vector3D(0, 0, -1.8f)},
                          Case{Vector3D(0, -1, 0), Vector3D(0, -1.8f, 0)},
                          Case{Vector3D(0, 2, 0), Vector3D(0, 1.8f, 0)}}) {
        SCOPED_TRACE(c.up.x * 100 + c.up.y * 10 + c.up.z);
        agent->Walker().facing = c.up;
        agent->BuildBody();
        const Quaternion q = agent->body->state.angularPosition;
        // A quaternion that is not of unit length would stretch the offsets it rotates, so its
        // squared length is checked first.
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        const GameObject& head = *agent->parts[kHead];
        // The part and its spring anchor must start at the same place, or the spring would pull
        // the part from the first step.
        ExpectNear(head.physics->state.position, Vector3D(10, 0, 0) + c.headAt);
        ExpectNear(head.physics->oscillator->anchorPt, Vector3D(10, 0, 0) + c.headAt);
        // Leg 1 stays 2.09 from the centre whichever way up points.
        EXPECT_NEAR(length(agent->parts[kLeg1]->physics->state.position - Vector3D(10, 0, 0)),
                    std::sqrt(0.36f + 4.0f), 1e-5f);
    }
}

// Covers the stride cycle from phase 0, its quarter point, and the reset when walking stops.
TEST_F(AgentBodyTest, StandingStillResetsTheLegsWalkingStartsWithLegTwoDown) {
    LoadStage();
    Agent& agent = SeatAgent();
    agent.WalkPose(true, 1.0f);
    ExpectNear(agent.partOffset[kLeg1], kRestOffsets[kLeg1] + Vector3D(0, 0.8f, 0));
    ExpectNear(agent.partOffset[kLeg2], kRestOffsets[kLeg2]);
    ExpectNear(agent.partOffset[kHead], kRestOffsets[kHead]);
    // The pose comes from the phase before it advances: leg 1 is lifted the full 0.8 of phase 0,
    // and only then does the phase move to 1/60.
    EXPECT_FLOAT_EQ(agent.stridePhase, 1.0f / 60.0f);
    // A quarter cycle on: the feet are level, forward and back; the head at the top of its bob.
    agent.stridePhase = 0.25f;
    agent.WalkPose(true, 1.0f);
    ExpectNear(agent.partOffset[kLeg1], kRestOffsets[kLeg1] + Vector3D(0, 0.4f, 0.4f));
    ExpectNear(agent.partOffset[kLeg2], kRestOffsets[kLeg2] + Vector3D(0, 0.4f, -0.4f));
    ExpectNear(agent.partOffset[kHead], kRestOffsets[kHead] + Vector3D(0, 0.1f, 0));
    agent.WalkPose(false, 1.0f);
    // Compared exactly, because stopping puts the rest values back at once instead of easing
    // towards them.
    EXPECT_EQ(agent.stridePhase, 0.0f);
    EXPECT_EQ(agent.partOffset[kLeg1], kRestOffsets[kLeg1]);
    EXPECT_EQ(agent.partOffset[kLeg2], kRestOffsets[kLeg2]);
}

// At charge 0.3 the upper parts drop by 0.3, while each foot moves from 0.6 to 1.2 out to its side
// and stays at height -2.
TEST_F(AgentBodyTest, CrouchLowersByTheChargeSpreadsTheLegsAndSparksFromHalfACharge) {
    LoadStage();
    Agent& agent = SeatAgent();
    agent.Walker().onGround = true;
    agent.jumpCharge = 0.3f;
    // The body's links are already in the effects list, so sparks are counted from this size on.
    const size_t links = worldData.effects.size();
    agent.CrouchPose();
    for (int slot : {kHead, kTorso, kArm1, kArm2}) {
        ExpectNear(agent.partOffset[slot], kRestOffsets[slot] - Vector3D(0, 0.3f, 0));
    }
    ExpectNear(agent.partOffset[kLeg1], Vector3D(-1.2f, -2.0f, 0));
    ExpectNear(agent.partOffset[kLeg2], Vector3D(1.2f, -2.0f, 0));
    // Crouching also advances the stride, here from 0 to about 0.0196.
    EXPECT_FLOAT_EQ(agent.stridePhase, 1.0f / (1.7f * 30.0f));
    EXPECT_EQ(worldData.effects.size(), links);

    struct Case {
        float charge;
        bool charged;
        size_t sparks;
        std::array<float, 3> colour;
    };
    // The rows sit on both sides of each threshold: nothing at 0.49, one white spark from 0.5, and
    // two green ones once fully charged.
    for (const Case& c : {Case{0.49f, false, 0, {}}, Case{0.5f, false, 1, {1, 1, 1}},
                          Case{0.99f, false, 1, {1, 1, 1}}, Case{1.0f, true, 2, {0, 1, 0}}}) {
        SCOPED_TRACE(c.charge);
        // Drops the sparks of the previous case and keeps the links in front of them.
        worldData.effects.resize(links);
        agent.jumpCharge = c.charge;
        agent.jumpCharged = c.charged;
        agent.CrouchPose();
        ASSERT_EQ(worldData.effects.size(), links + c.sparks);
        for (auto spark = std::next(worldData.effects.begin(), static_cast<long>(links));
             spark != worldData.effects.end(); ++spark) {
            const Emitter& burst = **spark;
            EXPECT_TRUE(burst.burst);
            EXPECT_EQ(burst.count, 1u);
            EXPECT_EQ(burst.speed, 10.0f);
            ExpectNear(burst.position, agent.body->state.position + Vector3D(0, -1.875f, 0));
            EXPECT_EQ(burst.colour, Vector3D(c.colour[0], c.colour[1], c.colour[2]));
            // Up is +y: the base direction (1, 1, 0) / sqrt 2 turned about y keeps its height.
            EXPECT_NEAR(burst.direction.y, std::sqrt(0.5f), 1e-5f);
            EXPECT_NEAR(length(burst.direction), 1.0f, 1e-5f);
        }
    }
    // In the air nothing moves.
    agent.Walker().onGround = false;
    // On the ground, charge 0.2 would give the head a different offset from the last case's 1.0,
    // so an unchanged offset shows that the pose was skipped.
    const Vector3D head = agent.partOffset[kHead];
    agent.jumpCharge = 0.2f;
    agent.CrouchPose();
    EXPECT_EQ(agent.partOffset[kHead], head);
}

// Walking sideways swings the leg's offset a quarter turn about the body's up: (-0.6, -2, 0)
// becomes (0, -2, -0.6) for x 1 and (0, -2, 0.6) for x -1. The height and the 0.6 distance from
// the axis stay the same.
TEST_F(AgentBodyTest, LegsTurnTowardsTheWalkingDirection) {
    LoadStage();
    Agent& agent = SeatAgent();
    const Vector3D at = agent.body->state.position;
    // With no body rotation, the anchors are simply the position plus the offsets.
    agent.body->state.angularPosition = Quaternion::IDENTITY;
    struct Case {
        Vector3D walk;
        Vector3D leg1;
    };
    for (const Case& c : {Case{Vector3D(0, 0, 0), Vector3D(-0.6f, -2, 0)},
                          Case{Vector3D(0, 1, 0), Vector3D(-0.6f, -2, 0)},
                          Case{Vector3D(1, 0, 0), Vector3D(0, -2, -0.6f)},
                          Case{Vector3D(-1, 0, 0), Vector3D(0, -2, 0.6f)},
                          // Straight back has x 0: no turn.
                          Case{Vector3D(0, -1, 0), Vector3D(-0.6f, -2, 0)}}) {
        SCOPED_TRACE(c.walk.x * 10 + c.walk.y);
        agent.partOffset = kRestOffsets;
        agent.Walker().walkInput = c.walk;
        agent.PlaceParts();
        ExpectNear(agent.parts[kLeg1]->physics->oscillator->anchorPt, at + c.leg1);
        // The upper body does not turn.
        ExpectNear(agent.parts[kArm1]->physics->oscillator->anchorPt, at + kRestOffsets[kArm1]);
        // Only the leg's place turns; its own orientation stays the body's.
        EXPECT_EQ(agent.parts[kLeg1]->physics->state.angularPosition, Quaternion::IDENTITY);
    }
}

TEST_F(AgentBodyTest, EveryPartTakesTheBodysOrientationLegsIncluded) {
    LoadStage();
    Agent& agent = SeatAgent();
    const Quaternion turned = fromAxisAngle(Vector4D(0, 0, 1, 0.7f));
    agent.body->state.angularPosition = turned;
    // A sideways walk turns the leg positions, so this would expose that turn leaking into their
    // orientation.
    agent.Walker().walkInput = Vector3D(1, 0, 0);
    agent.PlaceParts();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        EXPECT_EQ(agent.parts[slot]->physics->state.angularPosition, turned) << slot;
    }
}

TEST_F(AgentBodyTest, ReticleSitsTwentyAheadTurnedUpByPitch) {
    LoadStage();
    Agent& agent = SeatAgent();
    agent.body->state.position = Vector3D(1, 2, 3);
    agent.body->state.angularPosition = Quaternion::IDENTITY;
    agent.Walker().facing = Vector3D(0, 1, 0);
    agent.PlaceReticle();
    // Unturned and level, ahead is +z, so z goes from 3 to 23.
    ExpectNear(agent.reticle->second.position, Vector3D(1, 2, 23));
    agent.pitch = static_cast<float>(M_PI / 6.0);
    agent.PlaceReticle();
    // At 30 degrees the 20 units split into 10 up, making y 12, and about 17.32 ahead, making z
    // about 20.32.
    ExpectNear(agent.reticle->second.position, Vector3D(1, 12, 3 + 20 * std::sqrt(0.75f)), 1e-4f);
    EXPECT_FALSE(agent.reticle->second.visible);
    EXPECT_EQ(agent.reticle->first, L"aReticle");
}

// Runs from the stage's own points to hand-made lists with a tie, a single point and no points.
TEST_F(AgentBodyTest, RespawnTakesThePointFarthestFromItsNearestAgent) {
    LoadStage();
    // All agents start at the origin; the stage's third point is farthest from it, and the
    // sixth is farthest from both the origin and that point.
    Agent& first = SeatAgent();
    ExpectNear(first.body->state.position, Vector3D(44, 25.4f, 0));
    Agent& second = SeatAgent();
    ExpectNear(second.body->state.position, Vector3D(-22, -23.4f, 38));

    // Equal distances keep the earlier point; one point takes everyone.
    worldData.respawnPoints = {Vector3D(10, 0, 0), Vector3D(-10, 0, 0)};
    first.body->state.position = Vector3D(0, 0, 0);
    second.body->state.position = Vector3D(0, 0, 0);
    // Both points are 10 from the agents at the origin, so the first in the list wins. That agent
    // then stands on it at distance 0, which leaves the other point for the second.
    first.Respawn();
    EXPECT_EQ(first.body->state.position, Vector3D(10, 0, 0));
    second.Respawn();
    EXPECT_EQ(second.body->state.position, Vector3D(-10, 0, 0));
    worldData.respawnPoints = {Vector3D(5, 5, 5)};
    // With one point there is nothing to choose, so both agents land on it even though it is
    // occupied.
    first.Respawn();
    second.Respawn();
    EXPECT_EQ(first.body->state.position, Vector3D(5, 5, 5));
    EXPECT_EQ(second.body->state.position, Vector3D(5, 5, 5));

    // No points: the body stays where it is, stopped, with a fresh body.
    worldData.respawnPoints.clear();
    // Position, both velocities and the ground flag get non-default values, so the checks can tell
    // what Respawn keeps from what it clears.
    first.body->state.position = Vector3D(7, 8, 9);
    first.body->state.velocity = Vector3D(1, 1, 1);
    first.body->state.angularVelocity = Vector4D(0, 1, 0, 2);
    first.Walker().onGround = true;
    first.Respawn();
    EXPECT_EQ(first.body->state.position, Vector3D(7, 8, 9));
    EXPECT_EQ(first.body->state.velocity, Vector3D::ZERO);
    EXPECT_EQ(first.body->state.angularVelocity, Vector4D(0, 0, 0, 0));
    EXPECT_FALSE(first.Walker().onGround);
    EXPECT_NE(first.parts[kTorso], nullptr);
}

}  // namespace
