// The heads-up display: the score lines of both modes with their fonts and team colours, the
// picture sprite, and the colours reaching the drawn text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agents/Agent.h"
#include "core/Settings.h"
#include "frontend/Hud.h"
#include "frontend/HudContrast.h"
#include "platform/gfx/null_device.h"
#include "tests/match/WorldFixture.h"

namespace {

// Seats agents in a fresh world, picks a match mode and checks what the display makes of it. Most
// tests go the same way: seat the players, set `matchState`, run `UpdateScoreLines`, then read the
// eight player labels for text, colour, font and visibility. The labels show a change to the mode
// or the palette only after another update, so that order matters. Two tests look further along,
// at the sprite `SetUpHud` builds and at the text calls the null device records during a render.
// The last one needs no world and compares the palettes by contrast alone.
class HudTest : public WorldFixture {
  protected:
    // Entry i of both lists belongs to agent i, so call this on a world without agents and give
    // `scores` at least as many entries as `teams`. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    void Seat(const std::vector<int>& teams, const std::vector<int>& scores) {
        for (size_t i = 0; i < teams.size(); ++i) {
            Agent* agent = worldData.AddAgent();
            ASSERT_NE(agent, nullptr);
            agent->team = teams[i];
            worldData.scores[i] = scores[i];
        }
        worldData.localPlayer = 0;
    }
    // Returns a reference into the label, so each call sees the latest update.
    static const ScreenText& Label(int i) { return worldData.playerLabels[i]->second; }
    static std::array<uint8_t, 3> Rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b}; }
};

TEST_F(HudTest, DeathmatchLinesNameEachPlayerWithItsScore) {
    Seat({-1, -1, -1}, {2, -1, 0});
    worldData.matchState = MatchState::Deathmatch;
    UpdateScoreLines(worldData);
    EXPECT_EQ(LabelText(0), L"Player #1: 2");
    EXPECT_EQ(LabelText(1), L"Player #2: -1");
    EXPECT_EQ(LabelText(2), L"Player #3: 0");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(LabelVisible(i));
        EXPECT_EQ(Label(i).colour, Rgb(255, 255, 255));
    }
    // Labels beyond the seated players must stay hidden.
    for (int i = 3; i < 8; ++i) {
        EXPECT_FALSE(LabelVisible(i)) << i;
    }
}

TEST_F(HudTest, LocalPlayerLineUsesTheLargerFont) {
    Seat({-1, -1, -1}, {0, 0, 0});
    // Comes after `Seat`, which sets the local player back to 0.
    worldData.localPlayer = 1;
    worldData.matchState = MatchState::Deathmatch;
    UpdateScoreLines(worldData);
    const FontHandle small = graphicsManager.FindFont(L"ScoreFont");
    const FontHandle large = graphicsManager.FindFont(L"ScoreFont2");
    // The heights below are read through these handles, so a missing font must end the test here.
    ASSERT_TRUE(small);
    ASSERT_TRUE(large);
    // Large enough to read at 800 x 600: 24 and 26 pixels.
    EXPECT_EQ(large->height, 26);
    EXPECT_EQ(small->height, 24);
    EXPECT_EQ(Label(0).font, small);
    EXPECT_EQ(Label(1).font, large);
    EXPECT_EQ(Label(2).font, small);
}

