// Rules of the agents and the bots that held in the code while no test held them: a torso and
// a head alone keep an agent alive, the local player's own sounds play unplaced at full volume,
// a bot without our rules never trades an arm for a "WimpArm", a follower closes on its leader
// only beyond 20 units and never fires at it, SenseAndArm counts the pick-up counter itself,
// and a bot teams up with a team-mate that has just died.
#include "core/Command.h"
#include "sound/SoundManager.h"
#include "tests/agents/BotFixture.h"

namespace {

using AgentRulesTest = BotFixture;

TEST_F(AgentRulesTest, OnlyTheTorsoAndTheHeadLeftKeepAnAgentAlive) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    for (int slot : {kArm1, kArm2, kLeg1, kLeg2}) {
        agent.DetachPart(slot);
    }
    for (int frame = 0; frame < 5; ++frame) {
        agent.Update();
    }
    EXPECT_FALSE(agent.Down());
    EXPECT_NE(agent.parts[kTorso], nullptr);
    EXPECT_NE(agent.parts[kHead], nullptr);
    EXPECT_GT(agent.framesAlive, 0);
    // Losing the head too leaves the torso alone: that kills.
    agent.DetachPart(kHead);
    agent.Update();
    EXPECT_TRUE(agent.Down());
}

TEST_F(AgentRulesTest, TheLocalPlayersOwnSoundsPlayUnplacedAtFullVolume) {
    LoadStage();
    Agent& local = SeatAgent();
    Agent& other = SeatAgent();
    worldData.localPlayer = local.playerNumber;
    const platform::audio::AudioSystem* system = soundManager.System();
    ASSERT_NE(system, nullptr);
    // Both stand at the same place: only the rule tells their sounds apart.
    other.body->state.position = local.body->state.position;
    const size_t before = system->Plays().size();
    local.PlaySound(kSoundStageDeath);
    other.PlaySound(kSoundStageDeath);
    const auto& plays = system->Plays();
    ASSERT_EQ(plays.size(), before + 2);
    EXPECT_FLOAT_EQ(plays[before].volume, 1.0f);
    EXPECT_LT(plays[before + 1].volume, 1.0f) << "a placed sound plays at the placed level";
}

TEST_F(AgentRulesTest, WithoutOurRulesABotNeverTradesAnArmForAWimpArm) {
    LoadPlanetoids();
    Agent& bot = Seat(false, -1, kEggTop);
    ASSERT_TRUE(Settle());
    bot.SetBot(true);
    for (const auto& [slot, name] : {std::pair{kArm1, "RifleArm"}, std::pair{kArm2, "MGArm"}}) {
        const ObjectReference arm = objectManager.SpawnObject(worldData, name);
        (*arm.element)->physics->state.position = bot.body->state.position + bot.restOffset[slot];
        bot.AttachPart(slot, *arm.element);
    }
    // The dropped arms lie far away; one "WimpArm" lies at its feet.
    for (GameObject* object : worldData.objects) {
        if (object->name == "WimpArm" && object->ownerAgent == nullptr) {
            object->physics->state.position = Vector3D(0, -300, 0);
        }
    }
    const ObjectReference wimp = objectManager.SpawnObject(worldData, "WimpArm");
    (*wimp.element)->physics->state.position =
        bot.parts[kArm1]->physics->state.position + Vector3D(-0.5f, 0, 0);
    bot.brain->pickupCounter = 1000;
    for (int frame = 0; frame < 100; ++frame) {
        bot.brain->SenseAndArm();
    }
    EXPECT_EQ(botRecords[0].pickups, 0);
    EXPECT_EQ(bot.parts[kArm1]->name, "RifleArm");
    EXPECT_EQ(bot.parts[kArm2]->name, "MGArm");
    EXPECT_EQ((*wimp.element)->ownerAgent, nullptr);
}

