// The display's feedback in a match: the body diagram coloured by spring health and empty for
// lost parts, the kill feed lines on their plates, the hit marker, the markers over the other
// agents, and the contrast every text keeps against what is behind it.
#include <algorithm>
#include <cmath>

#include "frontend/Hud.h"
#include "frontend/HudContrast.h"
#include "frontend/HudFeedback.h"
#include "match/MatchFeedback.h"
#include "tests/agents/AgentFixture.h"

namespace {

// Seats two agents and builds the display around the first. The seat order fixes the indices the
// tests rely on: local_ is agent 0, shown as "Player #1", and other_ is agent 1, shown as "Player
// #2". The tests change the global world or matchFeedback, call UpdateHudFeedback, and then read
// the display records back from graphicsManager by key.
class HudFeedbackTest : public AgentFixture {
  protected:
    void SetUp() override {
        AgentFixture::SetUp();
        // matchFeedback is a global, so entries left by an earlier test could otherwise take the
        // first feed rows.
        matchFeedback.Clear();
        LoadStage();
        worldData.matchState = MatchState::Deathmatch;
        local_ = &SeatAgent();
        other_ = &SeatAgent();
        worldData.localPlayer = 0;
        SetUpHud();
    }

    // Searches the key and record pairs from the front and returns the first match by reference,
    // so what a test reads is the live record and not a snapshot.
    static const ScreenSprite& Sprite(const std::wstring& key) {
        const auto it =
            std::find_if(graphicsManager.Sprites().begin(), graphicsManager.Sprites().end(),
                         [&](const auto& entry) { return entry.first == key; });
        EXPECT_NE(it, graphicsManager.Sprites().end()) << std::string(key.begin(), key.end());
        return it->second;
    }
    static const ScreenText& Text(const std::wstring& key) {
        const auto it = std::find_if(graphicsManager.Texts().begin(), graphicsManager.Texts().end(),
                                     [&](const auto& entry) { return entry.first == key; });
        EXPECT_NE(it, graphicsManager.Texts().end()) << std::string(key.begin(), key.end());
        return it->second;
    }

    // Neither pointer owns its agent. They are set again for every test in SetUp.
    Agent* local_ = nullptr;
    Agent* other_ = nullptr;
};

// The scale runs from 100 to 500, so 300 is its exact midpoint, where red and green are both high
// and the mix reads as yellow.
TEST_F(HudFeedbackTest, SpringHealthRunsFromRedAtTheFloorThroughYellowToGreenAtTheCap) {
    const auto floor = SpringHealthColour(100.0f);
    const auto middle = SpringHealthColour(300.0f);
    const auto cap = SpringHealthColour(500.0f);
    EXPECT_GT(floor[0], 0.9f);
    EXPECT_LT(floor[1], 0.1f);
    EXPECT_GT(middle[0], 0.8f);
    EXPECT_GT(middle[1], 0.8f);
    EXPECT_LT(cap[0], 0.1f);
    EXPECT_GT(cap[1], 0.8f);
    // Values outside the range give exactly the end colours: 750 counts as 500 and 0 counts as
    // 100.
    EXPECT_EQ(SpringHealthColour(750.0f), cap);
    EXPECT_EQ(SpringHealthColour(0.0f), floor);
}

TEST_F(HudFeedbackTest, TheBodyDiagramShowsEachPartBySpringHealthAndLostPartsEmpty) {
    // The head and torso get different values, so a diagram that swapped the slots would fail. The
    // number in a BodyPart key is the part's slot: head 0, torso 1, first arm 2, first leg 4.
    K(*local_, kHead) = 300.0f;
    K(*local_, kTorso) = 500.0f;
    local_->DetachPart(kLeg1);
    UpdateHudFeedback(worldData);
    EXPECT_EQ(Sprite(L"BodyPart0").colour, SpringHealthColour(300.0f));
    EXPECT_EQ(Sprite(L"BodyPart1").colour, SpringHealthColour(500.0f));
    // The arm was not touched, so the expected colour comes from whatever health it has now.
    EXPECT_EQ(Sprite(L"BodyPart2").colour, SpringHealthColour(K(*local_, kArm1)));
    const auto& lost = Sprite(L"BodyPart4").colour;
    // A weak part still has a red channel above 0.9, so holding all channels under 0.2 keeps a
    // lost part distinct from a nearly broken one.
    for (float channel : lost) {
        EXPECT_LT(channel, 0.2f) << "an empty, dark slot";
    }
    // The lost part's slot is darkened, not hidden, so the outline of the body stays whole.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        EXPECT_TRUE(Sprite(L"BodyPart" + std::to_wstring(slot)).visible) << slot;
    }
}

