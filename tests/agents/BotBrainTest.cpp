/*
 * Checks how bots sense, choose targets, chase, team up, jump between planetoids, shoot and swap
 * arms. Many tests seat agents as humans, let them settle on the ground and only then turn them
 * into bots, so that no brain steers them while they land. Some call SenseAndArm, Think or Chase
 * directly to see a single decision; others run Frame, where a brain's inputs take effect in a
 * later physics step. Brains name agents by index, which follows the order of seating. Skill, play
 * rules, strafe interval and random state are shared, so tests set or restore them.
 */
#include <cmath>
#include <numbers>

#include "agents/BotBrain.h"
#include "agents/Weapons.h"
#include "math/Vector4D.h"
#include "tests/agents/BotFixture.h"

namespace {

using BotBrainTest = BotFixture;

constexpr float kPi = std::numbers::pi_v<float>;

// Two agents on the egg, close together, the first a bot; humans while they land.
struct Pair {
    Agent* bot;
    Agent* other;
};
// Returns the first agent seated as bot, though it is still human: callers let both settle and
// then call SetBot. On an empty stage the two get indices 0 and 1, which is why the tests chase
// number 1. The default of 6 units keeps them within the 20 at which a bot circles instead of
// walking ahead.
Pair SeatPairOnEgg(int32_t botTeam, int32_t otherTeam, float apart = 6.0f) {
    Agent& bot = BotFixture::Seat(false, botTeam, BotFixture::kEggTop);
    Agent& other = BotFixture::Seat(false, otherTeam, BotFixture::kEggTop + Vector3D(apart, 0, 0));
    return {&bot, &other};
}

// Seven bots join the local player, who holds index 0 and has no brain, so the loops begin at 1.
// All brains share one loaded texture, which has to go when the last brain does.
TEST_F(BotBrainTest, DeathmatchBotsAreSoloShootWhomeverTheyChaseAndShowNoBubble) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 7);
    EXPECT_EQ(BotBrainCount(), 7);
    // One texture for every brain.
    const TextureHandle bubbles = graphicsManager.FindTexture(L"thoughtBubble");
    ASSERT_EQ(bubbles->file, L"Assets\\ThoughtBubbles.dds");
    EXPECT_EQ(bubbles->referenceCount, 1);
    for (int i = 1; i < 8; ++i) {
        const BotBrain& brain = *worldData.agents[i]->brain;
        EXPECT_EQ(brain.state, BotBrain::kSolo) << i;
        EXPECT_EQ(brain.ownIndex, i);
        // The role cases further down use frames 0 to 5; a solo bot keeps 6 and its bubble stays
        // hidden.
        EXPECT_EQ(brain.bubbleFrame, 6);
        EXPECT_EQ(brain.target, -1);
        EXPECT_EQ(brain.awareness.size(), 8u);
    }
    bool fired = false;
    for (int frame = 0; frame < 600 && !fired; ++frame) {
        Frame();
        for (int i = 1; i < 8; ++i) {
            EXPECT_FALSE(worldData.agents[i]->brain->bubble->second.visible);
        }
        for (const GameObject* object : worldData.objects) {
            fired = fired || object->name == "Bullet";
        }
    }
    EXPECT_TRUE(fired) << "no bot fired in ten seconds of a deathmatch";
    EndMatch();
    EXPECT_EQ(BotBrainCount(), 0);
    bool stillLoaded = false;
    for (const TextureEntry& entry : graphicsManager.Textures()) {
        stillLoaded = stillLoaded || entry.name == L"thoughtBubble";
    }
    EXPECT_FALSE(stillLoaded);
}

TEST_F(BotBrainTest, BotsStillSeatedAtShutdownOutliveTheGraphicsManager) {
    // Shutdown stops the graphics manager before the world data: the bubbles and their texture
    // are gone with its lists by the time the bots are deleted.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 7);
    ASSERT_EQ(BotBrainCount(), 7);
    graphicsManager.destroy();
    worldData.destroy();
    EXPECT_EQ(BotBrainCount(), 0);
    EXPECT_TRUE(graphicsManager.Billboards().empty());
}

TEST_F(BotBrainTest, TeamBotsStartFreeAndHumansHaveNoBrain) {
    StartMatch(MatchState::TeamMatch, "test_world.xml", 3);
    EXPECT_EQ(worldData.agents[0]->brain, nullptr);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(worldData.agents[i]->brain->state, BotBrain::kFree);
    }
    worldData.agents[2]->SetBot(false);
    EXPECT_EQ(worldData.agents[2]->brain, nullptr);
    EXPECT_EQ(BotBrainCount(), 2);
}

TEST_F(BotBrainTest, AnIdleBotThatKnowsOfNobodyNeitherWalksNorTurnsNorDraws) {
    LoadPlanetoids();
    Agent& bot = Seat(false, -1, kEggTop);
    Seat(false, -1, kCrater1Top);
    ASSERT_TRUE(Settle());
    bot.SetBot(true);
    BotBrain& brain = *bot.brain;
    brain.sightRange2 = 1.0f;  // the other agent is far out of sight
    // Compared at the end to show that an idle bot draws no random number, which would shift the
    // sequence for everything else that draws.
    const uint32_t random = GetRandomState();
    for (int frame = 0; frame < 30; ++frame) {
        brain.SenseAndArm();
        brain.Think();
        EXPECT_TRUE(isZero(bot.moveInput));
        EXPECT_EQ(bot.yawInput, 0.0f);
        EXPECT_EQ(bot.pitchRate, 0.0f);
        EXPECT_EQ(brain.target, -1);
        Frame();
    }
    EXPECT_EQ(GetRandomState(), random);
}