TEST_F(HudTest, TeamMatchPutsRedFromLabelZeroAndBlueFromLabelFour) {
    // Team 0 is red and team 1 blue. Players 0 and 2 take labels 0 and 1, players 1 and 3 take
    // labels 4 and 5; the numbers in the text count within the team.
    Seat({0, 1, 0, 1}, {3, -2, 0, 12});
    worldData.matchState = MatchState::TeamMatch;
    UpdateScoreLines(worldData);
    // The second space after a red colon makes up for the shorter word: "RED #1:  " and "BLUE #1:
    // " are both nine characters, so the scores start in the same column.
    EXPECT_EQ(LabelText(0), L"RED #1:  3");   // player 0
    EXPECT_EQ(LabelText(1), L"RED #2:  0");   // player 2
    EXPECT_EQ(LabelText(4), L"BLUE #1: -2");  // player 1
    EXPECT_EQ(LabelText(5), L"BLUE #2: 12");  // player 3
    // The default palette is orange against sky blue, lightened where needed until it reads at
    // 4.5:1 on the panel's glass at its brightest (over a white planetoid): red stays warm, blue
    // blue.
    const TeamColours& palette = TeamColoursOf(TeamPalette::Safe);
    for (int i : {0, 1}) {
        EXPECT_TRUE(LabelVisible(i));
        EXPECT_EQ(Label(i).colour, ReadableOn(palette.redText, kPanelWorstBackground));
        EXPECT_GE(ContrastRatio(Label(i).colour, kPanelWorstBackground), 4.5);
        // Channel 0 is red and channel 2 blue: lightening a colour for contrast must not cost it
        // its hue.
        EXPECT_GT(Label(i).colour[0], Label(i).colour[2]);
    }
    for (int i : {4, 5}) {
        EXPECT_TRUE(LabelVisible(i));
        EXPECT_EQ(Label(i).colour, ReadableOn(palette.blueText, kPanelWorstBackground));
        EXPECT_GE(ContrastRatio(Label(i).colour, kPanelWorstBackground), 4.5);
        EXPECT_GT(Label(i).colour[2], Label(i).colour[0]);
    }
    // The classic palette keeps red against blue.
    settings.teamPalette = TeamPalette::Classic;
    UpdateScoreLines(worldData);
    const TeamColours& classic = TeamColoursOf(TeamPalette::Classic);
    EXPECT_EQ(Label(0).colour, ReadableOn(classic.redText, kPanelWorstBackground));
    EXPECT_EQ(Label(4).colour, ReadableOn(classic.blueText, kPanelWorstBackground));
    // Puts the global setting back. The labels are not updated again, so they still hold the
    // classic colours; the checks below look only at visibility and font.
    settings.teamPalette = TeamPalette::Safe;
    for (int i : {2, 3, 6, 7}) {
        EXPECT_FALSE(LabelVisible(i)) << i;
    }
    // Label 0 holds player 0, the local player, hence the larger font; label 4 holds player 1.
    EXPECT_EQ(Label(0).font, graphicsManager.FindFont(L"ScoreFont2"));
    EXPECT_EQ(Label(4).font, graphicsManager.FindFont(L"ScoreFont"));
}

TEST_F(HudTest, TeamMatchFourAgainstFourFillsEveryLabel) {
    // The menu's team match: player 0 and bots 2, 4, 6 blue; bots 1, 3, 5, 7 red.
    Seat({1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 2, 3, 4, 5, 6, 7});
    worldData.matchState = MatchState::TeamMatch;
    UpdateScoreLines(worldData);
    // Each player's score equals its index, so the text also tells who landed on which label: "RED
    // #3:  5" is player 5, the third red one.
    const std::vector<std::wstring> expected = {L"RED #1:  1", L"RED #2:  3", L"RED #3:  5",
                                                L"RED #4:  7", L"BLUE #1: 0", L"BLUE #2: 2",
                                                L"BLUE #3: 4", L"BLUE #4: 6"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(LabelText(i), expected[i]) << i;
        EXPECT_TRUE(LabelVisible(i));
    }
}

TEST_F(HudTest, NoLineWithoutAMatchAndLinesHideAgainAfterOne) {
    Seat({-1, -1}, {1, 1});
    worldData.matchState = MatchState::Deathmatch;
    UpdateScoreLines(worldData);
    // The lines must have been up first, or finding them hidden below would prove nothing.
    ASSERT_TRUE(LabelVisible(0));
    worldData.matchState = MatchState::None;
    UpdateScoreLines(worldData);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(LabelVisible(i)) << i;
    }
}

TEST_F(HudTest, ScoresShowAtMostFiveCharacters) {
    // Scores are clamped to -9999 through 99999. The minus sign takes one of the five places, so
    // the negative side has one digit fewer: 123456 becomes 99999 and -10000 becomes -9999.
    EXPECT_EQ(ScoreText(0), L"0");
    EXPECT_EQ(ScoreText(-9999), L"-9999");
    EXPECT_EQ(ScoreText(99999), L"99999");
    EXPECT_EQ(ScoreText(123456), L"99999");
    EXPECT_EQ(ScoreText(-10000), L"-9999");
    // The lowest 32-bit value has no positive counterpart, so code that negated it before clamping
    // would overflow.
    EXPECT_EQ(ScoreText(INT32_MIN), L"-9999");
}

