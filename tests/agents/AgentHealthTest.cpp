/*
 * Checks how an agent's part springs mend and fail, and what a death scores, plays and leaves
 * behind. The tests write a part's spring constant through K and call Update, which restores the
 * springs, drops parts that are too weak and handles a death. The last hitter is set on the part,
 * since losing the part hands it on to the agent for scoring. World state is shared, so tests that
 * loop over match modes load the stage afresh for each.
 */
#include "tests/agents/AgentFixture.h"

namespace {

using AgentHealthTest = AgentFixture;

// Update adds the half unit before it judges a part: 99.6 would be lost if it were judged first.
// The cap cuts in both directions, so 499.8 ends at 500 and not 500.3, and 600 comes down to 500.
TEST_F(AgentHealthTest, SpringsRegenerateHalfAUnitAndHoldOnlyAboveOneHundred) {
    LoadStage();
    Agent& agent = SeatAgent();
    GameObject* arm1 = agent.parts[kArm1];
    GameObject* arm2 = agent.parts[kArm2];
    K(agent, kArm1) = 99.5f;  // reaches 100.0: lost
    K(agent, kArm2) = 99.6f;  // reaches 100.1: holds
    K(agent, kLeg1) = 600.0f;
    K(agent, kLeg2) = 499.8f;
    agent.Update();
    EXPECT_EQ(agent.parts[kArm1], nullptr);
    EXPECT_EQ(arm1->ownerAgent, nullptr);
    ASSERT_EQ(agent.parts[kArm2], arm2);
    EXPECT_FLOAT_EQ(K(agent, kArm2), 100.1f);
    EXPECT_EQ(K(agent, kLeg1), 500.0f);
    EXPECT_EQ(K(agent, kLeg2), 500.0f);
    EXPECT_EQ(K(agent, kHead), 500.0f);
}

// A mag head gives 0.75 a frame and a cap of 750. So 700 becomes 700.75, 749.5 stops at 750
// instead of 750.25, and 800 is cut down to 750.
TEST_F(AgentHealthTest, MagHeadRaisesRegenerationAndCapForEveryPartUntilItIsLost) {
    LoadStage();
    Agent& agent = SeatAgent();
    const ObjectReference mag = objectManager.SpawnObject(worldData, "MagHead");
    agent.AttachPart(kHead, &*mag);
    EXPECT_TRUE(agent.magHead);
    K(agent, kTorso) = 700.0f;
    K(agent, kArm1) = 749.5f;
    K(agent, kLeg1) = 800.0f;
    agent.Update();
    EXPECT_FLOAT_EQ(K(agent, kTorso), 700.75f);
    EXPECT_EQ(K(agent, kArm1), 750.0f);
    EXPECT_EQ(K(agent, kLeg1), 750.0f);
    // Losing the head restores the plain rate and cap from the next frame.
    agent.DetachPart(kHead);
    EXPECT_FALSE(agent.magHead);
    K(agent, kArm2) = 300.0f;
    agent.Update();
    // The torso stood at 700.75, so the plain cap cuts it to 500 in one frame instead of letting
    // it sink slowly.
    EXPECT_EQ(K(agent, kTorso), 500.0f);
    EXPECT_FLOAT_EQ(K(agent, kArm2), 300.5f);
    // A plain head does not count.
    const ObjectReference head = objectManager.SpawnObject(worldData, "Head");
    agent.AttachPart(kHead, &*head);
    EXPECT_FALSE(agent.magHead);
}

// Each Update takes 17 off: 40 leaves 23, and 10 stops at 0 instead of going to -7. With the arm
// gone its count freezes at 23, where one more step would have left 6.
TEST_F(AgentHealthTest, ArmCooldownsCountDownBySeventeenToZeroWhileAttached) {
    LoadStage();
    Agent& agent = SeatAgent();
    agent.armSpec[0].cooldown = 40;
    agent.armSpec[1].cooldown = 10;
    agent.Update();
    EXPECT_EQ(agent.armSpec[0].cooldown, 23);
    EXPECT_EQ(agent.armSpec[1].cooldown, 0);
    agent.DetachPart(kArm1);
    agent.Update();
    EXPECT_EQ(agent.armSpec[0].cooldown, 23);
}

class AgentDeathTest : public AgentFixture {};

// One death to score. The mode is cast to MatchState, bySelf makes the victim its own last hitter,
// and the expected score belongs to that hitter, so in a suicide it is the victim's own.
struct DeathCase {
    const char* name;
    int32_t mode;
    bool bySelf;
    bool sameTeam;
    int expectedKillerScore;
};

TEST_F(AgentDeathTest, LosingTheTorsoScoresTheLastHitterByTheMatchMode) {
    const DeathCase cases[] = {
        {"deathmatch kill", 0, false, false, 1},    {"deathmatch suicide", 0, true, false, -1},
        {"team kill of a foe", 1, false, false, 1}, {"team kill of a mate", 1, false, true, -1},
        {"team suicide", 1, true, true, -1},        {"no match", 2, false, false, 0},
    };
    for (const DeathCase& c : cases) {
        SCOPED_TRACE(c.name);
        EndMatch();
        LoadStage();
        worldData.matchState = static_cast<MatchState>(c.mode);
        Agent& victim = SeatAgent(1);
        Agent& other = SeatAgent(c.sameTeam ? 1 : 0);
        Agent& killer = c.bySelf ? victim : other;
        GameObject* torso = victim.parts[kTorso];
        torso->lastHitter = &killer;
        // A count above 0 makes the later check for 0 prove that death resets it.
        victim.framesAlive = 50;
        K(victim, kTorso) = 10.0f;
        const int deaths = Plays(kSoundStageDeath);
        victim.Update();
        EXPECT_EQ(worldData.scores[killer.playerNumber], c.expectedKillerScore);
        EXPECT_EQ(worldData.scores[c.bySelf ? other.playerNumber : victim.playerNumber], 0);
        // Down without parts for the respawn delay, then back with a fresh body; the old
        // parts lie loose.
        EXPECT_EQ(victim.framesAlive, 0);
        EXPECT_EQ(Plays(kSoundStageDeath), deaths + 1);
        EXPECT_EQ(torso->ownerAgent, nullptr);
        EXPECT_TRUE(victim.Down());
        for (GameObject* part : victim.parts) {
            EXPECT_EQ(part, nullptr);
        }
        EXPECT_EQ(WaitOutRespawn(victim), kRespawnDelay);
        for (GameObject* part : victim.parts) {
            ASSERT_NE(part, nullptr);
            EXPECT_EQ(part->ownerAgent, &victim);
        }
        EXPECT_NE(victim.parts[kTorso], torso);
        EXPECT_EQ(victim.lastHitter, nullptr);
    }
}

// A torso with one leg still lives through an Update. When that leg mends only to 50.5 and falls
// off, the torso is alone, which counts as a death and scores for the leg's last hitter.
TEST_F(AgentDeathTest, LosingHeadArmsAndLegsKillsWithTheTorsoIntact) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& victim = SeatAgent();
    Agent& killer = SeatAgent();
    GameObject* torso = victim.parts[kTorso];
    for (int slot : {kHead, kArm1, kArm2, kLeg1}) {
        victim.DetachPart(slot);
    }
    victim.Update();
    EXPECT_EQ(victim.parts[kTorso], torso);
    victim.parts[kLeg2]->lastHitter = &killer;
    K(victim, kLeg2) = 50.0f;
    victim.Update();
    EXPECT_EQ(worldData.scores[killer.playerNumber], 1);
    EXPECT_TRUE(victim.Down());
    WaitOutRespawn(victim);
    EXPECT_NE(victim.parts[kTorso], torso);
    EXPECT_EQ(torso->ownerAgent, nullptr);
}