TEST_F(HudFeedbackTest, TheFeedShowsItsEntriesOnPlatesInColoursThatReadUntilTheyGo) {
    // The victim comes first and the killer second, both counted from 0, while the text counts
    // from 1: (1, 0) reads as Player #1 knocking off Player #2's torso.
    matchFeedback.ReportDeath(1, 0, DeathCause::kKnockedOff, kTorso, false, 0);
    matchFeedback.ReportDeath(0, 1, DeathCause::kKnockedOff, kHead, false, 0);
    UpdateHudFeedback(worldData);
    EXPECT_EQ(Text(L"KillFeed0").text, L"Player #1 knocked off Player #2's torso");
    EXPECT_EQ(Text(L"KillFeed1").text, L"Player #2 knocked off Player #1's head");
    EXPECT_TRUE(Text(L"KillFeed0").visible);
    EXPECT_TRUE(Text(L"KillFeed1").visible);
    // With two entries, rows 0 and 1 are in use and row 2 must hide both its text and its plate.
    EXPECT_FALSE(Text(L"KillFeed2").visible);
    EXPECT_TRUE(Sprite(L"KillFeedPlate0").visible);
    EXPECT_FALSE(Sprite(L"KillFeedPlate2").visible);
    // The local player's kill stands out.
    EXPECT_NE(Text(L"KillFeed0").colour, Text(L"KillFeed1").colour);
    // Fading, every line keeps 4.5:1 on its plate at its brightest.
    for (int frame = 0; frame < MatchFeedback::kEntryFrames - 1; ++frame) {
        matchFeedback.Step();
        UpdateHudFeedback(worldData);
        for (const wchar_t* line : {L"KillFeed0", L"KillFeed1"}) {
            ASSERT_GE(ContrastRatio(Text(line).colour, kPlateWorstBackground), 4.5) << frame;
        }
    }
    EXPECT_NE(Text(L"KillFeed0").colour, (Rgb{255, 255, 255})) << "faded by its last frame";
    // This step brings the total to kEntryFrames, the point where the entry expires. The display
    // only follows at the next UpdateHudFeedback.
    matchFeedback.Step();
    UpdateHudFeedback(worldData);
    EXPECT_FALSE(Text(L"KillFeed0").visible);
}

TEST_F(HudFeedbackTest, TheDeathLineShowsWhileTheLocalPlayerIsDown) {
    // The last hitter supplies the name in the death line. It is set before the torso's health is
    // emptied and before Update, which turns the empty torso into a knockout.
    local_->parts[kTorso]->lastHitter = other_;
    K(*local_, kTorso) = 0.0f;
    local_->Update();
    ASSERT_TRUE(local_->Down());
    UpdateHudFeedback(worldData);
    EXPECT_EQ(Text(L"DeathLine").text, L"Knocked out by Player #2");
    EXPECT_TRUE(Text(L"DeathLine").visible);
    EXPECT_TRUE(Sprite(L"DeathLinePlate").visible);
    WaitOutRespawn(*local_);
    UpdateHudFeedback(worldData);
    EXPECT_FALSE(Text(L"DeathLine").visible);
}

TEST_F(HudFeedbackTest, TheHitMarkerShowsOverTheReticleForItsFrames) {
    matchFeedback.ReportHit();
    UpdateHudFeedback(worldData);
    // The iterator is kept and read again after the second update, which works because the
    // marker's record is hidden in place and not removed.
    const auto marker =
        std::find_if(graphicsManager.Billboards().begin(), graphicsManager.Billboards().end(),
                     [](const auto& entry) { return entry.first == L"hitMarker"; });
    ASSERT_NE(marker, graphicsManager.Billboards().end());
    EXPECT_TRUE(marker->second.visible);
    EXPECT_EQ(marker->second.position, local_->reticle->second.position);
    // Uses up the marker's whole lifetime. Step only counts the frames down, so the billboard
    // needs another UpdateHudFeedback before its visibility changes.
    for (int i = 0; i < MatchFeedback::kHitMarkerFrames; ++i) {
        matchFeedback.Step();
    }
    UpdateHudFeedback(worldData);
    EXPECT_FALSE(marker->second.visible);
}

TEST_F(HudFeedbackTest, AnotherAgentInViewCarriesItsNumberAndShapeTheLocalOneNone) {
    Camera view;
    const Vector3D at = other_->parts[kHead]->physics->state.position;
    // The eye is 30 units in front of the head along z and 1.7 above it. The target has the same x
    // and height, so the view is level and a marker 1.7 above the head falls on the centre line.
    view.eye = {at.x, at.y + 1.7f, at.z - 30.0f};
    view.target = {at.x, at.y + 1.7f, at.z};
    view.up = {0, 1, 0};
    view.aspect = 4.0f / 3.0f;
    view.fieldOfView = 1.0f;
    view.nearPlane = 2.0f;
    // The manager keeps the address of this local camera, so it must be reset before the test
    // returns.
    graphicsManager.SetActiveCamera(&view);
    // The local agent far off, behind the eye.
    local_->body->state.position = Vector3D(at.x, at.y, at.z - 100.0f);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Each part has its own physics state, so moving only the body could leave the head where
        // it was.
        local_->parts[static_cast<size_t>(slot)]->physics->state.position =
            local_->body->state.position;
    }
    UpdateHudFeedback(worldData);
    const ScreenText& number = Text(L"MarkerNumber1");
    EXPECT_TRUE(number.visible);
    EXPECT_EQ(number.text, L"2");
    EXPECT_GE(ContrastRatio(number.colour, kPlateWorstBackground), 4.5);
    EXPECT_TRUE(Sprite(L"MarkerShape1").visible);
    EXPECT_TRUE(Sprite(L"MarkerPlate1").visible);
    // Straight ahead of the eye: the middle of the screen.
    EXPECT_NEAR(Sprite(L"MarkerPlate1").position[1], 0.5f, 0.01f);
    EXPECT_FALSE(Text(L"MarkerNumber0").visible);
    graphicsManager.SetActiveCamera(nullptr);
}