TEST_F(HudTest, HudPictureCoversTheScreenTinted) {
    SetUpHud();
    const TextureHandle picture = graphicsManager.FindTexture(L"HUDPicture");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->file, L"Assets/HUDEmbossed.dds");
    // Sprites are kept as pairs of name and sprite, so this one is found by its name.
    const auto hud = std::find_if(graphicsManager.sprites.begin(), graphicsManager.sprites.end(),
                                  [](const auto& entry) { return entry.first == L"HUD"; });
    ASSERT_NE(hud, graphicsManager.sprites.end());
    const ScreenSprite& sprite = hud->second;
    EXPECT_EQ(sprite.texture, picture);
    EXPECT_FLOAT_EQ(sprite.height, 1.0f);
    // The height is fixed at 1 and the width is the screen's aspect ratio, so sizes here count in
    // screen heights.
    EXPECT_FLOAT_EQ(sprite.width, graphicsManager.screenWidth / graphicsManager.screenHeight);
    EXPECT_FLOAT_EQ(sprite.position[0], 0.0f);
    EXPECT_FLOAT_EQ(sprite.position[1], 0.0f);
    EXPECT_EQ(sprite.anchor, 0x41);
    EXPECT_FLOAT_EQ(sprite.colour[0], 0.1f);
    EXPECT_FLOAT_EQ(sprite.colour[1], 0.7f);
    EXPECT_FLOAT_EQ(sprite.colour[2], 0.8f);
    EXPECT_TRUE(sprite.visible);
    EXPECT_EQ(sprite.texRect, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_FLOAT_EQ(sprite.angle, 0.0f);
}

TEST_F(HudTest, TextIsDrawnInItsLabelColour) {
    Seat({0, 1}, {1, 2});
    worldData.matchState = MatchState::TeamMatch;
    UpdateScoreLines(worldData);
    auto* device = dynamic_cast<platform::gfx::NullDevice*>(graphicsManager.device.get());
    ASSERT_NE(device, nullptr);
    // Drops the calls recorded so far, so that only this render is examined.
    device->ClearCalls();
    graphicsManager.Render();
    std::vector<std::string> draws;
    for (const std::string& call : device->Calls()) {
        // `rfind` with position 0 can match only at the start, which makes this a prefix test.
        if (call.rfind("DrawText", 0) == 0) {
            draws.push_back(call);
        }
    }
    // Text and colour must occur in the same call. The quotes pin the whole string: without them
    // "BLUE #1: 2" would also match a score of 25.
    const auto drawn = [&](const std::string& text, const std::string& colour) {
        return std::any_of(draws.begin(), draws.end(), [&](const std::string& call) {
            return call.find("\"" + text + "\"") != std::string::npos &&
                   call.find("color " + colour) != std::string::npos;
        });
    };
    const auto hex = [](uint32_t argb) {
        char text[16];
        // Ten characters and the terminator, which fit the buffer of 16.
        std::snprintf(text, sizeof text, "0x%08X", argb);
        return std::string(text);
    };
    // With equal colours the checks below could not notice the two teams' colours being swapped.
    ASSERT_NE(Label(0).colour, Label(4).colour);
    EXPECT_TRUE(drawn("RED #1:  1", hex(Label(0).Argb()))) << ::testing::PrintToString(draws);
    EXPECT_TRUE(drawn("BLUE #1: 2", hex(Label(4).Argb()))) << ::testing::PrintToString(draws);
}

TEST(TeamPalette, TheDefaultTeamsStandOutFromTheHudPanelAndFromEachOther) {
    const TeamColours& safe = TeamColoursOf(TeamPalette::Safe);
    // Readable text on the dark panel: at least 4.5 to 1, for both teams.
    EXPECT_GE(ContrastRatio(safe.redText, kHudPanelColour), 4.5);
    EXPECT_GE(ContrastRatio(safe.blueText, kHudPanelColour), 4.5);
    // The classic blue is what made the old palette unreadable.
    EXPECT_LT(ContrastRatio(TeamColoursOf(TeamPalette::Classic).blueText, kHudPanelColour), 4.5);
    // Orange and blue differ on the blue-yellow axis every common colour vision keeps: the
    // blue channel against red plus green.
    const auto yellowBlue = [](const std::array<uint8_t, 3>& c) {
        // The channels are promoted to int, so the result can go negative: pure yellow gives 255,
        // pure blue -255.
        return (c[0] + c[1]) / 2 - c[2];
    };
    EXPECT_GT(yellowBlue(safe.redText) - yellowBlue(safe.blueText), 200);
    // Pins the formula itself: black against white is (1 + 0.05) / (0 + 0.05) = 21, the largest
    // ratio there is.
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0, 1e-9);
}

}  // namespace
