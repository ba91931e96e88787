// The command queue applied through the game's own command table: commands reach their agents in
// code order, and malformed ones from the wire are dropped instead of ending the game.
#include <gtest/gtest.h>

#include "agents/Agent.h"
#include "core/MessageHandler.h"
#include "tests/match/WorldFixture.h"

namespace {

class CommandQueueTest : public WorldFixture {
  protected:
    void SetUp() override {
        WorldFixture::SetUp();
        InstallAgentCommandTable();
        first = worldData.AddAgent();
        second = worldData.AddAgent();
        ASSERT_NE(second, nullptr);
        worldData.localPlayer = 0;
    }
    static Message Make(uint8_t player, int32_t code, int16_t a = 0, int16_t b = 0) {
        Message message;
        message.player = player;
        message.code = code;
        message.a = a;
        message.b = b;
        return message;
    }
    Agent* first = nullptr;
    Agent* second = nullptr;
};

TEST_F(CommandQueueTest, CommandsReachTheirAgents) {
    messageHandler.Post(Make(1, 12, 100, -50));
    messageHandler.PostCommand(Command::MoveRight, worldData.localPlayer);
    messageHandler.PostCommand(Command::MoveForward, worldData.localPlayer);
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 3);
    EXPECT_FLOAT_EQ(first->moveInput.x, 1.0f);
    EXPECT_FLOAT_EQ(first->moveInput.y, 1.0f);
    EXPECT_FLOAT_EQ(second->yawInput, -100 * 0.002f);
    EXPECT_FLOAT_EQ(second->pitchRate, -50 * 0.002f);
    EXPECT_FLOAT_EQ(second->moveInput.x, 0.0f);
}

TEST_F(CommandQueueTest, MalformedCommandsAreDroppedNotRaised) {
    // A fire command for arm 3 would raise inside the agent; from the queue it is dropped.
    const Message bad[] = {Make(0, 5, 3),       Make(1, 5, 0), Make(0, 5, -1), Make(2, 1),
                           Make(255, 12, 5, 5), Make(0, 13),   Make(1, 0)};
    for (const Message& message : bad) {
        messageHandler.Post(message);
    }
    int accepted = -1;
    EXPECT_NO_THROW(accepted = messageHandler.ProcessMessages(worldData.agentCount));
    EXPECT_EQ(accepted, 0);
    EXPECT_TRUE(messageHandler.queue.empty());
    EXPECT_FLOAT_EQ(first->moveInput.y, 0.0f);
}

}  // namespace
