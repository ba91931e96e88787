#include "frontend/Hud.h"

#include "core/Settings.h"

#include "agents/Agent.h"
#include "frontend/HudContrast.h"
#include "frontend/HudFeedback.h"
#include "graphics/GraphicsManager.h"
#include "match/WorldData.h"

namespace {

// The picture spans the screen's height and its whole width, drawn from the lower left corner,
// tinted cyan.
constexpr uint8_t kAnchorLeftBottom = kAnchorLeft | kAnchorBottom;
constexpr std::array<float, 3> kHudTint{0.1f, 0.7f, 0.8f};

// Score lines of each side in a team match: red from label 0, blue from label 4.
constexpr int kFirstRedLabel = 0;
constexpr int kFirstBlueLabel = 4;
constexpr int kRedTeam = 0;

// Five characters, the sign included.
constexpr int32_t kLargestScore = 99999;
constexpr int32_t kSmallestScore = -9999;

void WriteLine(WorldData& world, int label, const std::wstring& text, int player,
               const std::array<uint8_t, 3>& colour) {
    ScreenText& line = world.playerLabels[label]->second;
    line.text = text;
    // Team colours are lightened where they would not read on the panel's glass.
    line.colour = ReadableOn(colour, kPanelWorstBackground);
    line.font =
        graphicsManager.FindFont(player == world.localPlayer ? L"ScoreFont2" : L"ScoreFont");
    line.visible = true;
}

}  // namespace

std::wstring ScoreText(int32_t score) {
    if (score > kLargestScore) {
        score = kLargestScore;
    } else if (score < kSmallestScore) {
        score = kSmallestScore;
    }
    return std::to_wstring(score);
}

void SetUpHud() {
    const TextureHandle picture =
        graphicsManager.LoadTexture(L"HUDPicture", L"Assets/HUDEmbossed.dds");
    const SpriteHandle hud = graphicsManager.AddSprite(L"HUD");
    ScreenSprite& sprite = hud->second;
    sprite.texture = picture;
    sprite.height = 1.0f;
    sprite.width = graphicsManager.screenWidth / graphicsManager.screenHeight;
    sprite.position = {0.0f, 0.0f};
    sprite.anchor = kAnchorLeftBottom;
    sprite.colour = kHudTint;
    sprite.visible = true;
    SetUpHudFeedback();
}

void UpdateScoreLines(WorldData& world) {
    for (TextHandle label : world.playerLabels) {
        label->second.visible = false;
    }
    const int count =
        world.agentCount < WorldData::kMaxAgents ? world.agentCount : WorldData::kMaxAgents;
    if (world.matchState == MatchState::Deathmatch) {
        for (int i = 0; i < count; ++i) {
            WriteLine(world, i,
                      L"Player #" + std::wstring(1, static_cast<wchar_t>(L'1' + i)) + L": " +
                          ScoreText(world.scores[i]),
                      i, kPlainScoreColour);
        }
    } else if (world.matchState == MatchState::TeamMatch) {
        int reds = 0;
        int blues = 0;
        for (int i = 0; i < count; ++i) {
            const Agent* agent = world.agents[i];
            if (agent == nullptr) {
                continue;
            }
            // The label block holds four agents a side; a fifth of one side is not shown.
            if (agent->team == kRedTeam) {
                if (reds < kFirstBlueLabel - kFirstRedLabel) {
                    WriteLine(world, kFirstRedLabel + reds,
                              L"RED #" + std::wstring(1, static_cast<wchar_t>(L'1' + reds)) +
                                  L":  " + ScoreText(world.scores[i]),
                              i, TeamColoursOf(settings.teamPalette).redText);
                }
                ++reds;
            } else {
                if (blues < WorldData::kMaxAgents - kFirstBlueLabel) {
                    WriteLine(world, kFirstBlueLabel + blues,
                              L"BLUE #" + std::wstring(1, static_cast<wchar_t>(L'1' + blues)) +
                                  L": " + ScoreText(world.scores[i]),
                              i, TeamColoursOf(settings.teamPalette).blueText);
                }
                ++blues;
            }
        }
    }
}