// Sight sets awareness to 1 only once it has run down to 0; until then each call takes off 1 /
// (memory x 30), even while the agent stays in sight. A memory of 2 would give 60 calls of 1/60
// each.
TEST_F(BotBrainTest, AwarenessFadesOverMemoryTimesThirtyFramesAndReturnsWhileInSight) {
    LoadPlanetoids();
    Agent& bot = Seat(true, -1, kEggTop);
    Seat(false, -1, kCrater1Top);
    BotBrain& brain = *bot.brain;
    ASSERT_GT(brain.memory, 0.0f);
    const int frames = static_cast<int>(std::lround(brain.memory * 30.0f));
    brain.SenseAndArm();
    EXPECT_EQ(brain.awareness[1], 1.0f);
    EXPECT_EQ(brain.awareness[0], 0.0f) << "the own slot is skipped";
    for (int n = 1; n < frames; ++n) {
        brain.SenseAndArm();
        EXPECT_NEAR(brain.awareness[1], 1.0f - n / (brain.memory * 30.0f), 1e-4f) << n;
        EXPECT_GT(brain.awareness[1], 0.0f) << n;
    }
    brain.SenseAndArm();
    EXPECT_LE(brain.awareness[1], 1e-4f) << "forgotten after memory x 30 frames";
    // Float steps may leave a crumb above 0; at most one more frame forgets it.
    if (brain.awareness[1] > 0.0f) {
        brain.SenseAndArm();
    }
    ASSERT_LE(brain.awareness[1], 0.0f);
    // Out of sight it stays forgotten; in sight it is noticed on the next frame.
    brain.sightRange2 = 1.0f;
    brain.SenseAndArm();
    EXPECT_LE(brain.awareness[1], 0.0f);
    brain.sightRange2 = 3.402823e38f;
    brain.SenseAndArm();
    EXPECT_EQ(brain.awareness[1], 1.0f);
}

// A reversal needs both a shot at most 1 frame old and a counter that has reached the interval of
// 60. So {1, 60} reverses, {2, 60} fails on the shot and {0, 59} on the counter.
TEST_F(BotBrainTest, StrafeReversesOnlyRightAfterTheTargetFiredAndAtMostOncePerInterval) {
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1);
    ASSERT_TRUE(Settle());
    pair.bot->SetBot(true);
    BotBrain& brain = *pair.bot->brain;
    struct Case {
        int32_t framesSinceShot;
        uint32_t counter;
        bool reverses;
    };
    const Case cases[] = {{0, 60, true},  {1, 60, true},  {2, 60, false},
                          {0, 59, false}, {1, 200, true}, {5, 500, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.framesSinceShot << " " << c.counter);
        // Set again for every case, since a reversal replaces this shared interval.
        strafeInterval = 60;
        brain.strafeSign = 1.0f;
        brain.strafeCounter = c.counter;
        pair.other->framesSinceShot = c.framesSinceShot;
        // The next interval is (rand % 180) + 30.
        const uint32_t random = GetRandomState();
        // Draws the number ahead of Chase to know the next interval, from 30 to 209; the generator
        // is then set back so that Chase draws the same one.
        const uint32_t expected = static_cast<uint32_t>(GameRand() % 180) + 30;
        SetRandomState(random);
        brain.Chase(1);
        if (c.reverses) {
            EXPECT_EQ(brain.strafeSign, -1.0f);
            EXPECT_EQ(brain.strafeCounter, 0u);
            EXPECT_EQ(strafeInterval, expected);
        } else {
            EXPECT_EQ(brain.strafeSign, 1.0f);
            EXPECT_EQ(brain.strafeCounter, c.counter);
            EXPECT_EQ(strafeInterval, 60u);
            EXPECT_EQ(GetRandomState(), random);
        }
        // Within distance 20 the bot circles sideways in its strafe direction.
        EXPECT_EQ(pair.bot->moveInput.x, brain.strafeSign);
        EXPECT_EQ(pair.bot->moveInput.y, 0.0f);
    }
}

// The second agent stands under the egg, more than 20 away, so the bot first walks straight ahead.
// Once it is near, it circles, and the frames are watched for changes of the strafe sign.
TEST_F(BotBrainTest, AChaseBeyondTwentyWalksAheadAndAThenCirclesReversingOnlyAfterShots) {
    LoadPlanetoids();
    Agent& near = Seat(false, -1, kEggTop);
    Agent& far = Seat(false, -1, Vector3D(0, -26, 0));
    const Pair pair{&near, &far};
    ASSERT_TRUE(Settle(400));
    pair.bot->SetBot(true);
    BotBrain& brain = *pair.bot->brain;
    ASSERT_GT(lengthSquared(pair.other->body->state.position - pair.bot->body->state.position),
              400.0f);
    brain.Chase(1);
    EXPECT_EQ(pair.bot->moveInput.x, 0.0f);
    EXPECT_EQ(pair.bot->moveInput.y, 1.0f);
    // Run frames with the target firing every 10 frames: reversals are at least an interval
    // apart, each right after a shot.
    int lastReversal = -1000;
    float sign = brain.strafeSign;
    for (int frame = 0; frame < 600; ++frame) {
        if (frame % 10 == 0) {
            pair.other->framesSinceShot = 0;
        }
        // Both values are read before Frame, because a reversal inside it draws a new interval and
        // the shot count moves on.
        const uint32_t interval = strafeInterval;
        const int32_t sinceShot = pair.other->framesSinceShot;
        Frame();
        if (brain.strafeSign != sign) {
            EXPECT_LE(sinceShot, 1) << frame;
            // The first reversal passes because lastReversal starts at -1000, farther back than
            // the longest drawn interval of 209.
            EXPECT_GE(frame - lastReversal, static_cast<int>(interval)) << frame;
            lastReversal = frame;
            sign = brain.strafeSign;
        }
    }
    EXPECT_GE(lastReversal, 0) << "no reversal at all";
}

