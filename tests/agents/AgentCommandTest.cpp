/*
 * Drives seated agents through their commands and checks the state each one leaves behind.
 * Commands arrive either as queued messages, which ProcessMessages hands out by player number, or
 * by direct calls on the agent. Move and look commands only store input on the agent; the next
 * Update turns that input into walking, heading and pitch, so the order is command first, Update
 * second. No physics step runs here, so the jump tests set ground contact by hand. Agents, message
 * queue, sound counts and the full-charge sound flag are globals that the fixture puts back
 * between tests.
 */
#include <cmath>

#include "tests/agents/AgentFixture.h"

namespace {

using AgentCommandTest = AgentFixture;

// Only queues the command: no agent changes until ProcessMessages runs, so several posts can be
// handled in one pass.
void Post(uint8_t player, int32_t code, int16_t a = 0, int16_t b = 0) {
    Message message;
    message.player = player;
    message.code = code;
    message.a = a;
    message.b = b;
    messageHandler.Post(message);
}

TEST_F(AgentCommandTest, MoveCommandsAddUnitStepsAlongTheirAxes) {
    LoadStage();
    Agent& agent = SeatAgent();
    struct Case {
        int32_t code;
        Vector3D step;
    };
    for (const Case& c : {Case{1, Vector3D(0, 1, 0)}, Case{2, Vector3D(0, -1, 0)},
                          Case{3, Vector3D(-1, 0, 0)}, Case{4, Vector3D(1, 0, 0)}}) {
        SCOPED_TRACE(c.code);
        // Starting from a non-zero input shows that a move adds to what is there instead of
        // replacing it. Two posts of code 1 turn (0.5, 0.5, 0.5) into (0.5, 2.5, 0.5).
        agent.moveInput = Vector3D(0.5f, 0.5f, 0.5f);
        Post(0, c.code);
        Post(0, c.code);
        messageHandler.ProcessMessages(worldData.agentCount);
        EXPECT_EQ(agent.moveInput, Vector3D(0.5f, 0.5f, 0.5f) + c.step * 2.0f);
    }
}

TEST_F(AgentCommandTest, LookTurnsByMinusAAndPitchesByBTimesTwoThousandths) {
    LoadStage();
    Agent& agent = SeatAgent();
    // Yaw is -100 × 0.002 = -0.2 and pitch rate is -50 × 0.002 = -0.1.
    Post(0, 12, 100, -50);
    messageHandler.ProcessMessages(worldData.agentCount);
    EXPECT_FLOAT_EQ(agent.yawInput, -0.2f);
    EXPECT_FLOAT_EQ(agent.pitchRate, -0.1f);
    // The extreme 16-bit deltas keep their signs.
    Post(0, 12, -32768, 32767);
    // The first look's values are still stored here, so the exact results below also show that a
    // look replaces the earlier input and does not add to it. Negating -32768 does not fit in 16
    // bits, so the sign holds only if the arithmetic is done in a wider type.
    messageHandler.ProcessMessages(worldData.agentCount);
    EXPECT_FLOAT_EQ(agent.yawInput, 65.536f);
    EXPECT_FLOAT_EQ(agent.pitchRate, 65.534f);
}

TEST_F(AgentCommandTest, BadPlayersCodesAndArmNumbersAreDroppedWithoutRaising) {
    LoadStage();
    Agent& agent = SeatAgent();
    // The second agent makes the count 2, so player 2 is the first number out of range and slot 1
    // is there to be emptied later.
    SeatAgent();
    const Vector3D before = agent.moveInput;
    // A player equal to the agent count, the no-player byte, codes outside 1 to 12, fire with
    // arm numbers other than 1 and 2, and the two codes that do nothing.
    Post(2, 1);
    Post(255, 1);
    for (int32_t code : {0, 13, 200, -1}) {
        Post(0, code);
    }
    Post(0, 5, 0);
    Post(0, 5, 3);
    Post(0, 5, -1);
    // The result is 0 although seven messages were waiting: refused commands are not counted.
    EXPECT_NO_THROW(EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 0));
    EXPECT_EQ(agent.moveInput, before);
    // A fire command that got through would show up as an object named Bullet.
    for (const GameObject* object : worldData.objects) {
        EXPECT_NE(object->name, "Bullet");
    }
    EXPECT_TRUE(messageHandler.queue.empty());
    // An empty agent slot below the count is dropped too.
    Agent* second = worldData.agents[1];
    worldData.agents[1] = nullptr;
    EXPECT_FALSE(ApplyAgentCommand(1, 1, 0, 0));
    // The slot gets its agent back before TearDown ends the match.
    worldData.agents[1] = second;
    // Codes 6 and 8 are accepted and change nothing.
    EXPECT_TRUE(ApplyAgentCommand(0, 6, 0, 0));
    EXPECT_TRUE(ApplyAgentCommand(0, 8, 0, 0));
    EXPECT_EQ(agent.moveInput, before);
}

