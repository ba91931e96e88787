// The world data's start values and labels, seating agents, its shutdown after the graphics
// manager, and the effect step of the world step.
#include <gtest/gtest.h>

#include "agents/Agent.h"
#include "agents/Emitter.h"
#include "tests/match/WorldFixture.h"

namespace {

using WorldDataTest = WorldFixture;

TEST_F(WorldDataTest, StartsWithNoMatchAndHiddenLabelsInTheirPlaces) {
    EXPECT_EQ(worldData.agentCount, 0);
    EXPECT_EQ(worldData.localPlayer, -1);
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_EQ(worldData.pickupCountdown, 30);
    ASSERT_TRUE(worldData.labelsCreated);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(worldData.agents[i], nullptr);
        EXPECT_EQ(worldData.scores[i], 0);
        const ScreenText& label = worldData.playerLabels[i]->second;
        EXPECT_EQ(label.text, L"");
        // A little left of 0.82, so a line in the large score font fits the panel.
        EXPECT_FLOAT_EQ(label.x, 0.805f);
        EXPECT_FLOAT_EQ(label.y, 1.0f - 0.05f * static_cast<float>(i));
        EXPECT_FLOAT_EQ(label.lineHeight, 0.023333333f);
        EXPECT_FLOAT_EQ(label.lineWidth, 0.275f);
        EXPECT_FALSE(label.visible);
        EXPECT_FALSE(label.wrap);
        EXPECT_EQ(label.align, 0x21);
    }
    const ScreenText& clock = worldData.timerLabel->second;
    EXPECT_FLOAT_EQ(clock.x, 0.5f);
    // A line as tall as the clock's font, centred in the tab 5.5 % of the height down: a
    // centred line is laid out one line height (a fraction of the width) below its anchor.
    EXPECT_FLOAT_EQ(clock.lineHeight, 0.05f);
    EXPECT_FLOAT_EQ(clock.y, 0.945f + 0.05f * 800.0f / 600.0f);
    EXPECT_EQ(clock.align, 0x22);
    EXPECT_FALSE(clock.visible);
    // Nine labels: eight score lines and the clock.
    EXPECT_EQ(graphicsManager.texts.size(), 9u);
}

TEST_F(WorldDataTest, AddAgentSeatsUpToEightThenRefuses) {
    for (int i = 0; i < 8; ++i) {
        Agent* agent = worldData.AddAgent();
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(agent->playerNumber, i);
        EXPECT_EQ(worldData.agents[i], agent);
        EXPECT_EQ(worldData.agentCount, i + 1);
    }
    const auto seated = worldData.agents;
    EXPECT_EQ(worldData.AddAgent(), nullptr);
    EXPECT_EQ(worldData.agentCount, 8);
    EXPECT_EQ(worldData.agents, seated);
}

TEST_F(WorldDataTest, CreateLabelsClearsSlotsAndScoresWithoutDeletingAgents) {
    Agent* agent = worldData.AddAgent();
    worldData.scores[0] = 7;
    worldData.agents[0] = nullptr;  // the match end deletes agents before it recreates labels
    worldData.agentCount = 0;
    worldData.CreateLabels();
    EXPECT_EQ(worldData.scores[0], 0);
    EXPECT_EQ(worldData.agents[0], nullptr);
    EXPECT_EQ(graphicsManager.texts.size(), 18u);
    delete agent;
}

TEST_F(WorldDataTest, DestroyAfterTheGraphicsManagerTouchesNoLabel) {
    worldData.stageBounds.resolution = 16;
    worldData.stageBounds.maxVals = Vector3D(250, 250, 250);
    worldData.scores[3] = 4;
    graphicsManager.destroy();
    // The labels' list is gone: under the address checker any use of a label would fault.
    worldData.destroy();
    EXPECT_EQ(worldData.agentCount, 0);
    EXPECT_EQ(worldData.stageBounds.resolution, 0);
    EXPECT_FLOAT_EQ(worldData.stageBounds.maxVals.x, 0.0f);
    EXPECT_FALSE(worldData.labelsCreated);
}

TEST_F(WorldDataTest, FinishedEffectsAreDestroyedAfterTheUpdates) {
    // A one-frame burst of no particles finishes on its first update; a stream never does.
    worldData.effects.push_back(Emitter::CreateBurst(1, 0, 1.0f, 0, 0, L"PointParticle",
                                                     Vector3D(0, 0, 0), Vector3D(0, 1, 0),
                                                     Vector3D(1, 1, 1)));
    worldData.effects.push_back(
        Emitter::CreateStream(60, 15, nullptr, L"PointParticle", nullptr, nullptr));
    ASSERT_NE(worldData.effects.front(), nullptr);
    ASSERT_NE(worldData.effects.back(), nullptr);
    const Emitter* stream = worldData.effects.back().get();
    worldData.WorldStep();
    ASSERT_EQ(worldData.effects.size(), 1u);
    EXPECT_EQ(worldData.effects.front().get(), stream);
    EXPECT_EQ(stream->frames, 59u);
}

TEST_F(WorldDataTest, WorldStepWritesScoresClockAndCountsPickupsDuringAMatch) {
    worldData.AddAgent();
    worldData.AddAgent();
    worldData.localPlayer = 0;
    worldData.matchState = MatchState::Deathmatch;
    worldData.scores[1] = 2;
    worldData.matchClock.initialize();
    clock_->AdvanceMs(1000);
    worldData.WorldStep();
    EXPECT_EQ(LabelText(0), L"Player #1: 0");
    EXPECT_EQ(LabelText(1), L"Player #2: 2");
    EXPECT_TRUE(LabelVisible(1));
    EXPECT_EQ(worldData.timerLabel->second.text, L"4:59");
    EXPECT_TRUE(worldData.timerLabel->second.visible);
    EXPECT_EQ(worldData.pickupCountdown, 29);
}

}  // namespace
