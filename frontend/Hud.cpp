#include "frontend/Hud.h"

#include <charconv>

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

// The score clamped to what a line shows.
int32_t ShownScore(int32_t score) {
    if (score > kLargestScore) {
        return kLargestScore;
    }
    if (score < kSmallestScore) {
        return kSmallestScore;
    }
    return score;
}

// Appends the score as shown, in base 10.
void AppendScore(std::wstring& text, int32_t score) {
    char digits[12];
    const std::to_chars_result end =
        std::to_chars(digits, digits + sizeof digits, ShownScore(score));
    text.append(digits, end.ptr);
}

// The line "<prefix><n><separator><score>" with n the digit of `ordinal` (0 for '1'), written
// into the label's own text: once the lines have their length, a frame allocates nothing.
void WriteLine(WorldData& world, int label, const wchar_t* prefix, int ordinal,
               const wchar_t* separator, int32_t score, int player,
               const std::array<uint8_t, 3>& colour) {
    ScreenText& line = world.playerLabels[label]->second;
    line.text.assign(prefix);
    line.text.push_back(static_cast<wchar_t>(L'1' + ordinal));
    line.text.append(separator);
    AppendScore(line.text, score);
    // Team colours are lightened where they would not read on the panel's glass.
    line.colour = ReadableOn(colour, kPanelWorstBackground);
    static const std::wstring kLocalFont = L"ScoreFont2";
    static const std::wstring kOtherFont = L"ScoreFont";
    line.font = graphicsManager.FindFont(player == world.localPlayer ? kLocalFont : kOtherFont);
    line.visible = true;
}

}  // namespace

std::wstring ScoreText(int32_t score) {
    std::wstring text;
    AppendScore(text, score);
    return text;
}

void SetUpHud() {
    const TextureHandle picture =
        graphicsManager.LoadTexture(L"HUDPicture", L"Assets/HUDEmbossed.dds");
    const SpriteHandle hud = graphicsManager.AddSprite(L"HUD");
    ScreenSprite& sprite = hud->second;
    sprite.texture = picture;
    sprite.height = 1.0f;
    sprite.width = graphicsManager.AspectRatio();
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
            WriteLine(world, i, L"Player #", i, L": ", world.scores[i], i, kPlainScoreColour);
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
                    WriteLine(world, kFirstRedLabel + reds, L"RED #", reds, L":  ", world.scores[i],
                              i, TeamColoursOf(settings.teamPalette).redText);
                }
                ++reds;
            } else {
                if (blues < WorldData::kMaxAgents - kFirstBlueLabel) {
                    WriteLine(world, kFirstBlueLabel + blues, L"BLUE #", blues, L": ",
                              world.scores[i], i, TeamColoursOf(settings.teamPalette).blueText);
                }
                ++blues;
            }
        }
    }
}