TEST_F(AgentRulesTest, SenseAndArmStepsThePickupCounterItselfAndTheUpdateOnceMore) {
    LoadPlanetoids();
    Agent& bot = Seat(true, -1, Vector3D(0, -300, 0));  // no arm within reach
    bot.brain->pickupCounter = 7;
    bot.brain->SenseAndArm();
    EXPECT_EQ(bot.brain->pickupCounter, 8u);
    bot.Update();
    EXPECT_EQ(bot.brain->pickupCounter, 10u);
}

// A leader and its follower on the egg; the follower's brain thinks alone.
class FollowerTest : public BotFixture {
  protected:
    void Group(const Vector3D& leaderAt) {
        LoadPlanetoids();
        lead = &Seat(false, 0, leaderAt);
        follower = &Seat(false, 0, kEggTop);
        ASSERT_TRUE(Settle(400));
        ASSERT_NE(Home(*lead), nullptr);
        ASSERT_EQ(Home(*lead), Home(*follower));
        lead->SetBot(true);
        follower->SetBot(true);
        lead->framesAlive = follower->framesAlive = 100;
        lead->brain->state = BotBrain::kLeader;
        follower->brain->state = BotBrain::kFollower;
        follower->brain->leader = lead;
        follower->brain->target = -1;
        follower->brain->awareness.assign(8, 0.0f);
        follower->brain->awareness[0] = 1.0f;
        for (ArmSpec& arm : follower->armSpec) {
            arm.cooldown = 0;
        }
        messageHandler.queue.clear();
    }
    int FireCommands() const {
        int fires = 0;
        for (const Message& m : messageHandler.queue) {
            fires += m.code == CommandCode(Command::Fire) ? 1 : 0;
        }
        return fires;
    }
    Agent* lead = nullptr;
    Agent* follower = nullptr;
};

TEST_F(FollowerTest, AFollowerBeyondTwentyUnitsOfItsLeaderMakesItTheTargetAndNeverFires) {
    // The leader on the far side of the egg.
    Group(Vector3D(0, -30, 0));
    ASSERT_GT(lengthSquared(lead->body->state.position - follower->body->state.position), 400.0f);
    follower->brain->Think();
    EXPECT_EQ(follower->brain->target, lead->playerNumber);
    EXPECT_EQ(FireCommands(), 0) << "a bot chasing its leader never fires at it";
}

TEST_F(FollowerTest, AFollowerWithinTwentyUnitsOfItsLeaderLeavesItsTargetAlone) {
    // Between 10 and 20 units apart: close by the rule's measure of 20.
    Group(kEggTop + Vector3D(14, 0, 0));
    const float apart2 = lengthSquared(lead->body->state.position - follower->body->state.position);
    ASSERT_LE(apart2, 400.0f);
    ASSERT_GT(apart2, 100.0f);
    follower->brain->Think();
    EXPECT_EQ(follower->brain->target, -1);
    EXPECT_EQ(FireCommands(), 0);
}

TEST_F(AgentRulesTest, ABotTeamsUpWithATeamMateThatHasJustDiedButNeverTargetsIt) {
    LoadPlanetoids();
    Agent& a = Seat(true, 0, kEggTop);
    Agent& b = Seat(true, 0, kEggTop + Vector3D(5, 0, 0));
    Agent& foe = Seat(true, 1, kEggTop + Vector3D(-5, 0, 0));
    a.framesAlive = 100;
    b.framesAlive = 0;  // just died
    foe.framesAlive = 0;
    a.brain->state = BotBrain::kFree;
    b.brain->state = BotBrain::kFree;
    a.brain->awareness.assign(8, 0.0f);
    a.brain->awareness[1] = 1.0f;
    a.brain->awareness[2] = 1.0f;
    a.brain->target = -1;
    a.brain->Think();
    EXPECT_EQ(a.brain->state, BotBrain::kLeader);
    EXPECT_EQ(b.brain->state, BotBrain::kFollower);
    EXPECT_EQ(b.brain->leader, &a);
    EXPECT_EQ(a.brain->target, -1) << "the just-died enemy is no target yet";
}

}  // namespace