// The test takes the walker's own axes: forward f, up u and, from their cross product, right r.
// Each case builds a direction from them, and FaceToward must put the whole remaining turn into
// yawInput and the whole remaining pitch into pitchRate.
TEST_F(BotBrainTest, FaceTowardTurnsOntoTheGroundDirectionAndAimsInOneFrame) {
    LoadPlanetoids();
    Agent& bot = Seat(false, -1, kEggTop);
    ASSERT_TRUE(Settle());
    bot.SetBot(true);
    BotBrain& brain = *bot.brain;
    const PlatformingNode& walker = bot.Walker();
    const Vector3D f = normalized(walker.forward);
    const Vector3D u = walker.facing;
    const Vector3D r = normalized(cross(f, u));
    // Ahead-right, ahead-left, behind-right, behind-left; and above or below the ground.
    struct Case {
        float ahead;
        float right;
        float rise;
    };
    const Case cases[] = {{1, 1, 0.5f}, {1, -1, -0.3f}, {-1, 1, 0.2f}, {-1, -2, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ahead << " " << c.right);
        const Vector3D ground = f * c.ahead + r * c.right;
        // The rise is a slope: 0.5 gives an elevation of atan(0.5), about 0.464, so from a pitch
        // of 0.1 the rate must be about 0.364.
        const Vector3D d = ground + u * (c.rise * length(ground));
        bot.pitch = 0.1f;
        brain.FaceToward(d);
        // Turning forward about up by yawInput gives the ground direction of d.
        const Vector3D turned = rotate(f, Vector4D(u.x, u.y, u.z, bot.yawInput));
        const Vector3D h = normalized(ground);
        // (The walker's forward leans off the ground plane by a hair.)
        EXPECT_NEAR(turned.x, h.x, 3e-3f);
        EXPECT_NEAR(turned.y, h.y, 3e-3f);
        EXPECT_NEAR(turned.z, h.z, 3e-3f);
        // The pitch reaches the elevation of d in one frame.
        EXPECT_NEAR(bot.pitch + bot.pitchRate, std::atan(c.rise), 1e-3f);
        EXPECT_EQ(bot.moveInput.y, 1.0f);
        EXPECT_EQ(bot.moveInput.x, 0.0f);
        // No frame runs to use up the inputs, so they are cleared by hand before the next case.
        bot.yawInput = 0.0f;
        bot.pitchRate = 0.0f;
    }
    // In the air it only stops walking.
    bot.Walker().onGround = false;
    bot.moveInput = Vector3D(1, 1, 0);
    brain.FaceToward(f * 1.0f + r * 1.0f);
    EXPECT_TRUE(isZero(bot.moveInput));
    EXPECT_EQ(bot.yawInput, 0.0f);
    EXPECT_EQ(bot.pitchRate, 0.0f);
}

TEST_F(BotBrainTest, AfterOneFrameTheBotFacesAndAimsAtItsTarget) {
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1, 8.0f);
    ASSERT_TRUE(Settle());
    pair.bot->SetBot(true);
    // The brain thinks after a frame's physics, so the first Frame sets the inputs and the second
    // applies them.
    Frame();
    Frame();
    const Vector3D toTarget =
        normalized(pair.other->body->state.position - pair.bot->body->state.position);
    const Vector3D aim = pair.bot->AimDirection();
    EXPECT_GT(dot(aim, toTarget), 0.995f) << "aim " << aim.x << " " << aim.y << " " << aim.z;
}

// Bots sharing a platform choose each other; the one that is alone must look to another platform,
// and it may not choose itself, number 2.
TEST_F(BotBrainTest, TwoBotsOnOnePlatformTargetEachOther) {
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1);
    Agent& third = Seat(false, -1, kCrater1Top);
    ASSERT_TRUE(Settle());
    pair.bot->SetBot(true);
    pair.other->SetBot(true);
    third.SetBot(true);
    Frame();
    EXPECT_EQ(pair.bot->brain->target, 1);
    EXPECT_EQ(pair.other->brain->target, 0);
    // The lone bot on the other planetoid has picked somebody from the egg.
    EXPECT_NE(third.brain->target, -1);
    EXPECT_NE(third.brain->target, 2);
}

// A free bot that knows of a free team-mate becomes its leader. If the mate already leads, it
// follows that mate; if the mate follows, it joins the mate's leader, here c; a solo mate changes
// nothing.
TEST_F(BotBrainTest, TeamingUpMakesLeadersAndFollowers) {
    LoadPlanetoids();
    struct Case {
        int32_t other;
        int32_t own;         // after
        int32_t otherAfter;  // after
        bool followsOther;   // own leader is the other bot (1) or the other's leader (2)
    };
    const Case cases[] = {{BotBrain::kFree, BotBrain::kLeader, BotBrain::kFollower, false},
                          {BotBrain::kLeader, BotBrain::kFollower, BotBrain::kLeader, true},
                          {BotBrain::kFollower, BotBrain::kFollower, BotBrain::kFollower, false},
                          {BotBrain::kSolo, BotBrain::kFree, BotBrain::kSolo, false}};
    Agent& a = Seat(true, 0, kEggTop);
    Agent& b = Seat(true, 0, kEggTop + Vector3D(5, 0, 0));
    Agent& c = Seat(true, 0, kEggTop + Vector3D(-5, 0, 0));
    for (int frame = 0; frame < 3; ++frame) {
        Frame();  // agents become old enough to count as alive leaders
    }
    for (const Case& k : cases) {
        SCOPED_TRACE(k.other);
        a.brain->state = BotBrain::kFree;
        a.brain->leader = nullptr;
        b.brain->state = k.other;
        // b gets c as its leader only where b is a follower; a knows of b alone, so it can reach c
        // only through b.
        b.brain->leader = k.other == BotBrain::kFollower ? &c : nullptr;
        c.brain->state = BotBrain::kSolo;  // takes no part
        a.brain->awareness.assign(8, 0.0f);
        a.brain->awareness[1] = 1.0f;
        a.brain->Think();
        EXPECT_EQ(a.brain->state, k.own);
        EXPECT_EQ(b.brain->state, k.otherAfter);
        if (k.own == BotBrain::kFollower) {
            EXPECT_EQ(a.brain->leader, k.followsOther ? &b : &c);
        }
        if (k.other == BotBrain::kFree) {
            EXPECT_EQ(b.brain->leader, &a);
        }
    }
}