TEST_F(AgentCommandTest, HumanPitchKeepsItsRateBotPitchStopsAfterOneFrame) {
    LoadStage();
    Agent& human = SeatAgent();
    Agent& bot = SeatAgent();
    bot.SetBot(true);
    for (Agent* agent : {&human, &bot}) {
        // Both get a pitch rate of 10 × 0.002 = 0.02 per frame. The human's rate stays until
        // another look changes it, giving 0.04 after two updates, while the bot's is zeroed by its
        // first Update.
        agent->ApplyCommand(12, 0, 10);
    }
    human.Update();
    bot.Update();
    EXPECT_FLOAT_EQ(human.pitch, 0.02f);
    EXPECT_FLOAT_EQ(bot.pitch, 0.02f);
    EXPECT_FLOAT_EQ(bot.pitchRate, 0.0f);
    human.Update();
    bot.Update();
    EXPECT_FLOAT_EQ(human.pitch, 0.04f);
    EXPECT_FLOAT_EQ(bot.pitch, 0.02f);
}

TEST_F(AgentCommandTest, PitchStopsExactlyAtPlusAndMinusHalfPi) {
    LoadStage();
    Agent& agent = SeatAgent();
    const float halfPi = static_cast<float>(M_PI / 2.0);
    // 1.5 + 0.3 would be 1.8, past the limit of about 1.571. The rate is still 0.3 on the second
    // Update, so the limit has to hold against continued pushing.
    agent.pitch = 1.5f;
    agent.pitchRate = 0.3f;
    agent.Update();
    EXPECT_EQ(agent.pitch, halfPi);
    agent.Update();
    EXPECT_EQ(agent.pitch, halfPi);
    // From the upper limit this step would reach about -2.43, so one frame crosses the whole range
    // and is stopped at the lower limit.
    agent.pitchRate = -4.0f;
    agent.Update();
    EXPECT_EQ(agent.pitch, -halfPi);
}

TEST_F(AgentCommandTest, TurnIsAppliedToTheHeadingOnceAndCleared) {
    LoadStage();
    Agent& agent = SeatAgent();
    // The turn is 250 × 0.002 = 0.5. Update clears yawInput after using it; otherwise the second
    // Update would turn the agent again, to 1.0.
    agent.ApplyCommand(12, -250, 0);
    agent.Update();
    EXPECT_FLOAT_EQ(agent.Walker().yaw, 0.5f);
    EXPECT_EQ(agent.yawInput, 0.0f);
    agent.Update();
    EXPECT_FLOAT_EQ(agent.Walker().yaw, 0.5f);
}

TEST_F(AgentCommandTest, CountersAdvanceOncePerUpdate) {
    LoadStage();
    Agent& agent = SeatAgent();
    agent.framesSinceShot = 7;
    agent.framesAlive = 3;
    agent.Update();
    agent.Update();
    EXPECT_EQ(agent.framesSinceShot, 9);
    EXPECT_EQ(agent.framesAlive, 5);
}

