// The command queue: applied once a frame in code order, stable within a code, bad messages
// dropped before they reach the command table, the queue emptied.
#include <gtest/gtest.h>

#include <vector>

#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "match/WorldData.h"

namespace {

// Posts messages to the global handler and records what `ProcessMessages` hands to the command
// table. The handler drops messages with a bad player or code, sorts the rest by code and offers
// them to the table, whose return value decides whether a message counts as applied. The recorder
// stands in for the game's table, so the tests compare order and contents without moving an agent.
// Messages reach the table only during `ProcessMessages`, and the queue is empty afterwards.
class MessageHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // First, so that the count and the table set below are not lost to the reset.
        ResetGlobals();
        // Four seated players; the table is a recorder, so no agent is needed.
        worldData.agentCount = 4;
        messageHandler.commandTable = [this](const Message& message) {
            applied.push_back(message);
            return true;
        };
    }
    void TearDown() override {
        // No agents stand behind this count, so it returns to 0 before the globals are reset.
        worldData.agentCount = 0;
        ResetGlobals();
    }

    // Leaves `c` at the message's own default.
    static Message Make(uint8_t player, int32_t code, int16_t a = 0, int16_t b = 0) {
        Message message;
        message.player = player;
        message.code = code;
        message.a = a;
        message.b = b;
        return message;
    }
    std::vector<std::pair<int, int>> PlayersAndCodes() const {
        std::vector<std::pair<int, int>> out;
        for (const Message& message : applied) {
            out.emplace_back(message.player, message.code);
        }
        return out;
    }

    // The messages in the order the table received them.
    std::vector<Message> applied;
};

TEST_F(MessageHandlerTest, MoveCommandsApplyBeforeFire) {
    messageHandler.Post(Make(0, 5, 1));  // the fire binding comes first
    messageHandler.Post(Make(0, 1));
    // The result is the number of messages the table accepted.
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 2);
    EXPECT_EQ(PlayersAndCodes(), (std::vector<std::pair<int, int>>{{0, 1}, {0, 5}}));
    // The argument travels with its message through the sort: the fire command was posted first
    // and is now second.
    EXPECT_EQ(applied[1].a, 1);
    EXPECT_TRUE(messageHandler.queue.empty());
}

TEST_F(MessageHandlerTest, CodesApplyInAscendingOrderAndEqualCodesKeepPostingOrder) {
    messageHandler.Post(Make(2, 12, -7, 3));
    messageHandler.Post(Make(3, 1));
    messageHandler.Post(Make(1, 9));
    messageHandler.Post(Make(1, 1));
    messageHandler.Post(Make(0, 7));
    messageHandler.Post(Make(2, 5, 2));
    messageHandler.Post(Make(0, 5, 1));
    messageHandler.Post(Make(3, 4));
    messageHandler.ProcessMessages(worldData.agentCount);
    // Players play no part in the order: for code 1 player 3 precedes player 1, and for code 5
    // player 2 precedes player 0, just as they were posted.
    EXPECT_EQ(PlayersAndCodes(),
              (std::vector<std::pair<int, int>>{
                  {3, 1}, {1, 1}, {3, 4}, {2, 5}, {0, 5}, {0, 7}, {1, 9}, {2, 12}}));
    EXPECT_EQ(applied.back().a, -7);
    EXPECT_EQ(applied.back().b, 3);
}

TEST_F(MessageHandlerTest, EqualCodesKeepPostingOrderInAFullFrame) {
    // Enough messages that an unstable sort would reorder equal codes.
    const int32_t codes[] = {12, 1, 5, 10, 2};
    for (int16_t i = 0; i < 100; ++i) {
        // Argument `a` carries the posting number. Five codes in turn over 100 messages give 20 of
        // each.
        messageHandler.Post(Make(static_cast<uint8_t>(i % 4), codes[i % 5], i));
    }
    messageHandler.ProcessMessages(worldData.agentCount);
    ASSERT_EQ(applied.size(), 100u);
    for (size_t i = 1; i < applied.size(); ++i) {
        ASSERT_LE(applied[i - 1].code, applied[i].code) << i;
        // Within one code the posting numbers must rise, or the sort was not stable.
        if (applied[i - 1].code == applied[i].code) {
            ASSERT_LT(applied[i - 1].a, applied[i].a) << i;
        }
    }
}

