#include "frontend/PauseMenu.h"

#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "frontend/SettingsScreen.h"
#include "input/BindingTargets.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "platform/clock/Clock.h"
#include "sound/SoundManager.h"

PauseMenuState pauseMenu;

namespace {

// The panel and its entries, centred on the screen (screen units, y up).
constexpr float kEntryWidth = 0.5f;
constexpr float kEntryHeight = 0.08f;
constexpr float kEntryGap = 0.025f;
constexpr float kPanelMargin = 0.05f;
constexpr float kLabelLineHeight = 0.035f;  // of the screen's width
constexpr uint8_t kCentreMiddle = 0x22;
// Entry plates: dark, lit up while focused.
constexpr std::array<float, 3> kEntryColour{0.05f, 0.16f, 0.2f};
constexpr std::array<float, 3> kFocusColour{0.1f, 0.5f, 0.62f};
constexpr std::array<float, 3> kPanelColour{0.0f, 0.0f, 0.0f};
// Sound 1 of the sound table is the title music.
constexpr int kTitleMusic = 1;

float Aspect() {
    return graphicsManager.AspectRatio();
}

void Highlight(MenuButton& button) {
    button.sprite->second.colour = kFocusColour;
}

void Unhighlight(MenuButton& button) {
    button.sprite->second.colour = kEntryColour;
}

// Hides the menu at once and gives up the focus; its records go at the end of the frame
// (TakeDown), since this runs from inside the menu's own drive.
void CloseMenu() {
    Menu& menu = pauseMenu.menu;
    if (pauseMenu.open) {
        menu.SetEnabled(false, true);
        menu.SetVisible(false, true);
        for (TextHandle label : pauseMenu.labels) {
            label->second.visible = false;
        }
        pauseMenu.closing = true;
    }
    pauseMenu.open = false;
    pauseMenu.stopsWorld = false;
    if (gameFlow.activeMenu == &menu) {
        gameFlow.activeMenu = nullptr;
    }
}

// The entries' labels show only while the menu itself is in front, not under the settings
// screen opened from it.
void ShowLabels(bool visible) {
    for (TextHandle label : pauseMenu.labels) {
        label->second.visible = visible;
    }
}

// The settings screen over the open menu; the world stays as the menu left it (stopped in a
// local game) until the player resumes.
void OpenSettings() {
    ShowLabels(false);
    ShowSettingsScreen(&pauseMenu.menu, kPauseSettingsButton);
}

void TakeDown() {
    if (!pauseMenu.closing) {
        return;
    }
    pauseMenu.menu.DestroyMenu();
    for (TextHandle label : pauseMenu.labels) {
        graphicsManager.RemoveText(label);
    }
    pauseMenu.labels.clear();
    pauseMenu.closing = false;
}

}  // namespace

std::vector<PauseEntry> DefaultPauseEntries() {
    return {
        {"ResumeButton", L"Resume", [] { ResumeMatch(); }},
        {"LeaveMatchButton", L"Leave match", [] { LeavePausedMatch(); }},
        {kPauseSettingsButton, L"Settings", [] { OpenSettings(); }},
    };
}

void AddPauseEntry(PauseEntry entry) {
    if (pauseMenu.entries.empty()) {
        pauseMenu.entries = DefaultPauseEntries();
    }
    pauseMenu.entries.push_back(std::move(entry));
}

void RequestPauseMenu() {
    if (!InMatch(worldData.matchState)) {
        return;
    }
    gameFlow.Request(FlowRequest::ShowPause);
}

void UpdatePauseMenuAtFrameEnd() {
    TakeDown();
    if (pauseMenu.open) {
        ShowLabels(gameFlow.activeMenu == &pauseMenu.menu);
    }
    if (!gameFlow.Take(FlowRequest::ShowPause)) {
        return;
    }
    // Only over a running match that no other screen covers.
    if (pauseMenu.open || gameFlow.activeMenu != nullptr || !InMatch(worldData.matchState)) {
        return;
    }
    ShowPauseMenu();
}

