/*
 * Runs the title's list of recorded replays and the passage from the title into playback and back
 * again. ShowReplaysScreen builds the sub-menu and fills its texts; accepting a row makes
 * PlayReplayFromTitle load the file and park it in the shared `screen` state. StartChosenReplay
 * later takes it from there, sets seed, bot rules and autopilot from its header and rebuilds the
 * title, and ReturnFromReplay undoes those settings. The menu and the texts belong to other
 * objects that can drop them, so the code looks them up again before using a remembered pointer or
 * handle.
 */
#include "game/ReplaysScreen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>

#include "agents/BotBrain.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "core/UserDirs.h"
#include "frontend/Menu.h"
#include "frontend/Screens.h"
#include "graphics/GraphicsManager.h"
#include "input/KeyState.h"
#include "match/MatchControl.h"
#include "platform/Utf8.h"
#include "platform/clock/Clock.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"

namespace {

namespace fs = std::filesystem;

// R opens the screen from the title.
constexpr int kKeyR = 0x13;
// Rows of the list, top down, in screen units; the newest replays fill them.
constexpr size_t kRows = 8;
// Row k has its top at kRowTop - k * kRowStep: row 0 spans 0.86 down to 0.79, row 7 0.265 down to
// 0.195. The step exceeds the height by 0.015, which is the gap between rows.
constexpr float kRowTop = 0.86f;
constexpr float kRowStep = 0.085f;
constexpr float kRowHeight = 0.07f;
constexpr float kRowLeft = 0.08f;
constexpr float kRowRight = 1.25f;
constexpr float kTextHeight = 0.023333333f;
const std::array<float, 3> kRowColour{0.15f, 0.2f, 0.35f};
const std::array<float, 3> kFocusColour{0.35f, 0.5f, 0.9f};

// Whether a text record is still in the graphics manager's list: a match's start and end empty
// the list, leaving older handles dangling.
bool Listed(TextHandle handle) {
    for (auto entry = graphicsManager.Texts().begin(); entry != graphicsManager.Texts().end();
         ++entry) {
        if (entry == handle) {
            return true;
        }
    }
    return false;
}

struct ReplaysScreen {
    Menu* menu = nullptr;
    // Read when Build creates the sub-menu and kept as long as that menu, so entry k matches
    // button "Replay" + k.
    std::vector<fs::path> files;
    std::vector<TextHandle> lines;
    TextHandle status{};
    // Guards `status`, which refers to no text until MakeTexts has run once.
    bool textsMade = false;
    bool fromTitle = false;
    // The autopilot setting from before the replay, saved by StartChosenReplay and put back by
    // ReturnFromReplay.
    bool autopilotBefore = false;
    // Filled by PlayReplayFromTitle and emptied by StartChosenReplay; holds a value only between
    // the two.
    std::optional<replay::Replay> chosen;
};

ReplaysScreen screen;

void Colour(MenuButton& button, const std::array<float, 3>& colour) {
    button.sprite->second.colour = colour;
}

void SetText(TextHandle handle, const std::wstring& text, float x, float y) {
    ScreenText& label = handle->second;
    label.text = text;
    label.font = graphicsManager.FindFont(L"ScoreFont");
    label.x = x;
    label.y = y;
    label.lineHeight = kTextHeight;
    label.lineWidth = 0.9f;
    label.align = 0x21;
    label.wrap = false;
    label.visible = true;
}

void HideTexts() {
    // The status text stands for the whole set: MakeTexts adds it together with the lines, so one
    // lookup decides for all of them.
    if (!screen.textsMade || !Listed(screen.status)) {
        return;
    }
    for (TextHandle line : screen.lines) {
        line->second.visible = false;
    }
    screen.status->second.visible = false;
}

// The screen's texts, made again when a match start or end emptied the text list.
void MakeTexts() {
    if (screen.textsMade && Listed(screen.status)) {
        return;
    }
    // The old handles are only forgotten, not removed from the graphics manager, because its list
    // no longer holds them.
    screen.lines.clear();
    for (size_t k = 0; k < kRows; ++k) {
        screen.lines.push_back(graphicsManager.AddText(L"ReplayLine"));
    }
    screen.status = graphicsManager.AddText(L"ReplayStatus");
    screen.textsMade = true;
}

Menu* FindScreen() {
    for (auto& [name, menu] : screens.titleMenu.subMenus) {
        if (name == "Replays") {
            return menu;
        }
    }
    return nullptr;
}

// Creates the sub-menu unless the title menu still has one. Looking it up by name also replaces a
// pointer left from an earlier title menu.
void Build() {
    screen.menu = FindScreen();
    if (screen.menu != nullptr) {
        return;
    }
    screen.files = RecentReplays(kRows);
    Menu* menu = screens.titleMenu.AddSubMenu("Replays")->second;
    screen.menu = menu;
    menu->AddBackgroundSprite();
    menu->SetBackground(screens.titleBackground, 0, 0, 1, 1, 0.35f, 0.35f, 0.35f);
    menu->PlaceBackground(0, graphicsManager.AspectRatio(), 0, 1);
    const TextureHandle plain = graphicsManager.LoadTexture(L"ReplayRow", L"whiteParticle.dds");
    std::vector<ButtonPosition> rows;
    for (size_t k = 0; k < screen.files.size(); ++k) {
        const float top = kRowTop - kRowStep * static_cast<float>(k);
        // The accept callback captures its own copy of the path, so it does not depend on
        // screen.files staying unchanged.
        const fs::path file = screen.files[k];
        rows.push_back(menu->AddButton(
            "Replay" + std::to_string(k), {0.4f, 0.4f, 0.6f, 0.6f}, kRowLeft, kRowRight,
            top - kRowHeight, top, static_cast<int>(k),
            [](MenuButton& button) { Colour(button, kFocusColour); }, nullptr,
            [](MenuButton& button) { Colour(button, kRowColour); },
            [file](MenuButton&) { PlayReplayFromTitle(file); }, nullptr, plain));
        Colour(*rows.back()->second, kRowColour);
    }
    // Back sits below the eighth row however few replays there are: 0.86 - 8 * 0.085 - 0.02 =
    // 0.16.
    const float backTop = kRowTop - kRowStep * static_cast<float>(kRows) - 0.02f;
    rows.push_back(menu->AddButton(
        "ReplaysBack", {0.4f, 0.4f, 0.6f, 0.6f}, kRowLeft, 0.4f, backTop - kRowHeight, backTop,
        static_cast<int>(kRows), [](MenuButton& button) { Colour(button, kFocusColour); }, nullptr,
        [](MenuButton& button) { Colour(button, kRowColour); },
        [](MenuButton&) { LeaveReplaysScreen(); }, nullptr, plain));
    Colour(*rows.back()->second, kRowColour);
    // Links the buttons in a ring. With three replays there are four buttons: down from 3 gives 4
    // % 4 = 0, up from 0 gives (0 + 4 - 1) % 4 = 3. Adding the size before subtracting keeps the
    // unsigned index from wrapping below zero. With no replays Back links to itself.
    for (size_t k = 0; k < rows.size(); ++k) {
        MenuButton& button = *rows[k]->second;
        button.Link(kLinkDown, rows[(k + 1) % rows.size()]);
        button.Link(kLinkUp, rows[(k + rows.size() - 1) % rows.size()]);
        button.Link(kLinkBack, rows.back());
    }
    menu->SetEnabled(false, true);
    menu->SetVisible(false, true);
}

void ShowLines() {
    MakeTexts();
    // Writes all eight lines, with empty text past the last file, so nothing from an earlier list
    // stays. Each used line loads its replay file again through ReplayListLine.
    for (size_t k = 0; k < kRows; ++k) {
        const float top = kRowTop - kRowStep * static_cast<float>(k);
        // Buttons are placed on a width running from 0 to the aspect ratio, so x is divided by
        // that ratio for the text: at 4:3, 0.08 becomes 0.06, plus a 0.01 margin.
        SetText(screen.lines[k], k < screen.files.size() ? ReplayListLine(screen.files[k]) : L"",
                kRowLeft / (graphicsManager.AspectRatio()) + 0.01f, top - kRowHeight * 0.35f);
    }
    const float backTop = kRowTop - kRowStep * static_cast<float>(kRows) - 0.02f;
    SetText(
        screen.status,
        screen.files.empty() ? L"Back          (no replays yet)" : L"Back          Return plays",
        kRowLeft / (graphicsManager.AspectRatio()) + 0.01f, backTop - kRowHeight * 0.35f);
}

}  // namespace