TEST_F(AgentCommandTest, OtherAgentsAreHeardFromTheLocalPlayersBodyTheLocalOneEverywhere) {
    LoadStage();
    Agent& local = SeatAgent();
    Agent& other = SeatAgent();
    worldData.localPlayer = 0;
    local.body->state.position = Vector3D(0, 0, 0);
    // Beyond 27 units an effect is too faint to be played.
    other.body->state.position = Vector3D(0, 0, 100);
    // Play counts only grow, so each step is compared with this starting count.
    const int before = Plays(kSoundStageDeath);
    other.PlaySound(kSoundStageDeath);
    EXPECT_EQ(Plays(kSoundStageDeath), before);
    other.body->state.position = Vector3D(0, 0, 5);
    other.PlaySound(kSoundStageDeath);
    EXPECT_EQ(Plays(kSoundStageDeath), before + 1);
    // The local player's own sounds have no position.
    local.body->state.position = Vector3D(0, 0, 500);
    local.PlaySound(kSoundStageDeath);
    EXPECT_EQ(Plays(kSoundStageDeath), before + 2);
    // With no local player every sound is unplaced.
    worldData.localPlayer = -1;
    // The same distance that was silent above is now heard, because there is no listener to
    // measure from.
    other.body->state.position = Vector3D(0, 0, 100);
    other.PlaySound(kSoundStageDeath);
    EXPECT_EQ(Plays(kSoundStageDeath), before + 3);
}

TEST_F(AgentCommandTest, WalkSpeedIsFivePerLegLeft) {
    LoadStage();
    Agent& agent = SeatAgent();
    // Update moves moveInput into the walker's walkInput and clears it, so a move lasts one frame
    // unless it is sent again. Speed is worked out anew on each Update: 2 legs × 5 = 10, then 5,
    // then 0.
    agent.ApplyCommand(1, 0, 0);
    agent.Update();
    EXPECT_EQ(agent.Walker().walkSpeed, 10.0f);
    EXPECT_EQ(agent.Walker().walkInput, Vector3D(0, 1, 0));
    EXPECT_EQ(agent.moveInput, Vector3D::ZERO);
    agent.DetachPart(kLeg1);
    agent.Update();
    EXPECT_EQ(agent.Walker().walkSpeed, 5.0f);
    agent.DetachPart(kLeg2);
    agent.Update();
    EXPECT_EQ(agent.Walker().walkSpeed, 0.0f);
}

class AgentJumpTest : public AgentFixture {
  protected:
    // Loads the stage, so call it once per test and seat further agents with SeatAgent, setting
    // their ground contact separately.
    Agent& Grounded() {
        LoadStage();
        Agent& agent = SeatAgent();
        agent.Walker().onGround = true;
        return agent;
    }
};

TEST_F(AgentJumpTest, PressStartsTheChargeAtThreeTenthsOnlyOnTheGround) {
    Agent& agent = Grounded();
    agent.stridePhase = 0.4f;
    agent.Walker().onGround = false;
    agent.ApplyCommand(9, 0, 0);
    EXPECT_EQ(agent.jumpCharge, 0.0f);
    EXPECT_EQ(agent.stridePhase, 0.4f);
    agent.Walker().onGround = true;
    agent.ApplyCommand(9, 0, 0);
    EXPECT_EQ(agent.jumpCharge, 0.3f);
    EXPECT_EQ(agent.stridePhase, 0.0f);
}

TEST_F(AgentJumpTest, HoldInTheAirNeitherChargesNorMarksAFullCharge) {
    Agent& agent = Grounded();
    agent.Walker().onGround = false;
    const int before = Plays(kSoundSelect);
    // With the charge already full, only the missing ground contact keeps this hold from marking
    // the agent charged and playing the sound.
    agent.jumpCharge = 1.0f;
    agent.JumpHold();
    EXPECT_FALSE(agent.jumpCharged);
    EXPECT_EQ(Plays(kSoundSelect), before);
    EXPECT_TRUE(fullChargeSoundArmed);
    agent.jumpCharge = 0.5f;
    agent.JumpHold();
    EXPECT_EQ(agent.jumpCharge, 0.5f);
}

TEST_F(AgentJumpTest, SixtyThreeHoldsFillTheChargeAndTheNextOneMarksItCharged) {
    Agent& agent = Grounded();
    agent.JumpPress();
    // A hold adds 0.7 / 63, about 0.0111, to the 0.3 set by the press: 62 holds give about 0.989
    // and the 63rd reaches 1. The mark is set only by a hold that finds the charge already full,
    // so it takes 64 holds in all.
    for (int i = 0; i < 62; ++i) {
        agent.JumpHold();
    }
    EXPECT_LT(agent.jumpCharge, 1.0f);
    agent.JumpHold();
    EXPECT_GE(agent.jumpCharge, 1.0f);
    EXPECT_NEAR(agent.jumpCharge, 1.0f, 1e-5f);
    EXPECT_FALSE(agent.jumpCharged);
    agent.JumpHold();
    EXPECT_TRUE(agent.jumpCharged);
    // The charge stops growing once full.
    const float full = agent.jumpCharge;
    agent.JumpHold();
    EXPECT_EQ(agent.jumpCharge, full);
}

