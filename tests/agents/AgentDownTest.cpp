// After a death an agent is down for a fixed number of frames before it respawns, and an agent
// lost in space dies as from a fall: escaping every planetoid for three seconds, or out of every
// planetoid's reach for eight. Every death reaches the kill feed.
#include <memory>

#include "match/MatchFeedback.h"
#include "platform/clock/Clock.h"
#include "tests/agents/AgentFixture.h"

namespace {

class AgentDownTest : public AgentFixture {
  protected:
    void SetUp() override {
        AgentFixture::SetUp();
        matchFeedback.Clear();
    }

    // Frames of the world: the physics step, then the agent's update.
    static void StepWorld(Agent& agent, int frames) {
        for (int i = 0; i < frames; ++i) {
            physicsEngine.Step(60.0f);
            agent.Update();
        }
    }

    static std::wstring NewestFeedLine() {
        return matchFeedback.entries.empty() ? std::wstring() : matchFeedback.entries.back().text;
    }
};

TEST_F(AgentDownTest, ADeadAgentStaysDownForTheDelayHeldWhereItDiedIgnoringItsCommands) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& victim = SeatAgent();
    SeatAgent();
    const Vector3D diedAt(3.0f, 40.0f, -2.0f);
    victim.body->state.position = diedAt;
    K(victim, kTorso) = 0.0f;
    victim.Update();
    ASSERT_TRUE(victim.Down());
    for (int frame = 1; frame < kRespawnDelay; ++frame) {
        SCOPED_TRACE(frame);
        // Gravity and walking would move it; it waits where it fell, without parts.
        victim.body->state.velocity = Vector3D(0.0f, -5.0f, 0.0f);
        EXPECT_TRUE(victim.ApplyCommand(1, 0, 0));
        EXPECT_TRUE(victim.ApplyCommand(7, 0, 0));
        EXPECT_TRUE(victim.ApplyCommand(9, 0, 0));
        victim.Update();
        ASSERT_TRUE(victim.Down());
        EXPECT_EQ(victim.body->state.position, diedAt);
        EXPECT_TRUE(isZero(victim.moveInput));
        EXPECT_EQ(victim.jumpCharge, 0.0f);
        EXPECT_EQ(victim.framesAlive, 0);
        for (GameObject* part : victim.parts) {
            ASSERT_EQ(part, nullptr);
        }
    }
    // The last frame of the delay brings it back at a respawn point with six parts.
    victim.Update();
    EXPECT_FALSE(victim.Down());
    for (GameObject* part : victim.parts) {
        EXPECT_NE(part, nullptr);
    }
    bool onRespawnPoint = false;
    for (const Vector3D& point : worldData.respawnPoints) {
        onRespawnPoint = onRespawnPoint || victim.body->state.position == point;
    }
    EXPECT_TRUE(onRespawnPoint);
    // A bad fire command is still refused while down.
    K(victim, kTorso) = 0.0f;
    victim.Update();
    EXPECT_FALSE(victim.ApplyCommand(5, 3, 0));
}

TEST_F(AgentDownTest, TheDelayCountsFramesWhateverTimePassesBetweenThem) {
    // Two machines, one slow and one fast: the respawn comes after the same number of frames.
    for (uint32_t msPerFrame : {1u, 16u, 250u}) {
        SCOPED_TRACE(msPerFrame);
        EndMatch();
        auto clock = std::make_unique<platform::VirtualClock>(1000u, false);
        platform::VirtualClock* raw = clock.get();
        platform::SetActiveClock(std::move(clock));
        LoadStage();
        worldData.matchState = MatchState::Deathmatch;
        Agent& victim = SeatAgent();
        K(victim, kTorso) = 0.0f;
        victim.Update();
        int frames = 0;
        while (victim.Down() && frames < 1000) {
            raw->AdvanceMs(msPerFrame);
            victim.Update();
            ++frames;
        }
        EXPECT_EQ(frames, kRespawnDelay);
    }
    platform::SetActiveClock(std::make_unique<platform::VirtualClock>());
}

TEST_F(AgentDownTest, AnAgentEscapingEveryPlanetoidDiesAfterThreeSecondsWithoutScoring) {
    LoadStage("test_world.xml", true);
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    Agent& other = SeatAgent();
    agent.parts[kTorso]->lastHitter = &other;
    // Far above every planetoid, flying off faster than any of them can pull it back. Without
    // a physics step it stays at this place and speed.
    agent.body->state.position = Vector3D(0.0f, 220.0f, 0.0f);
    agent.body->state.velocity = Vector3D(0.0f, 30.0f, 0.0f);
    ASSERT_TRUE(agent.Adrift());
    ASSERT_TRUE(agent.Escaping());
    for (int frame = 1; frame < kEscapeLimit; ++frame) {
        agent.Update();
        ASSERT_FALSE(agent.Down()) << frame;
    }
    agent.Update();
    EXPECT_TRUE(agent.Down());
    EXPECT_EQ(agent.longestAdrift, kEscapeLimit);
    EXPECT_EQ(worldData.scores[other.playerNumber], 0);
    EXPECT_EQ(worldData.scores[agent.playerNumber], 0);
    EXPECT_EQ(NewestFeedLine(), L"Player #1 was lost in space");
}

