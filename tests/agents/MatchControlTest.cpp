/*
 * Starts and ends whole matches and checks what each leaves in the global world, physics, graphics
 * and timers. StartMatch seats the local player first and then the bots, and EndMatch empties the
 * same globals so that another match can start. A stage is either named directly or taken from the
 * registry, which has to be loaded before ChooseStage or FirstStage can answer. RequestMatch only
 * stores a request, which StartRequestedMatch then carries out once.
 */
#include <fstream>

#include "core/GameException.h"
#include "core/GameFlow.h"
#include "core/Settings.h"
#include "input/BindingTargets.h"
#include "tests/agents/AgentFixture.h"

namespace {

using MatchControlTest = AgentFixture;

// Seven bots and the local player fill eight seats. Team 0 is red and 1 is blue: seat 0 is blue,
// and bot seat i gets (i - 1) % 2, so seat 3 is red and seat 4 is blue.
TEST_F(MatchControlTest, TeamMatchSeatsTheLocalPlayerBlueAndAlternatesTheBotsFromRed) {
    StartMatch(MatchState::TeamMatch, "test_world.xml", 7);
    ASSERT_EQ(worldData.agentCount, 8);
    EXPECT_EQ(worldData.matchState, MatchState::TeamMatch);
    EXPECT_EQ(worldData.localPlayer, 0);
    const int32_t teams[8] = {1, 0, 1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 8; ++i) {
        const Agent& agent = *worldData.agents[i];
        EXPECT_EQ(agent.playerNumber, i);
        EXPECT_EQ(agent.team, teams[i]) << i;
        EXPECT_EQ(agent.isBot, i != 0) << i;
        // A team match builds its agents with a different torso definition from deathmatch, which
        // uses "Torso".
        EXPECT_EQ(agent.parts[kTorso]->name, "TTorso");
        // Each team is set before the first respawn, which tints the body (in the default,
        // colour-blind safe palette).
        const TeamColours& palette = TeamColoursOf(TeamPalette::Safe);
        const std::array<float, 3> tint = teams[i] == 0 ? palette.redTint : palette.blueTint;
        EXPECT_EQ(agent.parts[kHead]->graphics->second.colour, tint) << i;
    }
    // The agent holds its input source as an untyped pointer, so the address is cast before
    // comparing. Only seat 0 is checked, because the others are bots.
    EXPECT_EQ(worldData.agents[0]->inputSource, static_cast<void*>(&bindingTargets));
    EXPECT_EQ(soundManager.MusicIndex(), kMusicCrappySpaceTechno);
    EXPECT_TRUE(worldData.matchClock.running);
}

// A request for 10 bots is cut to 7, which with the local player makes 8 agents. At the other end,
// 0 bots leaves the local player alone. Without teams each agent's team is -1.
TEST_F(MatchControlTest, NoMoreThanSevenBotsAndDeathmatchHasNoTeams) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 10);
    ASSERT_EQ(worldData.agentCount, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(worldData.agents[i]->team, -1);
        EXPECT_EQ(worldData.agents[i]->parts[kTorso]->name, "Torso");
    }
    EndMatch();
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    EXPECT_EQ(worldData.agentCount, 1);
}

TEST_F(MatchControlTest, EndMatchReleasesEverythingAndIsHarmlessTwice) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 7);
    // A non-zero score and a few world steps give EndMatch something to clear, so the zeros below
    // are not just the starting values.
    worldData.scores[3] = 5;
    for (int frame = 0; frame < 3; ++frame) {
        worldData.WorldStep();
    }
    EndMatch();
    // Round 0 checks the state after the first EndMatch. Round 1 ends the match again and expects
    // exactly the same state, with no label added twice.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        if (round == 1) {
            EndMatch();
        }
        EXPECT_EQ(worldData.matchState, MatchState::None);
        EXPECT_EQ(worldData.agentCount, 0);
        EXPECT_EQ(worldData.localPlayer, -1);
        EXPECT_TRUE(worldData.objects.empty());
        EXPECT_TRUE(worldData.effects.empty());
        EXPECT_TRUE(timerList.timers.empty());
        EXPECT_TRUE(physicsEngine.Bodies().empty());
        EXPECT_TRUE(graphicsManager.objects.empty());
        EXPECT_TRUE(graphicsManager.billboards.empty());
        EXPECT_TRUE(graphicsManager.sprites.empty());
        // Only the recreated labels: eight score lines and the clock.
        EXPECT_EQ(graphicsManager.texts.size(), 9u);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(worldData.agents[i], nullptr);
            EXPECT_EQ(worldData.scores[i], 0);
        }
    }
    // The stage's definitions and points stay for the next load.
    EXPECT_FALSE(worldData.respawnPoints.empty());
    EXPECT_TRUE(objectManager.definitions.count("Torso"));
}