TEST_F(MessageHandlerTest, BadPlayersAndCodesNeverReachTheTable) {
    // With four agents, players 0 to 3 and codes 1 to 12 are valid. The rows cover player 4 just
    // past the end, codes 0 and 13 on either side of the range, and a negative code, which a check
    // of the upper bound alone would let through.
    const Message dropped[] = {Make(4, 1),  Make(255, 12), Make(200, 5, 1), Make(0, 0),
                               Make(0, 13), Make(1, 200),  Make(2, -1)};
    for (const Message& message : dropped) {
        messageHandler.Post(message);
    }
    messageHandler.Post(Make(3, 6));  // accepted by the handler; the table does nothing with it
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 1);
    EXPECT_EQ(PlayersAndCodes(), (std::vector<std::pair<int, int>>{{3, 6}}));
    EXPECT_TRUE(messageHandler.queue.empty());
}

TEST_F(MessageHandlerTest, MessagesTheTableRefusesAreDroppedQuietly) {
    messageHandler.commandTable = [this](const Message& message) {
        applied.push_back(message);
        // Accepts code 5 only with an argument of 1 or 2, so of the two messages below the one
        // with 3 is refused and the result is 1.
        return message.code != 5 || message.a == 1 || message.a == 2;
    };
    messageHandler.Post(Make(0, 5, 3));
    messageHandler.Post(Make(0, 5, 2));
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 1);
    EXPECT_TRUE(messageHandler.queue.empty());
}

TEST_F(MessageHandlerTest, PostCommandUsesTheLocalPlayerOr255) {
    // No local player has been set yet, so the message is queued with player 255 and fails the
    // player check later, not here.
    messageHandler.PostCommand(Command::JumpPress, worldData.localPlayer);
    worldData.localPlayer = 2;
    messageHandler.PostCommand(Command::MoveForward, worldData.localPlayer);
    // The entries are indexed below, so the size must be right first.
    ASSERT_EQ(messageHandler.queue.size(), 2u);
    EXPECT_EQ(messageHandler.queue[0].player, 255);
    EXPECT_EQ(messageHandler.queue[0].code, 9);
    EXPECT_EQ(messageHandler.queue[1].player, 2);
    EXPECT_EQ(messageHandler.queue[1].code, 1);
    EXPECT_EQ(messageHandler.queue[1].a, 0);
    EXPECT_EQ(messageHandler.queue[1].b, 0);
    EXPECT_EQ(messageHandler.queue[1].c, 0);
    messageHandler.ProcessMessages(worldData.agentCount);
    // The look of no local player (255) is dropped; player 2's move is applied.
    EXPECT_EQ(PlayersAndCodes(), (std::vector<std::pair<int, int>>{{2, 1}}));
}

TEST_F(MessageHandlerTest, WithoutAnyTableEveryMessageIsDropped) {
    messageHandler.commandTable = nullptr;
    // The game's table is shared by the whole program, so it is kept here and put back at the end.
    // The checks in between are all EXPECTs, which do not leave the test early, so the last line
    // is reached.
    const CommandTable installed = GameCommandTable();
    SetGameCommandTable(nullptr);
    messageHandler.Post(Make(0, 1));
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 0);
    EXPECT_TRUE(messageHandler.queue.empty());
    // The game's table serves every handler without a table of its own.
    int seen = 0;
    // Counts the call and returns true in one expression. The table refers to a local variable, so
    // it must be replaced before the test returns.
    SetGameCommandTable([&seen](const Message&) { return ++seen > 0; });
    messageHandler.Post(Make(1, 2));
    EXPECT_EQ(messageHandler.ProcessMessages(worldData.agentCount), 1);
    EXPECT_EQ(seen, 1);
    SetGameCommandTable(installed);
}

}  // namespace
