/*
 * Runs the game's start-up, single frames, the frame loop and shutdown against a headless window,
 * and checks the order of the steps they report. The fixture starts a complete game for each test
 * and registers trace_ as the sink for step names. Tests then raise requests in gameFlow or change
 * other global state, run a frame, and compare the trace and the globals with what is expected.
 * Because that state is shared by the whole process, it is reset before and after each test. A
 * virtual clock is active throughout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "core/ErrorLog.h"
#include "core/FrameTrace.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "frontend/MenuDump.h"
#include "frontend/Notice.h"
#include "frontend/PauseMenu.h"
#include "frontend/Screens.h"
#include "game/Game.h"
#include "graphics/GraphicsManager.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "platform/clock/Clock.h"
#include "platform/window/headless_window.h"
#include "tests/core/ScopedDirectory.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace {

// Fails from inside the "drive menu" step, so the exception has to travel out through the frame to
// the loop that runs it.
class ThrowingMenu : public Menu {
  public:
    void Drive() override { throw GameException{"menu failed", "unknown location"}; }
};

class SpineTest : public ::testing::Test {
  protected:
    // user_ is built from dir_.Path(), so dir_ has to be declared before it; members are
    // constructed in declaration order and destroyed in reverse.
    SpineTest() : dir_("spine"), user_(dir_.Path() / "home") {}

    void SetUp() override {
        ResetGlobals();
        // Start-up preloads the shared textures and meshes: work on a copy of the staged data.
        std::filesystem::copy(TAMO_STAGED_DATA, ".", std::filesystem::copy_options::recursive);
        // The configuration is read from home/ only: none beside the data, none from a last run.
        std::filesystem::remove("Assets/Config.txt");
        // remove() returns false for a missing file instead of throwing, so this also works before
        // home/ exists.
        std::filesystem::remove("home/Config.txt");
        std::filesystem::create_directories("home");
        // The clock has to be in place before StartUp, which starts the frame clock as one of its
        // steps.
        platform::SetActiveClock(std::make_unique<platform::VirtualClock>());
        SetFrameTraceSink(&trace_);
        GameOptions options;
        options.headless = true;
        StartUp(options, window_);
        // Drops the start-up steps, so a test that runs one frame can compare the whole trace with
        // that frame's steps.
        trace_.clear();
    }
    void TearDown() override {
        // The sink points at trace_, which dies with the fixture. It is detached first, so neither
        // the reset below nor the next test can write through it.
        SetFrameTraceSink(nullptr);
        ResetGlobals();
        platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
    }

    // Position of the first occurrence of a step in the trace, or -1.
    long IndexOf(const std::string& step) const {
        // Only the first occurrence counts: for a step that runs twice in a frame, or in several
        // frames, later positions are not seen.
        const auto it = std::find(trace_.begin(), trace_.end(), step);
        return it == trace_.end() ? -1 : static_cast<long>(it - trace_.begin());
    }

    ScopedDirectory dir_;
    ScopedUserDirs user_;  // the configuration and the error log go to home/
    platform::HeadlessWindow window_;
    // Step names in the order they ran since the last clear(); the frame code appends to it
    // through the sink.
    std::vector<std::string> trace_;
};

TEST_F(SpineTest, StartUpRunsInItsOrderAndShowsTheLogoScreen) {
    // SetUp has already started a game, so this test goes back to the initial state and starts
    // again with a window of its own. The trace is cleared after the reset, leaving only the steps
    // of the second start.
    ResetGlobals();
    trace_.clear();
    platform::HeadlessWindow window;
    GameOptions options;
    options.headless = true;
    StartUp(options, window);
    const std::vector<std::string> expected = {
        "create window",     "read configuration", "graphics start",  "world data start",
        "sound start",       "physics start",      "network start",   "input start",
        "frame clock start", "analog axes",        "binding targets", "title music",
        "preload",           "logo screen",        "build title menu"};
    EXPECT_EQ(trace_, expected);
    EXPECT_EQ(gameFlow.activeMenu, &screens.logoScreen);
    // Every picture read ahead for the start-up was loaded by it.
    EXPECT_EQ(graphicsManager.UnusedPrefetches(), std::vector<std::string>{});
    EXPECT_TRUE(frameClock.running);
    EXPECT_EQ(window.Desc().title, L"Tamo Framework");
    EXPECT_EQ(window.Desc().className, L"TamoFRAMEWORK");
    EXPECT_EQ(window.Desc().clientWidth, 800);
    EXPECT_EQ(window.Desc().clientHeight, 600);
}

TEST_F(SpineTest, FrameStepsRunInTheirFixedOrder) {
    // "flush removals" is expected twice, before the physics step and again after the timers.
    // "pump message" comes last, so a window message takes effect only once the frame's work is
    // done.
    RunFrame();
    const std::vector<std::string> expected = {
        "poll keyboard",    "poll mouse",  "poll pads",    "key configuration",
        "drive menu",       "network",     "replay",       "messages",
        "flush removals",   "physics",     "timers",       "flush removals",
        "world step",       "render",      "sound update", "pause menu",
        "replay frame end", "pump message"};
    EXPECT_EQ(trace_, expected);
}

TEST_F(SpineTest, ClosingTheActiveMenuHappensRightAfterItsDrive) {
    gameFlow.Request(FlowRequest::CloseMenu);
    RunFrame();
    // The difference of exactly one means no other step lies between the two. Had neither run,
    // this would compare -1 with 0 and fail.
    EXPECT_EQ(IndexOf("close menu"), IndexOf("drive menu") + 1);
    EXPECT_EQ(gameFlow.activeMenu, nullptr);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::CloseMenu));
}

TEST_F(SpineTest, MatchEndsBeforeTheTitleMenuIsShown) {
    // A match runs only after the title menu's close step has taken its scene down.
    CloseTitleScene();
    worldData.matchState = MatchState::Deathmatch;
    // Both requests are pending when the frame starts, and this single frame has to serve and
    // clear both.
    gameFlow.Request(FlowRequest::EndMatch);
    gameFlow.Request(FlowRequest::ShowTitle);
    RunFrame();
    // A step that did not run has index -1, which is below every real position, so the order check
    // after this one would pass without it.
    ASSERT_GE(IndexOf("end match"), 0);
    EXPECT_LT(IndexOf("end match"), IndexOf("show title menu"));
    EXPECT_LT(IndexOf("show title menu"), IndexOf("pump message"));
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
}

TEST_F(SpineTest, EitherLeavingRequestHidesAShownGameOverScreen) {
    for (FlowRequest request : {FlowRequest::HideGameOver, FlowRequest::EndMatch}) {
        // The game is not restarted between the two passes, so the screen has to be set again for
        // the second request.
        gameFlow.screen = Screen::GameOver;
        gameFlow.Request(request);
        RunFrame();
        EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
        EXPECT_FALSE(gameFlow.Requested(request));
    }
}

TEST_F(SpineTest, CloseRequestWithoutAnActiveMenuWaitsForOne) {
    gameFlow.activeMenu = nullptr;
    gameFlow.Request(FlowRequest::CloseMenu);
    RunFrame();
    EXPECT_EQ(IndexOf("close menu"), -1);
    // The request stays pending instead of being dropped, so a menu that becomes active later can
    // still be closed by it.
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::CloseMenu));
}

TEST_F(SpineTest, ShutDownRunsInItsOrder) {
    // The expected list includes taking down the title scene, so the flag says that there is one.
    screens.titleSceneBuilt = true;
    ShutDown();
    const std::vector<std::string> expected = {
        "stop recording",   "profiler report",  "hide title menu",    "tear down title scene",
        "release preloads", "end match",        "save configuration", "managers stop",
        "input release",    "frame clock stop", "collision trees"};
    EXPECT_EQ(trace_, expected);
    EXPECT_FALSE(frameClock.running);
}

TEST_F(SpineTest, EscapeWithoutAMatchDoesNothing) {
    worldData.matchState = MatchState::None;
    EscapeAction();
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
}

TEST_F(SpineTest, EscapeDuringASearchForANetworkGameEndsTheSearch) {
    worldData.matchState = MatchState::None;
    // Puts the networking manager into a search while there is still no match; this is the state
    // that Escape must cancel, without a notice and without asking for the pause menu.
    networkingManager.StartNetworkGame("test_world.xml", 0);
    EscapeAction();
    EXPECT_FALSE(networkingManager.Searching());
    EXPECT_FALSE(networkingManager.JoinRequested());
    EXPECT_EQ(NoticeText(), L"");
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowPause));
}

TEST_F(SpineTest, EscapeDuringAMatchOpensThePauseMenuAtTheEndOfTheFrame) {
    CloseTitleScene();
    gameFlow.activeMenu = nullptr;
    worldData.matchState = MatchState::TeamMatch;
    // Starts the match clock, so the later checks can tell a match that still runs from one that
    // was left.
    worldData.matchClock.initialize();
    EscapeAction();
    // Nothing is left yet, and the menu waits for the end of the frame.
    EXPECT_TRUE(worldData.matchClock.running);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowPause));
    EXPECT_EQ(gameFlow.activeMenu, nullptr);
    RunFrame();
    // The trace is not cleared before the second RunFrame, but IndexOf finds first occurrences, so
    // this speaks of the first frame.
    EXPECT_GT(IndexOf("pause menu"), IndexOf("sound update"));
    EXPECT_EQ(gameFlow.activeMenu, &pauseMenu.menu);
    EXPECT_EQ(DumpMenu()["activeMenu"], "pause");
    EXPECT_EQ(worldData.matchState, MatchState::TeamMatch);
    // Leaving from the menu ends the match and shows the title that frame.
    LeavePausedMatch();
    // Leaving stops the clock at once, while the match state and the active menu change only in
    // the next frame, when the two requests are served.
    EXPECT_FALSE(worldData.matchClock.running);
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::EndMatch));
    RunFrame();
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_FALSE(pauseMenu.open);
}

TEST_F(SpineTest, EscapeWithAScreenOverTheMatchLeavesItToThatScreen) {
    CloseTitleScene();
    worldData.matchState = MatchState::Deathmatch;
    // With another screen active during the match, Escape must neither open the pause menu nor end
    // the match.
    gameFlow.activeMenu = &screens.gameOverScreen;
    EscapeAction();
    RunFrame();
    EXPECT_FALSE(pauseMenu.open);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
}

TEST_F(SpineTest, CloseMidFrameFinishesTheFrameThenQuits) {
    gameFlow.Request(FlowRequest::EndMatch);
    // The message waits in the queue until the frame's last step, so the pending end of the match
    // is handled before the window closes. The loop gets -1 and ends because of the close, after
    // one frame.
    window_.PostMessage(platform::WindowMessage::Close);
    RunFrameLoop(-1);
    EXPECT_TRUE(gameFlow.QuitRequested());
    EXPECT_FALSE(window_.Exists());
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "pump message"), 1);
    EXPECT_LT(IndexOf("end match"), IndexOf("pump message"));
}

TEST_F(SpineTest, FrameLimitEndsAfterExactlyThatManyFrames) {
    RunFrameLoop(3);
    EXPECT_TRUE(gameFlow.QuitRequested());
    // Each frame pumps messages once, so counting that step counts the frames.
    EXPECT_EQ(std::count(trace_.begin(), trace_.end(), "pump message"), 3);
}

TEST_F(SpineTest, ConfigurationDecidesTheModeAndIsRewrittenAtShutdown) {
    // before is the file's text at start-up and after its text once the game has shut down. Any
    // "7" is read as full screen but saved as "1", so the value is normalised on the way.
    struct Case {
        const char* before;
        bool windowedOption;
        bool fullScreen;
        const char* after;
    };
    const Case cases[] = {
        {"0", false, false, "0"},
        {"7", false, true, "1"},
        {"1", true, false, "1"},  // --windowed leaves the file alone
    };
    for (const Case& c : cases) {
        ResetGlobals();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before StartUp reads it.
        std::ofstream("home/Config.txt") << c.before;
        platform::HeadlessWindow window;
        GameOptions options;
        options.headless = true;
        options.windowed = c.windowedOption;
        StartUp(options, window);
        EXPECT_EQ(graphicsManager.FullScreen(), c.fullScreen) << c.before;
        ShutDown();
        EXPECT_EQ(ReadFile("home/Config.txt"), c.after) << c.before;
    }
}

TEST_F(SpineTest, GameExceptionInAFrameIsLoggedAndShutdownStillSaves) {
    ThrowingMenu menu;
    gameFlow.activeMenu = &menu;
    // Sets the mode directly, so the "0" expected in the saved file comes from this value and
    // shows that shutdown still wrote the configuration after the exception.
    GraphicsManagerProbe(graphicsManager).fullScreen = false;
    RunFrameLoop(-1);
    // One log entry is the message, the location and an empty line.
    EXPECT_EQ(ReadFile("home/error_log.txt"), "menu failed\nunknown location\n\n");
    ShutDown();
    EXPECT_EQ(ReadFile("home/Config.txt"), "0");
    EXPECT_FALSE(frameClock.running);
    // menu is a local object, so the global pointer to it is cleared before it goes out of scope
    // and TearDown resets the globals.
    gameFlow.activeMenu = nullptr;
}

}  // namespace