// After three frames one of the two leads, and the test works with either outcome. framesAlive at
// 0 marks the leader as dead, which the follower must notice in its next Think.
TEST_F(BotBrainTest, AFollowerWhoseLeaderDiesIsFreeAgain) {
    LoadPlanetoids();
    Agent& a = Seat(true, 0, kEggTop);
    Agent& b = Seat(true, 0, kEggTop + Vector3D(5, 0, 0));
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
    }
    Agent& lead = a.brain->state == BotBrain::kLeader ? a : b;
    Agent& follower = &lead == &a ? b : a;
    ASSERT_EQ(lead.brain->state, BotBrain::kLeader);
    ASSERT_EQ(follower.brain->state, BotBrain::kFollower);
    ASSERT_EQ(follower.brain->leader, &lead);
    lead.framesAlive = 0;
    follower.brain->awareness.assign(8, 0.0f);  // no team-up again in the same thought
    follower.brain->Think();
    EXPECT_EQ(follower.brain->state, BotBrain::kFree);
    EXPECT_EQ(follower.brain->leader, nullptr);
    EXPECT_EQ(lead.brain->state, BotBrain::kLeader) << "a leader stays a leader";
}

// A leader on the egg, its followers, and an enemy standing on the first cratered planetoid.
class LeaderTest : public BotFixture {
  protected:
    // Seats the leader as 0, the followers as 1 and 2 and the enemy as 3, which is the number used
    // for target and awareness. Roles are written only after landing and after SetBot, since that
    // call creates the brains. The age of 100 makes the three count as alive.
    void SetUpGroup(const Vector3D& secondFollowerAt) {
        LoadPlanetoids();
        leader = &Seat(false, 0, kEggTop);
        first = &Seat(false, 0, kEggTop + Vector3D(4, 0, 0));
        second = &Seat(false, 0, secondFollowerAt);
        enemy = &Seat(false, 1, kCrater1Top);
        // An ASSERT here ends only this helper, not the test that called it.
        ASSERT_TRUE(Settle(400));
        for (int i = 0; i < 3; ++i) {
            worldData.agents[i]->SetBot(true);
            worldData.agents[i]->framesAlive = 100;
        }
        leader->brain->state = BotBrain::kLeader;
        for (Agent* f : {first, second}) {
            f->brain->state = BotBrain::kFollower;
            f->brain->leader = leader;
            f->brain->target = 3;
            f->brain->awareness[3] = 1.0f;
        }
        leader->brain->awareness[3] = 1.0f;
        leader->brain->target = 3;
    }
    Agent* leader = nullptr;
    Agent* first = nullptr;
    Agent* second = nullptr;
    Agent* enemy = nullptr;
};

// With the second follower more than 20 away only one counts as close, so even 120 thoughts in a
// row must neither start a group jump nor build up charge.
TEST_F(LeaderTest, ALeaderWithOneFollowerCloseDoesNotCharge) {
    SetUpGroup(Vector3D(0, -26, 0));  // the second follower stands across the egg
    ASSERT_GT(lengthSquared(second->body->state.position - leader->body->state.position), 400.0f);
    for (int i = 0; i < 120; ++i) {
        leader->brain->Think();
        EXPECT_FALSE(leader->brain->jumpTogether);
        EXPECT_EQ(leader->jumpCharge, 0.0f);
    }
}

// One thought of the leader marks the whole group for the jump and begins its own charge. The loop
// then wants all three off the ground in the same frame, and the record must show one group jump,
// not three.
TEST_F(LeaderTest, ALeaderWithTwoFollowersCloseStartsAGroupJump) {
    SetUpGroup(kEggTop + Vector3D(-4, 0, 0));
    ASSERT_EQ(Home(*first), Home(*leader));
    ASSERT_EQ(Home(*second), Home(*leader));
    leader->brain->Think();
    EXPECT_TRUE(leader->brain->jumpTogether);
    EXPECT_TRUE(first->brain->jumpTogether);
    EXPECT_TRUE(second->brain->jumpTogether);
    EXPECT_GT(leader->jumpCharge, 0.0f);
    // All three charge and leave together within a few frames of each other.
    int jumped = 0;
    for (int frame = 0; frame < 200 && jumped < 3; ++frame) {
        Frame();
        jumped = 0;
        for (Agent* a : {leader, first, second}) {
            jumped += a->Walker().onGround ? 0 : 1;
        }
    }
    EXPECT_EQ(jumped, 3);
    EXPECT_EQ(botRecords[0].groupJumps, 1);
}

// Red is the local player's enemy and blue its own team. Frames 0 and 1 are an enemy's, 2 and 3 a
// mate's, with the higher of each pair for a leader. A bot that targets the local player shows 4
// or 5 by team, whatever its role.
TEST_F(BotBrainTest, BubbleFramesShowTheRoleToTheLocalPlayer) {
    StartMatch(MatchState::TeamMatch, "test_world.xml",
               3);  // local player 0 blue; bots 1 red, 2 blue, 3 red
    Agent& red = *worldData.agents[1];
    Agent& blue = *worldData.agents[2];
    struct Case {
        Agent* bot;
        int32_t state;
        int32_t target;
        int32_t frame;
    };
    const Case cases[] = {
        {&red, BotBrain::kFree, -1, 0},     {&red, BotBrain::kFollower, 2, 0},
        {&red, BotBrain::kLeader, 3, 1},    {&blue, BotBrain::kFree, -1, 2},
        {&blue, BotBrain::kFollower, 1, 2}, {&blue, BotBrain::kLeader, -1, 3},
        {&red, BotBrain::kFree, 0, 4},      {&red, BotBrain::kLeader, 0, 4},
        {&blue, BotBrain::kFollower, 0, 5}, {&blue, BotBrain::kLeader, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.bot->playerNumber << " " << c.state << " " << c.target);
        BotBrain& brain = *c.bot->brain;
        brain.state = c.state;
        brain.target = c.target;
        brain.UpdateBubble();
        EXPECT_EQ(brain.bubbleFrame, c.frame);
        const Billboard& look = brain.bubble->second;
        EXPECT_TRUE(look.visible);
        EXPECT_EQ(look.anchor, 0x41);
        EXPECT_EQ(look.width, 2.0f);
        EXPECT_EQ(look.height, 2.0f);
        // The texture is a strip of seven frames, each as wide as the whole texture: frame 3 runs
        // from 3/7 to 4/7.
        EXPECT_FLOAT_EQ(look.texRect[1], c.frame / 7.0f);
        EXPECT_FLOAT_EQ(look.texRect[3], (c.frame + 1) / 7.0f);
        EXPECT_EQ(look.texRect[0], 0.0f);
        EXPECT_EQ(look.texRect[2], 1.0f);
        EXPECT_TRUE(look.position == c.bot->parts[kHead]->physics->state.position);
    }
    // Without a head the bubble hides.
    red.DetachPart(kHead);
    red.brain->UpdateBubble();
    EXPECT_FALSE(red.brain->bubble->second.visible);
}