TEST_F(AgentDownTest, EscapingNeedsToRecedeFromEveryPlanetoidFasterThanItsEscapeSpeed) {
    LoadStage("test_world.xml", true);
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    agent.body->state.position = Vector3D(0.0f, 220.0f, 0.0f);
    struct Case {
        const char* name;
        Vector3D velocity;
        bool escaping;
    };
    // The heaviest planetoid (G·M = 0.000667 × 256000) pulls at 2·G·M/r² from about 220
    // away: escape speed about 2.5.
    const Case cases[] = {
        {"fast away", Vector3D(0.0f, 30.0f, 0.0f), true},
        {"fast towards the stage", Vector3D(0.0f, -30.0f, 0.0f), false},
        {"slowly away", Vector3D(0.0f, 0.5f, 0.0f), false},
        {"at rest", Vector3D(0.0f, 0.0f, 0.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        agent.body->state.velocity = c.velocity;
        EXPECT_TRUE(agent.Adrift());
        EXPECT_EQ(agent.Escaping(), c.escaping);
    }
    // Standing on a planetoid, or inside its reach, is never adrift.
    agent.Walker().onGround = true;
    EXPECT_FALSE(agent.Adrift());
    EXPECT_FALSE(agent.Escaping());
}

TEST_F(AgentDownTest, AnAgentOutOfEveryPlanetoidsReachForEightSecondsDies) {
    // No starting objects: no planetoid to land on, none to escape from.
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    ASSERT_TRUE(agent.Adrift());
    ASSERT_FALSE(agent.Escaping());
    for (int frame = 1; frame < kAdriftLimit; ++frame) {
        agent.Update();
        ASSERT_FALSE(agent.Down()) << frame;
    }
    agent.Update();
    EXPECT_TRUE(agent.Down());
    EXPECT_EQ(agent.longestAdrift, kAdriftLimit);
    EXPECT_EQ(NewestFeedLine(), L"Player #1 was lost in space");
    // The run starts again from the respawn.
    WaitOutRespawn(agent);
    agent.Update();
    EXPECT_EQ(agent.adriftFrames, 1);
    EXPECT_EQ(agent.longestAdrift, kAdriftLimit);
}

TEST_F(AgentDownTest, AFullChargeJumpIntoSpaceEndsInADeathAsFromAFall) {
    LoadStage("test_world.xml", true);
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    worldData.localPlayer = agent.playerNumber;
    // Land first.
    int frames = 0;
    while (!agent.Walker().onGround && frames < 600) {
        StepWorld(agent, 1);
        ++frames;
    }
    ASSERT_TRUE(agent.Walker().onGround);
    // Look straight up and leap at full charge.
    agent.pitch = 1.5f;
    agent.JumpPress();
    for (int i = 0; i < 80; ++i) {
        agent.JumpHold();
        StepWorld(agent, 1);
    }
    ASSERT_TRUE(agent.jumpCharged);
    agent.JumpRelease();
    // Out of reach, it is dead within the adrift limit, and lost in space, not landed.
    bool left = false;
    int flight = 0;
    while (!agent.Down() && flight < kAdriftLimit + 600) {
        StepWorld(agent, 1);
        left = left || agent.Adrift();
        ++flight;
    }
    EXPECT_TRUE(left);
    ASSERT_TRUE(agent.Down()) << flight;
    EXPECT_LE(agent.longestAdrift, kAdriftLimit);
    EXPECT_EQ(NewestFeedLine(), L"Player #1 was lost in space");
    EXPECT_EQ(matchFeedback.deathLine, L"Lost in space");
}

struct FeedCase {
    const char* name;
    MatchState mode;
    int victimTeam;
    int killerTeam;
    bool bySelf;
    int lostSlot;  // the part whose loss kills: the torso, or the last limb
    const wchar_t* message;
    const wchar_t* deathLine;  // the victim is the local player
};

TEST_F(AgentDownTest, EveryKillByPartLossReachesTheFeedNamingKillerVictimAndPart) {
    const FeedCase cases[] = {
        {"torso", MatchState::Deathmatch, -1, -1, false, kTorso,
         L"Player #2 knocked off Player #1's torso", L"Knocked out by Player #2"},
        {"last limb the head", MatchState::Deathmatch, -1, -1, false, kHead,
         L"Player #2 knocked off Player #1's head", L"Knocked out by Player #2"},
        {"team kill", MatchState::TeamMatch, 1, 1, false, kTorso,
         L"Player #2 knocked off team-mate Player #1's torso", L"Knocked out by Player #2"},
        {"foe in a team match", MatchState::TeamMatch, 1, 0, false, kLeg2,
         L"Player #2 knocked off Player #1's leg", L"Knocked out by Player #2"},
        {"own shot", MatchState::Deathmatch, -1, -1, true, kTorso,
         L"Player #1 knocked off their own torso", L"Knocked out by your own shot"},
    };
    for (const FeedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EndMatch();
        matchFeedback.Clear();
        LoadStage();
        worldData.matchState = c.mode;
        Agent& victim = SeatAgent(c.victimTeam);
        Agent& other = SeatAgent(c.killerTeam);
        worldData.localPlayer = victim.playerNumber;
        Agent& killer = c.bySelf ? victim : other;
        if (c.lostSlot != kTorso) {
            for (int slot : {kHead, kArm1, kArm2, kLeg1, kLeg2}) {
                if (slot != c.lostSlot) {
                    victim.DetachPart(slot);
                }
            }
        }
        victim.parts[c.lostSlot]->lastHitter = &killer;
        K(victim, c.lostSlot) = 10.0f;
        victim.Update();
        ASSERT_TRUE(victim.Down());
        ASSERT_EQ(matchFeedback.entries.size(), 1u);
        EXPECT_EQ(matchFeedback.entries.back().text, c.message);
        EXPECT_FALSE(matchFeedback.entries.back().own);
        EXPECT_EQ(matchFeedback.deathLine, c.deathLine);
    }
}

TEST_F(AgentDownTest, TheLocalPlayersKillsAreHighlightedAndOthersDeathsLeaveItsLineAlone) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& local = SeatAgent();
    Agent& victim = SeatAgent();
    worldData.localPlayer = local.playerNumber;
    victim.parts[kTorso]->lastHitter = &local;
    K(victim, kTorso) = 0.0f;
    victim.Update();
    ASSERT_EQ(matchFeedback.entries.size(), 1u);
    EXPECT_EQ(matchFeedback.entries.back().text, L"Player #1 knocked off Player #2's torso");
    EXPECT_TRUE(matchFeedback.entries.back().own);
    EXPECT_TRUE(matchFeedback.deathLine.empty());
}

TEST(MatchFeedbackTest, AtMostFourEntriesFadeOverTheirLastSecondAndGo) {
    MatchFeedback feed;
    for (int i = 0; i < 6; ++i) {
        feed.ReportDeath(i, -1, DeathCause::kAdrift, kTorso, false, 7);
        feed.Step();
    }
    // The oldest two were pushed out; newest last.
    ASSERT_EQ(feed.entries.size(), 4u);
    EXPECT_EQ(feed.entries.front().text, L"Player #3 was lost in space");
    EXPECT_EQ(feed.entries.back().text, L"Player #6 was lost in space");
    const KillFeedEntry& newest = feed.entries.back();
    EXPECT_EQ(MatchFeedback::Fade(newest), 1.0f);
    while (feed.entries.back().age < MatchFeedback::kEntryFrames - MatchFeedback::kFadeFrames) {
        feed.Step();
    }
    EXPECT_EQ(MatchFeedback::Fade(feed.entries.back()), 1.0f);
    feed.Step();
    EXPECT_LT(MatchFeedback::Fade(feed.entries.back()), 1.0f);
    EXPECT_GT(MatchFeedback::Fade(feed.entries.back()), 0.9f);
    for (int i = 0; i < MatchFeedback::kFadeFrames - 2; ++i) {
        feed.Step();
    }
    ASSERT_EQ(feed.entries.size(), 1u);
    EXPECT_LT(MatchFeedback::Fade(feed.entries.back()), 0.05f);
    feed.Step();
    EXPECT_TRUE(feed.entries.empty());
}

TEST(MatchFeedbackTest, TheHitMarkerShowsForAFixedNumberOfFrames) {
    MatchFeedback feed;
    feed.ReportHit();
    for (int i = 0; i < MatchFeedback::kHitMarkerFrames; ++i) {
        EXPECT_GT(feed.hitMarkerFrames, 0) << i;
        feed.Step();
    }
    EXPECT_EQ(feed.hitMarkerFrames, 0);
}

}  // namespace
