// The pause menu over a match: its entries in order, Up and Down around them, the world stopped
// only in a local game, the match clock moved on by the time it stood open, and entries added
// by other screens.
#include "core/GameFlow.h"
#include "frontend/PauseMenu.h"
#include "frontend/SettingsScreen.h"
#include "input/KeyState.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "tests/game/FrontendFixture.h"
#include "tests/support/NetworkingManagerProbe.h"

namespace {

class PauseMenuTest : public StartedGame {
  protected:
    // The base set-up prepares the directory and clock that Start needs, and the match needs a
    // started game. The active menu is cleared last, so the pause menu opens over a bare match.
    void SetUp() override {
        StartedGame::SetUp();
        Start();
        StartMatch(MatchState::Deathmatch, "test_world.xml", 1);
        gameFlow.activeMenu = nullptr;
    }
    // Asking and opening are separate: the menu is built by the frame-end step, so both calls are
    // needed before a test can press keys on it.
    static void Open() {
        RequestPauseMenu();
        UpdatePauseMenuAtFrameEnd();
    }
};

TEST_F(PauseMenuTest, ALocalGameStandsStillWhileOpenAndTheClockSkipsThatTime) {
    // The role decides whether the world stops, so it is set here and not left to whatever the
    // manager holds.
    NetworkingManagerProbe(networkingManager).role = NetworkingManager::kNone;
    worldData.matchClock.initialize();
    const uint32_t start = worldData.matchClock.start;
    Open();
    ASSERT_TRUE(pauseMenu.open);
    EXPECT_EQ(gameFlow.activeMenu, &pauseMenu.menu);
    EXPECT_EQ(gameFlow.screen, Screen::Match) << "an overlay over the match";
    EXPECT_TRUE(WorldPaused());
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "ResumeButton");
    clock_->AdvanceMs(5000);
    ResumeMatch();
    EXPECT_FALSE(WorldPaused());
    EXPECT_EQ(gameFlow.activeMenu, nullptr);
    // Moving the start forward by the 5000 ms spent in the menu keeps the elapsed match time as it
    // was when the menu opened.
    EXPECT_EQ(worldData.matchClock.start, start + 5000);
    UpdatePauseMenuAtFrameEnd();
    EXPECT_TRUE(pauseMenu.menu.buttons.empty()) << "taken down at the end of the frame";
}

TEST_F(PauseMenuTest, ANetworkGameOnlyOverlaysAndItsClockRunsOn) {
    NetworkingManagerProbe(networkingManager).role = NetworkingManager::kHost;
    worldData.matchClock.initialize();
    const uint32_t start = worldData.matchClock.start;
    Open();
    ASSERT_TRUE(pauseMenu.open);
    EXPECT_FALSE(WorldPaused());
    clock_->AdvanceMs(5000);
    ResumeMatch();
    // The start stays put, so the 5000 ms count as played time: a network match goes on behind the
    // menu.
    EXPECT_EQ(worldData.matchClock.start, start);
    NetworkingManagerProbe(networkingManager).role = NetworkingManager::kNone;
}

// The order is Resume, Leave, Settings. The third Down wraps from the last entry to the first, and
// Up from there wraps back to Settings.
TEST_F(PauseMenuTest, UpDownRingTheEntriesAndEscapeOrBackspaceResume) {
    Open();
    Press(dik::kDown);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "LeaveMatchButton");
    Press(dik::kDown);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "SettingsButton");
    Press(dik::kDown);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "ResumeButton");
    Press(dik::kUp);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "SettingsButton");
    for (int key : {dik::kEscape, dik::kBack}) {
        SCOPED_TRACE(key);
        if (!pauseMenu.open) {
            // On the second pass the menu was closed by the first key but its entries still stand;
            // this frame end takes them down before Open builds them again.
            UpdatePauseMenuAtFrameEnd();
            Open();
        }
        ASSERT_TRUE(pauseMenu.open);
        Press(key);
        EXPECT_FALSE(pauseMenu.open);
        EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch)) << "resumed, not left";
    }
}

TEST_F(PauseMenuTest, ReturnOnLeaveMatchEndsTheMatchForTheTitle) {
    Open();
    Press(dik::kDown);
    Press(dik::kReturn);
    EXPECT_FALSE(pauseMenu.open);
    // Press runs no frame end, so both requests are still there to be read; the match clock has
    // already stopped.
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_FALSE(worldData.matchClock.running);
}

TEST_F(PauseMenuTest, AnAddedEntryFollowsTheStandardOnesAndRunsItsAction) {
    int ran = 0;
    // The action refers to the local variable ran, so the entry must not outlive this test; the
    // clear at the end removes it.
    AddPauseEntry({"ExtraButton", L"Extra", [&ran] { ++ran; }});
    Open();
    ASSERT_EQ(pauseMenu.menu.buttons.size(), 4u);
    // Up from Resume wraps to the last entry, which shows that the added one comes after the
    // standard three.
    Press(dik::kUp);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "ExtraButton");
    Press(dik::kReturn);
    EXPECT_EQ(ran, 1);
    pauseMenu.entries.clear();
}

TEST_F(PauseMenuTest, SettingsOpensOverTheStoppedMatchAndEscapeComesBackToTheMenu) {
    NetworkingManagerProbe(networkingManager).role = NetworkingManager::kNone;
    Open();
    // Taken before the settings open. The same label is checked hidden and then visible again, so
    // the menu's texts must survive underneath and not be rebuilt.
    const TextHandle label = pauseMenu.labels.front();
    Press(dik::kUp);
    Press(dik::kReturn);
    EXPECT_EQ(gameFlow.activeMenu, &settingsScreen.menu);
    EXPECT_EQ(gameFlow.screen, Screen::Settings);
    EXPECT_TRUE(WorldPaused()) << "the world stays stopped under the settings";
    EXPECT_FALSE(label->second.visible);
    Press(dik::kEscape);
    EXPECT_EQ(gameFlow.activeMenu, &pauseMenu.menu);
    EXPECT_EQ(gameFlow.screen, Screen::Match);
    EXPECT_EQ(pauseMenu.menu.CurrentName(), "SettingsButton");
    // The label is checked after this step, once the frame in which the settings closed has ended.
    UpdatePauseMenuAtFrameEnd();
    EXPECT_TRUE(label->second.visible);
}

TEST_F(PauseMenuTest, AMatchEndWithTheSettingsOpenTakesTheSettingsDownToo) {
    Open();
    Press(dik::kUp);
    Press(dik::kReturn);
    ASSERT_TRUE(settingsScreen.built);
    // Called directly, with the settings still open over the pause menu. The active menu must not
    // be left on the settings once they are taken down, or the next drive would run a screen that
    // is no longer built.
    ForgetPauseMenu();
    EXPECT_FALSE(settingsScreen.built);
    EXPECT_NE(gameFlow.activeMenu, &settingsScreen.menu);
}

}  // namespace