// UpdateAutopilot is what turns the local player into a bot, once a match is running with the
// autopilot on. The bubble exists but stays hidden even in a team match, where the other bots show
// theirs.
TEST_F(BotBrainTest, TheAutopilotSteersTheLocalPlayerAndHidesItsOwnBubble) {
    SetAutopilot(true);
    StartMatch(MatchState::TeamMatch, "test_world.xml", 3);
    UpdateAutopilot();
    Agent& local = *worldData.agents[0];
    ASSERT_TRUE(local.isBot);
    ASSERT_NE(local.brain, nullptr);
    for (int frame = 0; frame < 5; ++frame) {
        Frame();
        EXPECT_FALSE(local.brain->bubble->second.visible);
    }
    EXPECT_NE(local.brain->state, BotBrain::kSolo);
}

// Indices can outlive the agents they name. The first half lets the target die, the second empties
// a slot and points the target at it: SenseAndArm has to wipe the awareness and Think has to
// choose again without reading the empty slot.
TEST_F(BotBrainTest, VanishedAgentsAndDeadTargetsAreNeverFollowed) {
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1);
    Agent& third = Seat(false, -1, kEggTop + Vector3D(-6, 0, 0));
    ASSERT_TRUE(Settle());
    pair.bot->SetBot(true);
    BotBrain& brain = *pair.bot->brain;
    for (Agent* a : {pair.other, &third}) {
        a->framesAlive = 100;
    }
    Frame();
    ASSERT_NE(brain.target, -1);
    // The target dies: it is given up at the next thought (and a new one chosen).
    Agent& victim = *worldData.agents[brain.target];
    victim.framesAlive = 0;
    const int32_t old = brain.target;
    brain.Think();
    EXPECT_NE(brain.target, old);
    // The third agent leaves its slot: nothing reads it any more.
    worldData.agents[2] = nullptr;
    worldData.agentCount = 2;
    brain.target = 2;
    brain.awareness[2] = 1.0f;
    brain.SenseAndArm();
    EXPECT_EQ(brain.awareness[2], 0.0f);
    brain.Think();
    EXPECT_NE(brain.target, 2);
    // Its slot in the world is already empty, so the test has to delete the agent itself, and only
    // after the brain has had its thoughts.
    delete &third;
}

TEST_F(BotBrainTest, ABotWithoutHomeNeverStandsOnHome) {
    LoadPlanetoids();
    // Both in open space, far from every planetoid: no current landmark for either.
    Agent& bot = Seat(true, -1, Vector3D(0, 200, 0));
    Agent& other = Seat(true, -1, Vector3D(0, 200, 40));
    bot.framesAlive = other.framesAlive = 100;
    ASSERT_EQ(Home(bot), nullptr);
    ASSERT_EQ(Home(other), nullptr);
    // Both arms are ready, so that only the missing platform can be what holds the fire back.
    bot.armSpec[0].cooldown = 0;
    bot.armSpec[1].cooldown = 0;
    BotBrain& brain = *bot.brain;
    brain.SenseAndArm();
    brain.Think();
    // It picked the other agent, but nobody stands on "no platform": no chase (so no shot),
    // no mutual pick.
    EXPECT_EQ(brain.target, 1);
    EXPECT_EQ(other.brain->target, -1);
    EXPECT_EQ(bot.armSpec[0].cooldown, 0);
    EXPECT_TRUE(isZero(bot.moveInput));
    EXPECT_EQ(bot.yawInput, 0.0f);
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 0) << "no fire command";
}

// Walk, charge and jump: a bot on the egg whose target stands on the first cratered planetoid.
class CrossingTest : public BotFixture {
  protected:
    void SetUpCrossing() {
        LoadPlanetoids();
        bot = &Seat(false, -1, kEggTop + Vector3D(-10, 0, 0));
        target = &Seat(false, -1, kCrater1Top);
        ASSERT_TRUE(Settle(400));
        bot->SetBot(true);
        start = Home(*bot);
        there = Home(*target);
        ASSERT_NE(start, there);
    }
    // Frames until the bot lands on the target's planetoid; -1 if it never does.
    int Arrive(int limit) {
        // Both conditions count: on the ground, and with the target's planetoid as home. The
        // result counts from 0, so an arrival in the first frame gives 0.
        for (int frame = 0; frame < limit; ++frame) {
            Frame();
            if (bot->Walker().onGround && Home(*bot) == there) {
                return frame;
            }
        }
        return -1;
    }
    Agent* bot = nullptr;
    Agent* target = nullptr;
    const PHYObject* start = nullptr;
    const PHYObject* there = nullptr;
};

// The charge may grow only while the other platform's centre is within 1.25 times the distance
// between the two centres; at 44 apart that is 55 units. It grows by 1/90 a frame, so a full
// charge takes 90 frames.
TEST_F(CrossingTest, ABotChargesOnlyWithinReachOfTheTargetPlatformAndJumpsAtFullCharge) {
    SetUpCrossing();
    const float need = 1.25f * length(there->state.position - start->state.position);
    int chargeFrames = 0;
    bool released = false;
    for (int frame = 0; frame < 600 && !released; ++frame) {
        const float before = bot->jumpCharge;
        Frame();
        // The brain thought at the body's place after this frame's physics step.
        const bool within =
            lengthSquared(there->state.position - bot->body->state.position) <= need * need;
        // The charge falling back to 0 is the sign of the release. The last value seen lacks the
        // final step, so 1/90 is added before it is compared with 1.
        if (bot->jumpCharge == 0.0f && before > 0.0f) {
            released = true;
            EXPECT_GE(before + 1.0f / 90.0f, 1.0f) << "released before full charge";
            EXPECT_NE(bot->Walker().jumpSpeed, 0.0f) << "the jump is asked for";
        } else if (bot->jumpCharge > before) {
            EXPECT_TRUE(within) << frame;
            ++chargeFrames;
        } else {
            EXPECT_FALSE(within) << frame;
        }
    }
    EXPECT_TRUE(released);
    EXPECT_NEAR(chargeFrames, 90, 2);
    Frame();
    EXPECT_FALSE(bot->Walker().onGround) << "jumped";
}