void ShowPauseMenu() {
    if (pauseMenu.open) {
        return;
    }
    if (pauseMenu.entries.empty()) {
        pauseMenu.entries = DefaultPauseEntries();
    }
    Menu& menu = pauseMenu.menu;
    menu.bindings = &bindingTargets;
    pauseMenu.plate = graphicsManager.LoadTexture(L"HudPlate", L"Assets/HudPlate.dds");
    const float aspect = Aspect();
    const int count = static_cast<int>(pauseMenu.entries.size());
    const float height =
        static_cast<float>(count) * kEntryHeight + static_cast<float>(count - 1) * kEntryGap;
    const float top = 0.5f + height / 2.0f;
    const float left = aspect / 2.0f - kEntryWidth / 2.0f;

    menu.AddBackgroundSprite();
    menu.SetBackground(pauseMenu.plate, 0, 0, 1, 1, kPanelColour[0], kPanelColour[1],
                       kPanelColour[2]);
    menu.PlaceBackground(left - kPanelMargin, left + kEntryWidth + kPanelMargin,
                         top - height - kPanelMargin, top + kPanelMargin);

    std::vector<ButtonPosition> positions;
    for (int i = 0; i < count; ++i) {
        const PauseEntry& entry = pauseMenu.entries[static_cast<size_t>(i)];
        const float entryTop = top - static_cast<float>(i) * (kEntryHeight + kEntryGap);
        const float entryBottom = entryTop - kEntryHeight;
        const std::function<void()> action = entry.action;
        positions.push_back(menu.AddButton(
            entry.name, {0, 0, 1, 1}, left, left + kEntryWidth, entryBottom, entryTop, i, Highlight,
            nullptr, Unhighlight,
            [action](MenuButton&) {
                if (action) {
                    action();
                }
            },
            nullptr, pauseMenu.plate));
        positions.back()->second->sprite->second.colour = kEntryColour;
        const TextHandle label = graphicsManager.AddText(L"PauseLabel" + std::to_wstring(i));
        ScreenText& text = label->second;
        text.text = entry.label;
        text.font = graphicsManager.FindFont(L"ScoreFont2");
        text.x = 0.5f;
        // A centred line is laid out one line height below its anchor.
        text.y = (entryTop + entryBottom) / 2.0f + kLabelLineHeight * aspect;
        text.lineHeight = kLabelLineHeight;
        text.lineWidth = kEntryWidth;
        text.align = kCentreMiddle;
        text.colour = {255, 255, 255};
        text.visible = true;
        pauseMenu.labels.push_back(label);
    }
    // Up and Down in a ring; Escape or Backspace resumes from any entry.
    for (int i = 0; i < count; ++i) {
        MenuButton& button = *positions[static_cast<size_t>(i)]->second;
        button.Link(kLinkDown, positions[static_cast<size_t>((i + 1) % count)]);
        button.Link(kLinkUp, positions[static_cast<size_t>((i + count - 1) % count)]);
        button.onBack = [](Menu&) { ResumeMatch(); };
    }
    menu.SetEnabled(true, true);
    menu.SetVisible(true, true);
    menu.SetCurrent(positions.front());
    gameFlow.activeMenu = &menu;
    pauseMenu.open = true;
    pauseMenu.stopsWorld = networkingManager.Role() == NetworkingManager::kNone;
    pauseMenu.openedAt = platform::TimeGetTime();
}

void ResumeMatch() {
    if (pauseMenu.open && pauseMenu.stopsWorld && worldData.matchClock.running) {
        // The clock skips the time the world stood still.
        worldData.matchClock.start += platform::TimeGetTime() - pauseMenu.openedAt;
    }
    CloseMenu();
}

void LeavePausedMatch() {
    CloseMenu();
    worldData.matchClock.destroy();
    gameFlow.Request(FlowRequest::ShowTitle);
    gameFlow.Request(FlowRequest::EndMatch);
    soundManager.Play(kTitleMusic);
}

void ForgetPauseMenu() {
    // A settings screen opened from the menu goes with it, before the match end empties the
    // draw lists its texts are in.
    if (settingsScreen.returnTo == &pauseMenu.menu) {
        CloseSettingsScreen();
        settingsScreen.returnTo = nullptr;
    }
    CloseMenu();
    TakeDown();
    gameFlow.Cancel(FlowRequest::ShowPause);
}

void ResetPauseMenu() {
    pauseMenu.menu = Menu();
    pauseMenu.entries.clear();
    pauseMenu.labels.clear();
    pauseMenu.plate = TextureHandle{};
    pauseMenu.open = false;
    pauseMenu.closing = false;
    pauseMenu.stopsWorld = false;
    pauseMenu.openedAt = 0;
}

namespace {
const GlobalReset pauseMenuReset(ResetStep::kPauseMenu, ResetPauseMenu);
}  // namespace

bool WorldPaused() {
    return pauseMenu.open && pauseMenu.stopsWorld;
}