// Screen positions are fractions from 0 to 1 with y growing upwards. The field of view is the full
// vertical angle in radians, and the aspect widens it sideways.
TEST(ProjectToScreenTest, APointAheadLandsWhereTheLensPutsItAndOneBehindNowhere) {
    Camera view;
    view.eye = {0, 0, 0};
    view.target = {0, 0, -1};
    view.up = {0, 1, 0};
    view.aspect = 2.0f;
    view.fieldOfView = 1.0f;
    view.nearPlane = 1.0f;
    const auto centre = ProjectToScreen(view, Vector3D(0, 0, -10));
    ASSERT_TRUE(centre.has_value());
    EXPECT_FLOAT_EQ(centre->x, 0.5f);
    EXPECT_FLOAT_EQ(centre->y, 0.5f);
    // At the top edge of the lens and at the right edge.
    const float half = std::tan(0.5f) * 10.0f;
    // At depth 10 the top edge is tan(0.5) * 10, about 5.46 units up. With an aspect of 2 the
    // right edge is twice as far out, about 10.93.
    const auto top = ProjectToScreen(view, Vector3D(0, half, -10));
    const auto right = ProjectToScreen(view, Vector3D(2.0f * half, 0, -10));
    ASSERT_TRUE(top && right);
    EXPECT_NEAR(top->y, 1.0f, 1e-5);
    EXPECT_NEAR(right->x, 1.0f, 1e-5);
    // Dividing by depth alone would put this point in the middle of the screen as well, so points
    // behind the eye need their own refusal.
    EXPECT_FALSE(ProjectToScreen(view, Vector3D(0, 0, 10)).has_value());
}

TEST(HudContrastTest, EachChannelCountsWithItsOwnWeightAndCurve) {
    // Every channel alone against black gives its luminance weight; grey and a byte on the
    // straight part of the curve give the sRGB curve's values; the order of a pair is free.
    struct Case {
        Rgb a;
        Rgb b;
        double ratio;
    };
    // Full red has luminance 0.2126, so its ratio is (0.2126 + 0.05) / 0.05 = 5.252. A grey of 10
    // is on the straight part: 10 / 255 / 12.92 is about 0.003035, which gives 1.060705.
    const Case cases[] = {
        {{255, 0, 0}, {0, 0, 0}, 5.252},           {{0, 255, 0}, {0, 0, 0}, 15.304},
        {{0, 0, 255}, {0, 0, 0}, 2.444},           {{128, 128, 128}, {0, 0, 0}, 5.317210},
        {{10, 10, 10}, {0, 0, 0}, 1.060705},       {{0, 0, 0}, {0, 255, 0}, 15.304},
        {{255, 214, 90}, {40, 40, 40}, 10.543719}, {{70, 80, 80}, {255, 255, 255}, 8.321050},
    };
    for (const Case& c : cases) {
        // The channels are converted to int so that a failure prints numbers and not characters.
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 1e-5)
            << int{c.a[0]} << "," << int{c.a[1]} << "," << int{c.a[2]};
    }
}

TEST(HudContrastTest, ReadableColoursReachTheRatioAndKeepTheirHue) {
    // The ratios of a few known pairs.
    EXPECT_NEAR(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio({0, 0, 0}, {0, 0, 0}), 1.0, 1e-9);
    // This blue is well below 4.5 on a dark ground, which is why such colours need lifting before
    // they are used for text.
    EXPECT_NEAR(ContrastRatio({50, 50, 255}, {2, 11, 13}), 2.85, 0.05);
    for (const Rgb& colour : {Rgb{255, 50, 50}, Rgb{50, 50, 255}, Rgb{0, 158, 115}}) {
        const Rgb readable = ReadableOn(colour, kPanelWorstBackground);
        EXPECT_GE(ContrastRatio(readable, kPanelWorstBackground), 4.5);
        // The strongest channel stays the strongest.
        const auto strongest = std::max_element(colour.begin(), colour.end()) - colour.begin();
        EXPECT_EQ(std::max_element(readable.begin(), readable.end()) - readable.begin(), strongest);
    }
    // White already reads and stays white.
    EXPECT_EQ(ReadableOn({255, 255, 255}, kPanelWorstBackground), (Rgb{255, 255, 255}));
}

}  // namespace