// With the cone rule the bot holds its jump until the target lies close enough to its up
// direction, and then arrives. Any frame number from 0 up is a success; -1 means that 1200 frames
// were not enough.
TEST_F(CrossingTest, TheJumpConeCarriesTheBotToTheTargetPlanetoid) {
    SetUpCrossing();
    botPlayRules.jumpCone = true;
    const int frames = Arrive(1200);
    EXPECT_GE(frames, 0) << "never reached the target's planetoid";
}

TEST_F(CrossingTest, WithoutTheJumpConeTheSameBotLosesItsWay) {
    SetUpCrossing();
    // The basic rules launch it at whatever angle it stands when fully charged.
    const int frames = Arrive(1200);
    EXPECT_EQ(frames, -1);
    EXPECT_GT(botRecords[0].framesLost, 0);
}

// The offsets lie at 0, about 17, 45 and 180 degrees from up, so the cone's edge is somewhere
// between 17 and 45 degrees.
TEST_F(BotBrainTest, TheJumpConeIsTheAngleAroundUp) {
    const Vector3D up(0, 1, 0);
    EXPECT_TRUE(InJumpCone(up, Vector3D(0, 10, 0)));
    EXPECT_TRUE(InJumpCone(up, Vector3D(3, 10, 0)));
    EXPECT_FALSE(InJumpCone(up, Vector3D(10, 10, 0)));
    EXPECT_FALSE(InJumpCone(up, Vector3D(0, -10, 0)));
}

TEST_F(BotBrainTest, AClearShotMissesTheHomePlanetoid) {
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1);
    ASSERT_TRUE(Settle());
    const PHYObject* egg = Home(*pair.bot);
    ASSERT_NE(egg, nullptr);
    // Over the top of the egg: clear. Through it, from top to bottom: blocked.
    EXPECT_TRUE(ShotClears(Vector3D(-5, 23, 0), Vector3D(5, 23, 0), egg));
    EXPECT_FALSE(ShotClears(Vector3D(0, 23, 0), Vector3D(0, -23, 0), egg));
    EXPECT_FALSE(ShotClears(Vector3D(-21, 2, 0), Vector3D(21, 2, 0), egg));
    // The same line as the blocked one, but with no planetoid to test against nothing can block
    // it.
    EXPECT_TRUE(ShotClears(Vector3D(0, 23, 0), Vector3D(0, -23, 0), nullptr));
}

// The two stand on opposite ends of the egg, so the straight shot goes through it. Firing shows as
// a cooldown that is no longer 0: without the rule the bot fires anyway, with it the arm stays
// ready.
TEST_F(BotBrainTest, WithTheClearShotRuleNoBotFiresIntoItsOwnPlanetoid) {
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        EndMatch();
        LoadPlanetoids();
        botPlayRules.clearShot = rule;
        // Top and bottom of the egg.
        Agent& bot = Seat(false, -1, kEggTop);
        Agent& other = Seat(false, -1, Vector3D(0, -26, 0));
        ASSERT_TRUE(Settle(400));
        ASSERT_EQ(Home(bot), Home(other));
        bot.SetBot(true);
        bot.armSpec[0].cooldown = 0;
        bot.brain->awareness[1] = 1.0f;
        bot.brain->target = 1;
        other.framesAlive = 100;
        bot.brain->Think();
        EXPECT_EQ(bot.armSpec[0].cooldown == 0, rule) << "fire rule applied: " << !rule;
    }
}

TEST_F(BotBrainTest, LeadingAimsWhereAMovingTargetWillBe) {
    // 45 units at a speed of 45 take one second, in which the target moves 9. With a speed of 0
    // there is no flight time to work out, and the aim stays on the target.
    const Vector3D lead = LeadAim(Vector3D(45, 0, 0), Vector3D(0, 0, 9), 45.0f);
    EXPECT_FLOAT_EQ(lead.x, 45.0f);
    EXPECT_FLOAT_EQ(lead.z, 9.0f);  // one second of flight
    const Vector3D none = LeadAim(Vector3D(45, 0, 0), Vector3D(0, 0, 9), 0.0f);
    EXPECT_FLOAT_EQ(none.z, 0.0f);

    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        EndMatch();
        LoadPlanetoids();
        botPlayRules.leadTarget = rule;
        const Pair pair = SeatPairOnEgg(-1, -1, 12.0f);
        ASSERT_TRUE(Settle(400));
        pair.bot->SetBot(true);
        pair.other->framesAlive = 100;
        BotBrain& brain = *pair.bot->brain;
        // The target slides sideways by 0.1 a frame (6 a second).
        const Vector3D side =
            normalized(cross(pair.other->Walker().facing,
                             pair.other->body->state.position - pair.bot->body->state.position));
        // Two chases are needed, because the target's speed comes from its change of place between
        // thoughts. The first sees the old place, then the target slides and the thought count is
        // stepped by hand.
        brain.Chase(1);
        pair.other->body->state.position += side * 0.1f;
        brain.thoughts += 1;
        pair.bot->yawInput = 0.0f;
        brain.Chase(1);
        const Vector3D to = pair.other->body->state.position - pair.bot->body->state.position;
        const float flight = length(to) / pair.bot->armSpec[0].muzzleSpeed;
        const Vector3D ahead = to + side * (6.0f * flight);
        const PlatformingNode& walker = pair.bot->Walker();
        const Vector3D turned =
            rotate(normalized(walker.forward),
                   Vector4D(walker.facing.x, walker.facing.y, walker.facing.z, pair.bot->yawInput));
        // Taking away the part along up leaves the direction on the ground, which is all that yaw
        // can reach.
        const Vector3D aimGround = normalized(ahead - walker.facing * dot(ahead, walker.facing));
        const Vector3D nowGround = normalized(to - walker.facing * dot(to, walker.facing));
        if (rule) {
            EXPECT_GT(dot(turned, aimGround), 0.9999f) << dot(turned, nowGround);
        } else {
            EXPECT_GT(dot(turned, nowGround), 0.9999f);
            EXPECT_LT(dot(turned, aimGround), 0.9999f);
        }
    }
}