TEST_F(AgentJumpTest, ReleaseSpeedIsThirtyTimesAFullChargeAndTwentyTimesAPartialOne) {
    Agent& agent = Grounded();
    agent.JumpPress();
    for (int i = 0; i < 64; ++i) {
        agent.JumpHold();
    }
    // The parts are moved off their rest offsets so that the release can be seen putting them
    // back.
    agent.partOffset[kHead] = Vector3D(0, 1, 0);
    agent.partOffset[kArm1] = Vector3D(-1, -1, 0);
    const int jumps = Plays(kSoundSpaceJump);
    agent.JumpRelease();
    EXPECT_NEAR(agent.Walker().jumpSpeed, 30.0f, 1e-4f);
    EXPECT_EQ(agent.jumpCharge, 0.0f);
    EXPECT_FALSE(agent.jumpCharged);
    EXPECT_EQ(agent.partOffset[kHead], kRestOffsets[kHead]);
    EXPECT_EQ(agent.partOffset[kArm1], kRestOffsets[kArm1]);
    EXPECT_EQ(Plays(kSoundSpaceJump), jumps + 1);

    // Cleared so that the speed checked next can only come from the second release. 18 holds bring
    // the charge to 0.3 + 0.2 = 0.5, giving a speed of 10.
    agent.Walker().jumpSpeed = 0.0f;
    agent.JumpPress();
    for (int i = 0; i < 18; ++i) {
        agent.JumpHold();
    }
    agent.JumpRelease();
    EXPECT_NEAR(agent.Walker().jumpSpeed, 0.5f * 20.0f, 1e-4f);

    // In the air a release does nothing.
    agent.Walker().jumpSpeed = 0.0f;
    agent.JumpPress();
    agent.Walker().onGround = false;
    agent.JumpRelease();
    EXPECT_EQ(agent.Walker().jumpSpeed, 0.0f);
    EXPECT_EQ(agent.jumpCharge, 0.3f);
}

// The armed flag is one global shared by all agents: the first full charge uses it up, so the
// second agent fills in silence. The first agent's release arms it again, and the second, still
// full, sounds on its next hold.
TEST_F(AgentJumpTest, FullChargeSoundPlaysOnceForTwoAgentsUntilAReleaseRearmsIt) {
    Agent& first = Grounded();
    Agent& second = SeatAgent();
    second.Walker().onGround = true;
    const int before = Plays(kSoundSelect);
    for (Agent* agent : {&first, &second}) {
        agent->JumpPress();
        for (int i = 0; i < 70; ++i) {
            agent->JumpHold();
        }
        EXPECT_TRUE(agent->jumpCharged);
    }
    EXPECT_EQ(Plays(kSoundSelect), before + 1);
    first.JumpRelease();
    second.JumpHold();
    EXPECT_EQ(Plays(kSoundSelect), before + 2);
}

TEST_F(AgentJumpTest, AFullyChargedAgentCrouchesAndDoesNotWalk) {
    Agent& agent = Grounded();
    agent.JumpPress();
    for (int i = 0; i < 64; ++i) {
        agent.JumpHold();
    }
    agent.Walker().walkInput = Vector3D::ZERO;
    // Update still uses up the move input of a fully charged agent, but passes none of it on to
    // the walker.
    agent.ApplyCommand(1, 0, 0);
    agent.Update();
    EXPECT_EQ(agent.Walker().walkInput, Vector3D::ZERO);
    EXPECT_EQ(agent.moveInput, Vector3D::ZERO);
    // Crouched by the whole charge.
    EXPECT_NEAR(agent.partOffset[kHead].y, kRestOffsets[kHead].y - agent.jumpCharge, 1e-5f);
}

}  // namespace