std::vector<fs::path> RecentReplays(size_t count) {
    std::vector<fs::path> files;
    std::error_code error;
    // With the error_code overload a missing folder yields an empty range instead of an exception,
    // and the list is then empty.
    for (const auto& entry : fs::directory_iterator(GetUserDirs().data / "replays", error)) {
        if (entry.path().extension() == ".tamoreplay") {
            files.push_back(entry.path());
        }
    }
    // The names begin with the date and time.
    std::sort(files.rbegin(), files.rend());
    // Cut only after the descending sort, so the oldest names are the ones dropped.
    if (files.size() > count) {
        files.resize(count);
    }
    return files;
}

std::wstring ReplayListLine(const fs::path& path) {
    replay::LoadError error;
    const std::optional<replay::Replay> loaded = replay::LoadReplay(path, error);
    if (!loaded) {
        return platform::FromUtf8(path.filename().string() + " " + error.reason);
    }
    const replay::ReplayHeader& header = loaded->header;
    std::string line = header.recordedAt + "  " + (header.mode == 1 ? "team" : "deathmatch") +
                       "  " + fs::path(header.stage).stem().string() + "  ";
    if (loaded->finalScores.empty()) {
        line += "(cut short)";
    }
    for (size_t k = 0; k < loaded->finalScores.size(); ++k) {
        line += (k == 0 ? "" : " ") + std::to_string(loaded->finalScores[k]);
    }
    return platform::FromUtf8(line);
}