// A loose rifle beside a bot with a rifle and a machine gun is swapped again and again under the
// basic rules, as each swap leaves another arm of the same kind at its feet. With the rule no swap
// takes place until the loose arm is a better one.
TEST_F(BotBrainTest, UpgradeOnlyStopsSwappingEqualArmsBackAndForth) {
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        EndMatch();
        LoadPlanetoids();
        botPlayRules.upgradeOnly = rule;
        Agent& bot = Seat(false, -1, kEggTop);
        ASSERT_TRUE(Settle());
        bot.SetBot(true);
        // Holding a rifle and a machine gun; another rifle lies at its feet.
        for (const auto& [slot, name] : {std::pair{kArm1, "RifleArm"}, std::pair{kArm2, "MGArm"}}) {
            const ObjectReference arm = objectManager.SpawnObject(worldData, name);
            (*arm.element)->physics->state.position =
                bot.body->state.position + bot.restOffset[slot];
            bot.AttachPart(slot, *arm.element);
        }
        // The replaced arms go far away.
        for (GameObject* object : worldData.objects) {
            if (object->name == "WimpArm" && object->ownerAgent == nullptr) {
                object->physics->state.position = Vector3D(0, -300, 0);
            }
        }
        const ObjectReference loose = objectManager.SpawnObject(worldData, "RifleArm");
        (*loose.element)->physics->state.position =
            bot.parts[kArm1]->physics->state.position + Vector3D(-0.5f, 0, 0);
        (*loose.element)->ownerAgent = nullptr;
        for (int frame = 0; frame < 200; ++frame) {
            bot.brain->SenseAndArm();
            // SenseAndArm steps the counter once itself, so with this step each round matches the
            // two of a full Update.
            bot.brain->pickupCounter += 1;
        }
        if (rule) {
            EXPECT_EQ(botRecords[0].pickups, 0);
        } else {
            EXPECT_GE(botRecords[0].pickups, 3) << "swapped back and forth";
        }
        // A better arm is still taken.
        if (rule) {
            (*loose.element)->name = "MGArm";
            bot.brain->pickupCounter = 20;
            bot.brain->SenseAndArm();
            EXPECT_EQ(botRecords[0].pickups, 1);
        }
    }
}

// With nothing in the slot even a "WimpArm" is taken in the very first call, with no wait for the
// pick-up counter.
TEST_F(BotBrainTest, AnEmptyArmSlotTakesAnyArmAtOnce) {
    LoadPlanetoids();
    Agent& bot = Seat(false, -1, kEggTop);
    ASSERT_TRUE(Settle());
    bot.SetBot(true);
    bot.DetachPart(kArm2);
    bot.brain->SenseAndArm();
    ASSERT_NE(bot.parts[kArm2], nullptr) << "its own dropped arm lies within reach";
    EXPECT_EQ(bot.parts[kArm2]->name, "WimpArm");
    EXPECT_EQ(botRecords[0].pickups, 1);
}

TEST_F(BotBrainTest, BotsSeeTheArmsOfThisStepWhileTheFirstBotIsDown) {
    // The loose arms are gathered once a step, at the first brain; a first bot that is down
    // skips its update, and the next bot must not look through the last step's arms (some gone
    // since, others new).
    LoadPlanetoids();
    const Pair pair = SeatPairOnEgg(-1, -1);
    ASSERT_TRUE(Settle());
    pair.bot->SetBot(true);
    pair.other->SetBot(true);
    // The second bot's empty slot, its dropped arm far out of reach.
    pair.other->DetachPart(kArm2);
    for (GameObject* object : worldData.objects) {
        if (object->name == "WimpArm" && object->ownerAgent == nullptr) {
            object->physics->state.position = Vector3D(500.0f, 500.0f, 500.0f);
        }
    }
    Frame();
    ASSERT_EQ(pair.other->parts[kArm2], nullptr);
    // Puts the first bot down before the new arm appears, so the next gathering falls to the
    // second bot.
    pair.bot->respawnCountdown = 600;
    ObjectReference arm = objectManager.SpawnObject(worldData, "WimpArm");
    (*arm.element)->physics->state.position = pair.other->body->state.position;
    Frame();
    ASSERT_NE(pair.other->parts[kArm2], nullptr) << "an arm that appeared since the last gathering";
    EXPECT_EQ(pair.other->parts[kArm2], *arm.element);
}

}  // namespace