TEST_F(AgentDeathTest, ADeathWithoutAHitterScoresNothing) {
    for (int32_t mode : {0, 1}) {
        SCOPED_TRACE(mode);
        EndMatch();
        LoadStage();
        worldData.matchState = static_cast<MatchState>(mode);
        Agent& victim = SeatAgent(0);
        K(victim, kTorso) = 0.0f;
        victim.Update();
        EXPECT_EQ(worldData.scores[0], 0);
        EXPECT_EQ(victim.framesAlive, 0);
    }
}

TEST_F(AgentDeathTest, ATorsoFarOutsideTheStageBoundsDiesAsFromAFallAndRespawnsAfterTheDelay) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    Agent& other = SeatAgent();
    // The test stage spans -250 to 250: 500 on every axis.
    agent.parts[kTorso]->lastHitter = &other;
    agent.body->state.position = Vector3D(0, 749, 0);
    agent.parts[kTorso]->physics->state.position = Vector3D(0, 749, 0);
    GameObject* torso = agent.parts[kTorso];
    agent.Update();
    EXPECT_EQ(agent.parts[kTorso], torso);
    // Only the torso is moved, so its place decides and not the body's. 749 lived and 751 dies:
    // the limit is the edge at 250 plus the stage's full 500.
    agent.parts[kTorso]->physics->state.position = Vector3D(0, 0, -751);
    agent.Update();
    EXPECT_EQ(agent.parts[kTorso], nullptr);
    EXPECT_EQ(agent.framesAlive, 0);
    EXPECT_EQ(WaitOutRespawn(agent), kRespawnDelay);
    EXPECT_NE(agent.parts[kTorso], nullptr);
    // Nobody gains or loses a point, although the torso carried a last hitter when it left the
    // bounds.
    EXPECT_EQ(worldData.scores[other.playerNumber], 0);
    EXPECT_EQ(worldData.scores[agent.playerNumber], 0);
    bool onRespawnPoint = false;
    for (const Vector3D& point : worldData.respawnPoints) {
        onRespawnPoint = onRespawnPoint || agent.body->state.position == point;
    }
    EXPECT_TRUE(onRespawnPoint);
}

TEST_F(AgentDeathTest, RepeatedDeathsKeepOnlyTheNewBodysLinksAndFadeEveryOldPart) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    for (int death = 1; death <= 20; ++death) {
        K(agent, death % 2 == 0 ? kTorso : kHead) = 0.0f;
        if (death % 2 == 1) {
            // Without the head the agent lives on; the rest of its limbs go too.
            for (int slot : {kArm1, kArm2, kLeg1, kLeg2}) {
                K(agent, slot) = 0.0f;
            }
        }
        agent.Update();
        ASSERT_EQ(agent.framesAlive, 0) << death;
        ASSERT_EQ(WaitOutRespawn(agent), kRespawnDelay) << death;
        // Five links join the new torso to its other parts; more than that would be left over from
        // an old body.
        EXPECT_EQ(worldData.effects.size(), 5u) << death;
        // Six more fade timers with every death: 18 after the third, 120 after the last, with none
        // run out or doubled.
        EXPECT_EQ(timerList.timers.size(), static_cast<size_t>(6 * death)) << death;
    }
    // Every old part lies loose and fades; the six new ones are attached.
    int owned = 0;
    for (const GameObject* object : worldData.objects) {
        owned += object->ownerAgent == &agent ? 1 : 0;
    }
    EXPECT_EQ(owned, 6);
}

}  // namespace
