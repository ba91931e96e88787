// The world's part of the dump: match fields, the object lists in order with their bodies and
// owners, the counts, the pickup countdown and the texts the screen shows.
#include <gtest/gtest.h>

#include "agents/Agent.h"
#include "frontend/Hud.h"
#include "match/WorldDump.h"
#include "tests/match/WorldFixture.h"

namespace {

using WorldDumpTest = WorldFixture;

// The fixture has already created the score and clock labels, but they are hidden and empty, so
// the clock text and the hud list must come out empty too. A match state of 2 is how
// MatchState::None is dumped.
TEST_F(WorldDumpTest, NoMatchDumpsEmptyListsAndNoTexts) {
    nlohmann::json dump;
    DumpWorld(dump);
    EXPECT_EQ(dump["matchState"], 2);
    EXPECT_EQ(dump["localPlayer"], -1);
    EXPECT_EQ(dump["agentCount"], 0);
    EXPECT_EQ(dump["scores"], nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(dump["clock"], "");
    EXPECT_EQ(dump["objects"], nlohmann::json::array());
    EXPECT_EQ(dump["networkObjects"], nlohmann::json::array());
    EXPECT_EQ(dump["effects"], 0);
    EXPECT_EQ(dump["timers"], 0);
    EXPECT_EQ(dump["pickupCountdown"], 30);
    EXPECT_EQ(dump["hud"], nlohmann::json::array());
}

TEST_F(WorldDumpTest, MatchDumpsObjectsInOrderWithBodiesOwnersAndTexts) {
    DefineObject("RifleArm");
    DefineEmptyObject("Marker");
    Agent* first = worldData.AddAgent();
    worldData.AddAgent();
    worldData.localPlayer = 0;
    worldData.matchState = MatchState::Deathmatch;
    worldData.scores[1] = -3;
    // The arm has a body and gets an owner, while the marker has neither, so the two entries show
    // both the filled and the null form of those fields.
    const ObjectReference arm = objectManager.SpawnObject(worldData, "RifleArm");
    // These values are exact in binary floating point, so they can be compared for equality with
    // the JSON numbers.
    arm->physics->state.position = Vector3D(1, 2, 3);
    arm->physics->state.velocity = Vector3D(0, -1, 0.5f);
    arm->ownerAgent = first;
    objectManager.SpawnObject(worldData, "Marker");
    // A network object goes into its own list, so the objects list stays at two entries.
    objectManager.SpawnNetworkObject(worldData, "RifleArm");
    AddFadeTimerAt(100, arm);
    // Taken after the last spawn and compared as a count, so the test does not depend on how many
    // bodies agents or definitions add.
    const size_t bodies = physicsEngine.Bodies().size();
    worldData.matchClock.initialize();
    // The clock counts down from five minutes: 5:00 less 61 seconds is 3:59.
    clock_->AdvanceMs(61000);
    // The world step is not run here, so the score and clock labels must be brought up to date by
    // hand before the dump reads the shown texts.
    UpdateScoreLines(worldData);
    worldData.UpdateMatchClock();

    nlohmann::json dump;
    DumpWorld(dump);
    EXPECT_EQ(dump["matchState"], 0);
    EXPECT_EQ(dump["localPlayer"], 0);
    EXPECT_EQ(dump["agentCount"], 2);
    EXPECT_EQ(dump["scores"][1], -3);
    EXPECT_EQ(dump["clock"], "3:59");
    ASSERT_EQ(dump["objects"].size(), 2u);
    const nlohmann::json& rifle = dump["objects"][0];
    EXPECT_EQ(rifle["name"], "RifleArm");
    EXPECT_EQ(rifle["position"], nlohmann::json::array({1.0, 2.0, 3.0}));
    EXPECT_EQ(rifle["velocity"], nlohmann::json::array({0.0, -1.0, 0.5}));
    // The owner is written as a number, here 0 for the first agent seated.
    EXPECT_EQ(rifle["owner"], 0);
    const nlohmann::json& marker = dump["objects"][1];
    EXPECT_EQ(marker["name"], "Marker");
    EXPECT_TRUE(marker["position"].is_null());
    EXPECT_TRUE(marker["owner"].is_null());
    ASSERT_EQ(dump["networkObjects"].size(), 1u);
    EXPECT_EQ(dump["networkObjects"][0]["name"], "RifleArm");
    EXPECT_EQ(dump["timers"], 1);
    EXPECT_EQ(dump["bodies"], bodies);
    EXPECT_EQ(dump["hud"], nlohmann::json::array({"Player #1: 0", "Player #2: -3", "3:59"}));
}

}  // namespace