namespace {

// Gives null when the world has no object of that name; the caller has to check before it uses the
// body.
const PHYObject* PlanetoidBody(const char* name) {
    for (const GameObject* object : worldData.objects) {
        if (object->name == name) {
            return &*object->physics;
        }
    }
    return nullptr;
}

// JumpGoal gives the goal itself when it is near enough, as at 44, and otherwise a stepping stone,
// as at 77. The stone must lie closer to the goal than the start does, so that the jump makes
// progress.
TEST_F(BotBrainTest, AFarPlatformIsReachedOverANearerOne) {
    LoadPlanetoids();
    const PHYObject* egg = PlanetoidBody("PEgg1");
    const PHYObject* crater1 = PlanetoidBody("PCrater1");
    const PHYObject* crater2 = PlanetoidBody("PCrater2");
    ASSERT_TRUE(egg != nullptr && crater1 != nullptr && crater2 != nullptr);
    // 44 apart: jumped to directly.
    EXPECT_EQ(JumpGoal(*egg, *crater1), crater1);
    EXPECT_EQ(JumpGoal(*crater2, *egg), egg);
    // 77 apart: over the nearest platform that lies closer to the goal.
    const PHYObject* hop = JumpGoal(*crater1, *crater2);
    ASSERT_NE(hop, crater2);
    ASSERT_NE(hop, crater1);
    const float direct = length(crater2->state.position - crater1->state.position);
    EXPECT_LT(length(crater2->state.position - hop->state.position), direct);
    EXPECT_LT(length(hop->state.position - crater1->state.position), 60.0f);
}

// Only the turn is checked, not the jump. With the rule the bot faces the stepping stone on the
// way to the target's planetoid; without it, that planetoid itself.
TEST_F(BotBrainTest, WithRelayJumpsABotOnAFarPlanetoidAimsAtTheNearerOne) {
    for (const bool rule : {false, true}) {
        SCOPED_TRACE(rule);
        EndMatch();
        LoadPlanetoids();
        botPlayRules.relayJumps = rule;
        Agent& bot = Seat(false, -1, kCrater1Top);
        Agent& target = Seat(false, -1, Vector3D(-22, 15.4f, 38));
        ASSERT_TRUE(Settle(400));
        bot.SetBot(true);
        target.framesAlive = 100;
        bot.brain->awareness[1] = 1.0f;
        bot.brain->target = 1;
        bot.brain->Think();
        // The bot turns towards the platform it will jump to.
        const PHYObject* goal = rule ? JumpGoal(*Home(bot), *Home(target)) : Home(target);
        const Vector3D d = goal->state.position - bot.body->state.position;
        const PlatformingNode& walker = bot.Walker();
        const Vector3D u = walker.facing;
        const Vector3D turned =
            rotate(normalized(walker.forward), Vector4D(u.x, u.y, u.z, bot.yawInput));
        // Yaw turns the bot only about its up axis, so the goal's direction is flattened onto the
        // ground before the two are compared.
        const Vector3D ground = normalized(d - u * dot(d, u));
        EXPECT_GT(dot(turned, ground), 0.999f);
        if (rule) {
            EXPECT_NE(goal, Home(target));
        }
    }
}

}  // namespace

// The five skill levels, measured on a bot chasing a still target: the thought of its first
// volley after taking the target, the largest angle its aim is off once it has turned, and its
// largest turn in one thought.
TEST_F(BotBrainTest, EachSkillLevelWaitsAimsAndTurnsAsItsRowSays) {
    // The reaction counts thoughts; the aim error and the turn rate are in radians. Rows with 0
    // for both are held to a small fixed aim error, and their turns are not limited.
    struct Row {
        int level;
        const char* name;
        uint32_t reaction;
        float aimError;
        float turnRate;
    };
    const Row rows[] = {{1, "Novice", 30, 0.12f, 0.20f},
                        {2, "Cadet", 12, 0.08f, 0.20f},
                        {3, "Regular", 0, 0.0f, 0.0f},
                        {4, "Veteran", 0, 0.0f, 0.0f},
                        {5, "Ace", 0, 0.0f, 0.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_STREQ(BotSkillLevel(row.level).name, row.name);
        EndMatch();
        LoadPlanetoids();
        const Pair pair = SeatPairOnEgg(-1, -1, 8.0f);
        ASSERT_TRUE(Settle());
        // Set before SetBot, since a bot's brain takes the level that holds when it is made.
        SetBotSkill(row.level);
        pair.bot->SetBot(true);
        BotBrain& brain = *pair.bot->brain;
        EXPECT_EQ(brain.skill, row.level);
        int firstVolley = -1;
        float worstAim = 0.0f;
        float widestTurn = 0.0f;
        int aimed = 0;
        const int32_t aliveAtStart = pair.other->framesAlive;
        for (int frame = 1; frame <= 160; ++frame) {
            Frame();
            widestTurn = std::max(widestTurn, std::fabs(pair.bot->yawInput));
            if (firstVolley < 0 && botRecords[0].volleys > 0) {
                firstVolley = frame;
            }
            // The aim is measured once the bot has turned, while the target has not yet been
            // shot down (a respawn puts it elsewhere).
            const bool sameLife = pair.other->framesAlive == aliveAtStart + frame;
            // Forty frames are ample for turning: half a turn of 3.14 at 0.20 a thought takes 16.
            if (frame > 40 && sameLife) {
                ++aimed;
                const Vector3D toTarget =
                    normalized(pair.other->body->state.position - pair.bot->body->state.position);
                // Rounding can push the dot product just past 1, where acos gives NaN, hence the
                // clamp.
                const float off =
                    std::acos(std::clamp(dot(pair.bot->AimDirection(), toTarget), -1.0f, 1.0f));
                worstAim = std::max(worstAim, off);
            }
        }
        // The first thought takes the target; the volley follows `reaction` thoughts later.
        EXPECT_GE(firstVolley, static_cast<int>(row.reaction) + 1);
        EXPECT_LE(firstVolley, static_cast<int>(row.reaction) + 3);
        ASSERT_GT(aimed, 20);
        if (row.aimError > 0.0f) {
            // For Novice the worst error must lie between 0.036 and 0.23: clearly off, but not by
            // much more than its row allows.
            EXPECT_GT(worstAim, 0.3f * row.aimError);
            EXPECT_LT(worstAim, row.aimError * 1.5f + 0.05f);
            EXPECT_LE(widestTurn, row.turnRate + 1e-6f);
        } else {
            EXPECT_LT(worstAim, 0.1f);
        }
    }
    // The level outlives this test, so it is put back to the regular one.
    SetBotSkill(kRegularBotSkill);
}

// The setting is 1 when the local brain is made, and still the brain has to report the regular
// level.
TEST_F(BotBrainTest, TheAutopilotPlaysAtRegularWhateverTheBotsSkill) {
    LoadPlanetoids();
    Agent& local = Seat(false, -1, kEggTop);
    worldData.localPlayer = local.playerNumber;
    SetBotSkill(1);
    SetAutopilot(true);
    worldData.matchState = MatchState::Deathmatch;
    UpdateAutopilot();
    ASSERT_NE(local.brain, nullptr);
    EXPECT_EQ(local.brain->skill, kRegularBotSkill);
    SetAutopilot(false);
    SetBotSkill(kRegularBotSkill);
}