TEST_F(MatchControlTest, ASecondMatchAfterTheEndStartsAfresh) {
    StartMatch(MatchState::TeamMatch, "test_world.xml", 7);
    // The sprite count and the places must be taken while the first match is running, since
    // EndMatch empties the sprites and sets the agent pointers to null.
    const size_t firstSprites = graphicsManager.sprites.size();
    const std::vector<Vector3D> firstPlaces = [] {
        std::vector<Vector3D> places;
        for (int i = 0; i < 8; ++i) {
            places.push_back(worldData.agents[i]->body->state.position);
        }
        return places;
    }();
    EndMatch();
    StartMatch(MatchState::TeamMatch, "test_world.xml", 7);
    ASSERT_EQ(worldData.agentCount, 8);
    for (int i = 0; i < 8; ++i) {
        // Starting places depend only on the stage and the seat order, so the same match started
        // again must put everyone at exactly the same points.
        EXPECT_EQ(worldData.agents[i]->body->state.position, firstPlaces[i]) << i;
        EXPECT_EQ(worldData.agents[i]->team, i == 0 ? 1 : (i - 1) % 2);
    }
    // The display's picture once, and its other records no more often than in the first match.
    EXPECT_EQ(graphicsManager.sprites.size(), firstSprites);
    // Sprites are counted by key because the list can hold the same key twice. A display left over
    // from the first match would show up as a second "HUD" record.
    int pictures = 0;
    for (const auto& [key, sprite] : graphicsManager.sprites) {
        pictures += key == L"HUD" ? 1 : 0;
    }
    EXPECT_EQ(pictures, 1);
}

TEST_F(MatchControlTest, ABadStageRaisesWithTheModeSetAndEndMatchCleansUp) {
    // The mode is set before the stage is loaded, so a failed load leaves TeamMatch in place. The
    // caller has to call EndMatch to get back to None.
    EXPECT_THROW(StartMatch(MatchState::TeamMatch, "no_such_stage.xml", 7), GameException);
    EXPECT_EQ(worldData.matchState, MatchState::TeamMatch);
    EndMatch();
    EndMatch();
    EXPECT_EQ(worldData.matchState, MatchState::None);
    // A normal start after the failed one shows that nothing left behind blocks it: one bot and
    // the local player.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 1);
    EXPECT_EQ(worldData.agentCount, 2);
}

TEST_F(MatchControlTest, StageRegistryChoosesByRandomNumberAndRefusesWhenEmpty) {
    try {
        // The registry has not been loaded yet, so there is nothing to choose from. Both the
        // message and the place are checked, and the place names the menu action and not
        // ChooseStage.
        ChooseStage();
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "There are no stages in the registry");
        EXPECT_STREQ(error.place, "StartSinglePlayerGame");
    }
    EXPECT_THROW(FirstStage(), GameException);
    ASSERT_TRUE(LoadStageRegistry());
    ASSERT_EQ(stageRegistry.Count(), 3);
    EXPECT_EQ(FirstStage(), "test_world.xml");
    // The seed is set twice so that ChooseStage draws the same number as the test. It uses one
    // draw modulo the count: a draw of 8 with 3 stages picks index 2.
    SetRandomState(77);
    const int expected = GameRand() % 3;
    SetRandomState(77);
    EXPECT_EQ(ChooseStage(), stageRegistry.stageNames[static_cast<size_t>(expected)]);
    // A file that cannot be opened gives false and leaves the three loaded names as they were.
    EXPECT_FALSE(LoadStageRegistry("no/such/Placement.txt"));
    EXPECT_EQ(stageRegistry.Count(), 3);
}

TEST_F(MatchControlTest, PlacementFileWithFewerNamesThanItsCountKeepsTheNamesRead) {
    const std::string file = ::testing::TempDir() + "placement_short.txt";
    {
        // The stream closes at the end of this block, so the whole file is on disk before it is
        // read back.
        std::ofstream out(file);
        for (int i = 0; i < 64; ++i) {
            out << "0.5 ";
        }
        // After the 64 numbers comes the count and then the names. The count promises 3 but only 2
        // follow. The load still succeeds, and the list ends at the last name read, with no empty
        // third entry.
        out << "\n3\nring_world.xml lava_world.xml\n";
    }
    ASSERT_TRUE(LoadStageRegistry(file));
    EXPECT_EQ(stageRegistry.stageNames,
              (std::vector<std::string>{"ring_world.xml", "lava_world.xml"}));
}

TEST_F(MatchControlTest, RequestedMatchStartsOnceThroughTheMenuPathOnTheFirstStage) {
    RequestMatch("tm", "", 3);
    StartRequestedMatch();
    EXPECT_EQ(worldData.matchState, MatchState::TeamMatch);
    EXPECT_EQ(worldData.agentCount, 4);
    // The test stage's six respawn points.
    EXPECT_EQ(worldData.respawnPoints.size(), 6u);
    // The first call used up the request, so this one changes nothing and the match keeps its four
    // agents.
    StartRequestedMatch();
    EXPECT_EQ(worldData.agentCount, 4);
    EndMatch();
    // "tm" selects a team match, but "xx" matches no mode, so no match starts and the state stays
    // None.
    RequestMatch("xx", "", 3);
    StartRequestedMatch();
    EXPECT_EQ(worldData.matchState, MatchState::None);
}

TEST_F(MatchControlTest, EightAgentsTakeTheTestStagesSixPointsFarthestFirst) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 7);
    // Each newcomer waits at the origin; once every point holds an agent, every point's nearest
    // agent is at distance 0 and the first point is taken.
    const Vector3D expected[8] = {Vector3D(44, 25.4f, 0),  Vector3D(-22, -23.4f, 38),
                                  Vector3D(44, -13.4f, 0), Vector3D(-22, 15.4f, 38),
                                  Vector3D(0, 24, 0),      Vector3D(0, -24, 0),
                                  Vector3D(0, 24, 0),      Vector3D(0, 24, 0)};
    // The first point is about 50.8 from the origin and the second about 49.8, so they fill in
    // that order. The points 24 above and below the origin are nearer and come last. No world step
    // runs in between, so each agent is still exactly on its point.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(worldData.agents[i]->body->state.position, expected[i]) << i;
    }
}

}  // namespace