void DriveReplaysScreen() {
    // The lookup comes before the read of `visible`: after the title menu was rebuilt, screen.menu
    // may point to a menu that is gone, and the comparison stops there.
    const bool showing =
        screen.menu != nullptr && FindScreen() == screen.menu && screen.menu->visible;
    if (showing && keyState.keys[dik::kEscape] == kKeyPressed) {
        LeaveReplaysScreen();
        return;
    }
    if (!showing && gameFlow.activeMenu == &screens.titleMenu && screens.titleMenu.enabled &&
        keyState.keys[kKeyR] == kKeyPressed) {
        ShowReplaysScreen();
    }
}

void ShowReplaysScreen() {
    Build();
    Menu& title = screens.titleMenu;
    title.SetEnabled(false, false);
    title.SetVisible(false, false);
    screen.menu->SetVisible(true, true);
    screen.menu->SetEnabled(true, true);
    // "Replay0" exists only when at least one file was listed; otherwise Back is the one button to
    // select.
    title.SetCurrent(title.Find(screen.files.empty() ? "ReplaysBack" : "Replay0"));
    ShowLines();
}

// Also used by StartChosenReplay, and works when no sub-menu exists: then only the title is
// switched on again.
void LeaveReplaysScreen() {
    HideTexts();
    if (screen.menu != nullptr && FindScreen() == screen.menu) {
        screen.menu->SetEnabled(false, true);
        screen.menu->SetVisible(false, true);
    }
    Menu& title = screens.titleMenu;
    title.SetEnabled(true, false);
    title.SetVisible(true, false);
    // Back on the button that opened the screen.
    if (const std::optional<ButtonPosition> button = title.Find("ReplaysButton")) {
        title.SetCurrent(button);
    } else if (!title.buttons.empty()) {
        title.SetCurrent(title.buttons.begin());
    }
}

bool PlayReplayFromTitle(const fs::path& path) {
    replay::LoadError error;
    std::optional<replay::Replay> loaded = replay::LoadReplay(path, error);
    // An empty reason means the replay can be played; a failed load supplies its own reason, and
    // CheckPlayable judges a loaded one.
    std::string reason = loaded ? replay::CheckPlayable(*loaded) : error.reason;
    if (!reason.empty()) {
        std::fprintf(stderr, "tamo: %s %s\n", path.c_str(), reason.c_str());
        if (screen.textsMade && Listed(screen.status)) {
            screen.status->second.text =
                platform::FromUtf8(path.filename().string() + " " + reason);
        }
        return false;
    }
    std::fprintf(stderr, "tamo: playing the replay %s\n", path.c_str());
    HideTexts();
    // Only stored here. This runs inside a button's callback, while StartChosenReplay tears down
    // the very title menu that holds the button.
    screen.chosen = std::move(loaded);
    return true;
}

bool StartChosenReplay() {
    if (!screen.chosen) {
        return false;
    }
    replay::Replay chosen = std::move(*screen.chosen);
    // Moving out of an optional leaves it engaged, so without the reset the next call would start
    // an emptied replay.
    screen.chosen.reset();
    // Copied because `chosen` is moved into BeginPlayback while the header is still needed for the
    // match request.
    const replay::ReplayHeader header = chosen.header;
    screen.fromTitle = true;
    // Must be read before SetAutopilot below overwrites it.
    screen.autopilotBefore = AutopilotOn();
    if (header.seedLocked) {
        LockSeed(header.seed);
    }
    SelectBotPlayRules(header.botRules.empty() ? nullptr : header.botRules.c_str());
    SetAutopilot(header.autopilot);
    replay::BeginPlayback(std::move(chosen));
    // What the title's frames left (its emblems moved, their sparks, the pickup countdown) is
    // not what the recording began from: the title is built again as at start-up, and the
    // match starts in the next frame, as --match starts one.
    LeaveReplaysScreen();
    CloseTitleScene();
    EndMatch();
    // Drops the old menu and a pending close request before ShowTitleMenu, so neither carries over
    // to the new title.
    gameFlow.activeMenu = nullptr;
    gameFlow.Cancel(FlowRequest::CloseMenu);
    ShowTitleMenu();
    if (!header.joined) {
        RequestMatch(header.mode == 1 ? "tm" : "dm", header.stage, header.bots);
    }
    return true;
}

void ResetReplaysScreen() {
    screen = ReplaysScreen();
}

namespace {
const GlobalReset replaysScreenReset(ResetStep::kReplaysScreen, ResetReplaysScreen);
}  // namespace

// Both parts are needed: fromTitle stays set until ReturnFromReplay even if playback has ended,
// and playback can be active without having been chosen here.
bool PlayingFromTitle() {
    return screen.fromTitle && replay::PlaybackActive();
}

// Unlocks the seed whether or not the replay locked it, and takes the bot rules from the
// environment again, null when the variable is unset. The title is only requested, for the game
// flow to show.
void ReturnFromReplay() {
    screen.fromTitle = false;
    EndMatch();
    replay::EndPlayback(std::make_unique<platform::SteadyClock>());
    UnlockSeed();
    SelectBotPlayRules(std::getenv("TAMO_BOT_RULES"));
    SetAutopilot(screen.autopilotBefore);
    gameFlow.Request(FlowRequest::ShowTitle);
}
