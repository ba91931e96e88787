// The match clock's text, its restart while fewer than two agents exist, and the end of a match
// with its outcome for the local player in both modes.
#include <gtest/gtest.h>

#include <vector>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "frontend/Screens.h"
#include "tests/match/WorldFixture.h"

namespace {

// Drives the five-minute match clock with a virtual clock, so that time moves only when a test
// advances it. `MatchTimeText` is checked on timers of its own; the label, the restart with a
// single agent and the game-over screen are checked through `UpdateMatchClock`, which has to run
// after each advance to have an effect. The outcome tests call `LocalPlayerWins` directly on
// seated teams and scores. World, screens and game flow are shared globals, so the table-driven
// tests clear them between rows.
class MatchClockTest : public WorldFixture {
  protected:
    // Seats agents with the given teams and scores; player 0 is the local player.
    void Seat(const std::vector<int>& teams, const std::vector<int>& scores) {
        for (size_t i = 0; i < teams.size(); ++i) {
            Agent* agent = worldData.AddAgent();
            ASSERT_NE(agent, nullptr);
            agent->team = teams[i];
            worldData.scores[i] = scores[i];
        }
        worldData.localPlayer = 0;
    }
    const ScreenText& Clock() const { return worldData.timerLabel->second; }
};

TEST_F(MatchClockTest, ClockTextCountsDownFromFiveMinutes) {
    struct Case {
        uint32_t elapsedMs;
        const wchar_t* text;
    };
    // The text shows 300 minus the whole seconds elapsed, which rounds the time left upwards:
    // after 999 ms it is still 5:00, and after 299500 ms the last half second reads 0:01. At
    // 300000 ms the text turns empty instead of showing 0:00.
    const Case cases[] = {
        {0, L"5:00"},
        {999, L"5:00"},
        {1000, L"4:59"},
        {59000, L"4:01"},
        {60000, L"4:00"},
        {240000, L"1:00"},
        {293000, L"0:07"},
        {299500, L"0:01"},
        // Ten seconds left, and ten past four minutes: the seconds keep both digits.
        {290000, L"0:10"},
        {289999, L"0:11"},
        {291000, L"0:09"},
        {50000, L"4:10"},
        {50999, L"4:10"},
        {300000, L""},
        {307000, L""},  // past the end: empty, never a wrapped number
        {4000000000u, L""},
    };
    for (const Case& c : cases) {
        // A new timer starts at the current virtual time, so the advances of earlier rows do not
        // count.
        GameTimer clock;
        clock.initialize();
        clock_->AdvanceMs(c.elapsedMs);
        EXPECT_EQ(MatchTimeText(clock), c.text) << c.elapsedMs << " ms";
    }
}

TEST_F(MatchClockTest, ClockTextIsRightAcrossTheMillisecondWrap) {
    // Starts 400 ms short of the largest 32-bit value. This replaces the active clock, so the test
    // advances the new one and not the fixture's `clock_`.
    platform::SetActiveClock(std::make_unique<platform::VirtualClock>(0xFFFFFFFFu - 400u, false));
    auto* clock = dynamic_cast<platform::VirtualClock*>(&platform::ActiveClock());
    GameTimer timer;
    timer.initialize();
    clock->AdvanceMs(1000);  // the millisecond clock has wrapped past 0
    // The clock now reads 599, below the start, yet the unsigned difference is still 1000 ms.
    EXPECT_LT(platform::TimeGetTime(), timer.start);
    EXPECT_EQ(MatchTimeText(timer), L"4:59");
    // Brings the total to 300000 ms, the end of the match.
    clock->AdvanceMs(299000);
    EXPECT_EQ(MatchTimeText(timer), L"");
}

TEST_F(MatchClockTest, ClockOffsetAddsToTheElapsedTime) {
    GameTimer timer;
    timer.initialize();
    // The clock has not moved, so the elapsed time is the offset alone: 2500 ms hold two whole
    // seconds, and 300 - 2 = 298 is 4:58.
    timer.offset = 2500;
    EXPECT_EQ(MatchTimeText(timer), L"4:58");
}

TEST_F(MatchClockTest, ClockLabelShowsTheTextInTheClockFont) {
    Seat({-1, -1}, {0, 0});
    worldData.matchState = MatchState::Deathmatch;
    worldData.matchClock.initialize();
    worldData.UpdateMatchClock();
    EXPECT_EQ(Clock().text, L"5:00");
    EXPECT_TRUE(Clock().visible);
    // The 40-pixel clock font, so the text stands at least 20 pixels tall in its tab.
    EXPECT_EQ(Clock().font, graphicsManager.FindFont(L"ClockFont"));
    ASSERT_TRUE(Clock().font);
    EXPECT_EQ(Clock().font->height, 40);
    clock_->AdvanceMs(1000);
    worldData.UpdateMatchClock();
    EXPECT_EQ(Clock().text, L"4:59");
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
}

TEST_F(MatchClockTest, ClockStandsAtFiveMinutesWithASingleAgent) {
    Seat({-1}, {0});
    worldData.matchState = MatchState::Deathmatch;
    worldData.matchClock.initialize();
    // Ten minutes of frames: the clock restarts every frame.
    for (int frame = 0; frame < 36000; ++frame) {
        // 36000 frames of 17 ms make 612 seconds, more than twice the match length, so a clock
        // that was not restarted would have run out.
        clock_->AdvanceMs(17);
        worldData.UpdateMatchClock();
        ASSERT_EQ(Clock().text, L"5:00") << "frame " << frame;
    }
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    // A second agent lets the clock run.
    ASSERT_NE(worldData.AddAgent(), nullptr);
    // The last frame restarted the clock, so just this second counts.
    clock_->AdvanceMs(1000);
    worldData.UpdateMatchClock();
    EXPECT_EQ(Clock().text, L"4:59");
}

TEST_F(MatchClockTest, MatchEndsWhenTimeIsUpAndShowsTheGameOverScreenOnce) {
    Seat({-1, -1}, {1, 0});
    worldData.matchState = MatchState::Deathmatch;
    worldData.matchClock.initialize();
    // One millisecond short of the end: the text still reads 0:01 and the match goes on.
    clock_->AdvanceMs(299999);
    worldData.UpdateMatchClock();
    EXPECT_EQ(Clock().text, L"0:01");
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    clock_->AdvanceMs(1);
    worldData.UpdateMatchClock();
    EXPECT_EQ(Clock().text, L"");
    EXPECT_TRUE(gameFlow.screen == Screen::GameOver);
    EXPECT_EQ(gameFlow.activeMenu, &screens.gameOverScreen);
    // The decision repeats every frame until the screen is left; it stays shown.
    worldData.UpdateMatchClock();
    EXPECT_TRUE(gameFlow.screen == Screen::GameOver);
}

TEST_F(MatchClockTest, TheEndShowsTheLocalPlayersOutcome) {
    // The game-over picture holds the win banner in its top quarter, the loss in the second.
    struct Case {
        const char* name;
        int mode;
        std::vector<int> teams;
        std::vector<int> scores;
        // Top edge of the banner as a fraction of the picture's height.
        float bannerTop;
    };
    // In the team row the local player is red: red has 1 + 2 = 3 against blue's 4, so the loss is
    // shown.
    const Case cases[] = {
        {"dm ahead: won", 0, {-1, -1}, {2, 1}, 0.0f},
        {"dm behind: lost", 0, {-1, -1}, {1, 2}, 0.25f},
        {"tm own team behind: lost", 1, {0, 1, 0}, {1, 4, 2}, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts with no agents and zero scores, since `Seat` overwrites only as many
        // scores as it seats players.
        worldData.DeleteAgents();
        worldData.scores.fill(0);
        Seat(c.teams, c.scores);
        worldData.matchState = static_cast<MatchState>(c.mode);
        worldData.matchClock.initialize();
        clock_->AdvanceMs(300000);
        worldData.UpdateMatchClock();
        ASSERT_TRUE(gameFlow.screen == Screen::GameOver);
        // Must hold before the background is read through its handle.
        ASSERT_TRUE(screens.gameOverScreen.backgroundAdded);
        EXPECT_FLOAT_EQ(screens.gameOverScreen.background->second.texRect[1], c.bannerTop);
        // Leaves the game-over screen again; otherwise the next row would find it already up and
        // pass without its match having ended.
        HideGameOverScreen();
        gameFlow.screen = Screen::Match;
    }
}

TEST_F(MatchClockTest, NoClockWithoutAMatch) {
    worldData.matchState = MatchState::None;
    worldData.matchClock.initialize();
    // 400 seconds is past the match length, yet without a match neither the label nor the
    // game-over screen may appear.
    clock_->AdvanceMs(400000);
    worldData.WorldStep();
    EXPECT_FALSE(Clock().visible);
    EXPECT_EQ(Clock().text, L"");
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
}

TEST_F(MatchClockTest, OutcomeForTheLocalPlayer) {
    struct Case {
        const char* name;
        int mode;
        std::vector<int> teams;
        std::vector<int> scores;
        int local;
        bool wins;
    };
    // The local side wins unless another is strictly ahead, so ties win. Team totals decide in a
    // team match: scores 1, 2, 3, 2 give blue 1 + 3 and red 2 + 2, a win for both, while 1, 3, 2,
    // 1 leave blue at 3 against 4. In the team mates row the local player has 0 points but wins by
    // 6 to 5.
    const Case cases[] = {
        {"dm tie for first is a win", 0, {-1, -1, -1}, {3, 3, 1}, 0, true},
        {"dm tie for first, second of the tie", 0, {-1, -1, -1}, {3, 3, 1}, 1, true},
        {"dm last place loses", 0, {-1, -1, -1}, {3, 3, 1}, 2, false},
        {"dm beaten by one point", 0, {-1, -1}, {4, 5}, 0, false},
        {"dm alone in front", 0, {-1, -1, -1}, {-2, -3, -7}, 0, true},
        {"tm red 4 blue 4, local blue", 1, {1, 0, 1, 0}, {1, 2, 3, 2}, 0, true},
        {"tm red 4 blue 4, local red", 1, {1, 0, 1, 0}, {1, 2, 3, 2}, 1, true},
        {"tm blue behind, local blue", 1, {1, 0, 1, 0}, {1, 3, 2, 1}, 0, false},
        {"tm blue behind, local red", 1, {1, 0, 1, 0}, {1, 3, 2, 1}, 1, true},
        {"tm team mates' scores count", 1, {1, 0, 1}, {0, 5, 6}, 0, true},
        {"no match: a win", 2, {-1, -1}, {0, 9}, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        worldData.DeleteAgents();
        worldData.scores.fill(0);
        Seat(c.teams, c.scores);
        // After `Seat`, which would set it back to 0.
        worldData.localPlayer = c.local;
        worldData.matchState = static_cast<MatchState>(c.mode);
        EXPECT_EQ(worldData.LocalPlayerWins(), c.wins);
    }
}

TEST_F(MatchClockTest, NoSeatedLocalPlayerDoesNotWin) {
    // Equal scores would be a win for any seated player, so the result below comes from the
    // missing seat.
    Seat({-1, -1}, {0, 0});
    worldData.matchState = MatchState::Deathmatch;
    worldData.localPlayer = -1;
    EXPECT_FALSE(worldData.LocalPlayerWins());
    worldData.matchState = MatchState::TeamMatch;
    // An index past the two seated agents counts as no player.
    worldData.localPlayer = 5;
    EXPECT_FALSE(worldData.LocalPlayerWins());
}

}  // namespace
