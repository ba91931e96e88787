// ResetGlobals returns every global of core/Globals.h's list to its constructed state, so one
// test's settings never leak into the next.
#include <gtest/gtest.h>

#include "agents/Agent.h"
#include "agents/BotBrain.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/Settings.h"
#include "core/Timers.h"
#include "frontend/SettingsScreen.h"
#include "game/Game.h"
#include "graphics/Renderer.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"

namespace {

// Used for its address: stored in botBrainHooks.create, it makes the hook non-null, so the second
// reset has something to clear.
BotBrain* NoBrain(Agent&) {
    return nullptr;
}
// Fits two hooks, matchCameraHooks.start and settingsChangedHook, since both accept a function
// without arguments.
void NoCamera() {}

// Works in three steps: reset, change each listed global, then reset again and compare. A new
// global needs both a write in the middle and a check at the end, because a check without the
// write passes even if ResetGlobals forgets it.
TEST(Globals, ResetGlobalsPutsBackEveryListedGlobal) {
    ResetGlobals();
    gameFlow.Request(FlowRequest::EndMatch);
    gameFlow.RequestQuit();
    gameFlow.screen = Screen::GameOver;
    messageHandler.Post(Message{});
    worldData.matchState = MatchState::TeamMatch;
    botPlayRules.jumpCone = false;
    strafeInterval = 7;
    // An entry past the first, so resetting just the front of the array would not pass.
    botRecords[3].active = true;
    SetAutopilot(true);
    botBrainHooks.create = NoBrain;
    matchCameraHooks.start = NoCamera;
    matchRequest.pending = true;
    stageRegistry.SetStages({"a.xml"});
    renderStats.frames = 5;
    fullChargeSoundArmed = false;
    settings.fieldOfView = 100;
    settingsStore.writable = false;
    settingsScreen.capturing = 3;
    settingsChangedHook = NoCamera;
    SetBotSkill(5);

    ResetGlobals();

    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_FALSE(gameFlow.QuitRequested());
    EXPECT_EQ(gameFlow.screen, Screen::None);
    EXPECT_TRUE(messageHandler.queue.empty());
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_TRUE(botPlayRules.jumpCone);
    // The start value is 60, not zero; the 7 written above must be gone.
    EXPECT_EQ(strafeInterval, 60u);
    EXPECT_FALSE(botRecords[3].active);
    EXPECT_FALSE(AutopilotOn());
    EXPECT_EQ(botBrainHooks.create, nullptr);
    EXPECT_EQ(matchCameraHooks.start, nullptr);
    EXPECT_FALSE(matchRequest.pending);
    EXPECT_EQ(stageRegistry.Count(), 0);
    EXPECT_EQ(renderStats.frames, 0u);
    EXPECT_TRUE(fullChargeSoundArmed);
    EXPECT_EQ(settings, Settings());
    EXPECT_TRUE(settingsStore.writable);
    // Idle is -1 here, so a reset that merely zeroed the screen would fail.
    EXPECT_EQ(settingsScreen.capturing, -1);
    EXPECT_FALSE(settingsChangedHook);
    EXPECT_EQ(CurrentBotSkill(), kRegularBotSkill);
}

}  // namespace
