/*
 * Runs the settings screen: a two-column menu whose rows are built once from a table and act
 * straight on the global settings. The table index of a row is also its button's tag and its place
 * among the value texts, so one number links input, setting and display. A step or click goes
 * through StepRow to the row's function, then through Changed, which calls the hook and rewrites
 * the value texts. Key rows instead set a capture state that the next Drive calls read until an
 * input arrives. Showing builds on demand and remembers the menu and screen to return to; leaving
 * only hides the screen, while closing destroys it.
 */
#include "frontend/SettingsScreen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "agents/BotBrain.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/Settings.h"
#include "frontend/Screens.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "platform/Utf8.h"
#include "platform/input/InputDevices.h"

// Called by Changed() once the new value is already in settings and before the texts are
// rewritten. It may be empty, in which case changes still take effect in settings.
std::function<void()> settingsChangedHook;
SettingsScreenState settingsScreen;

namespace {
// The hook is dropped together with the state, so a callback set before the reset is not called
// after it.
const GlobalReset settingsScreenReset(ResetStep::kSettingsScreen, [] {
    settingsScreen = SettingsScreenState();
    settingsChangedHook = nullptr;
});
}  // namespace

namespace {

// The picture: the backdrop over v 0 to 0.75, a focused row's bar and a plain row's bar below.
constexpr TexRect kBackdropRect{0, 0, 1, 0.75f};
// Both bars are 80 pixel rows of a 1024-row picture (800 to 880 and 900 to 980), divided by 1024
// to give v. They lie below the backdrop, which ends at 0.75 x 1024 = 768.
constexpr TexRect kFocusedBar{0, 800.0f / 1024, 1, 880.0f / 1024};
constexpr TexRect kPlainBar{0, 900.0f / 1024, 1, 980.0f / 1024};
// Rows: the top one's top edge, a row's pitch and its bar's height, in screen units.
constexpr float kFirstRowTop = 0.865f;
// The pitch exceeds the bar height by 0.0075, which is the gap between two bars. Fourteen rows put
// the lowest bar of the left column at 0.1175 down to 0.0675, so there is little room for more
// rows at this pitch.
constexpr float kRowPitch = 0.0575f;
constexpr float kRowHeight = 0.05f;
// The two columns, as fractions of the screen's width.
constexpr float kLeftColumn[2] = {0.06f, 0.49f};
constexpr float kRightColumn[2] = {0.51f, 0.94f};
// Texts: a row's label left in its bar, its value right; conflicting keys in the warning colour.
constexpr float kTextInset = 0.015f;
constexpr std::array<uint8_t, 3> kLabelColour{225, 232, 255};
constexpr std::array<uint8_t, 3> kValueColour{255, 214, 120};
constexpr std::array<uint8_t, 3> kWarningColour{255, 110, 90};
constexpr uint8_t kAlignLeftMiddle = 0x21;
constexpr uint8_t kAlignRightMiddle = 0x24;

// StepSensitivity counts in tenths with factors of 10 that match this step; change them together
// or the result is scaled wrongly.
constexpr float kSensitivityStep = 0.1f;
constexpr int kVolumeStep = 10;
constexpr int kDeadZoneStep = 5;

// Value rows react to left, right and accept. Action and Key rows react to accept alone, so an
// arrow key cannot restore the defaults or start a capture.
enum class RowKind { Value, Action, Key };

// Key rows leave both function pointers null, so the kind must be checked before either is called.
// StepRow also compares the name to find the rows that change the screen size.
struct Row {
    const char* name;
    const char* label;
    RowKind kind;
    // A value row's change by one step (+1 or -1); an action row's deed (step 0).
    void (*change)(int step);
    // The value as shown.
    std::string (*value)();
};

std::string Fixed(float v) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(v));
    return text;
}

// Rounding first also pulls an off-grid value onto the grid: 1.26 becomes 13 tenths, and a step of
// +1 gives 1.4.
float StepSensitivity(float v, int step) {
    // Whole tenths, so a run of steps never drifts off the grid; past an end it wraps.
    int tenths = static_cast<int>(std::lround(v * 10.0f)) + step;
    const int low = static_cast<int>(std::lround(Settings::kMinSensitivity * 10));
    const int high = static_cast<int>(std::lround(Settings::kMaxSensitivity * 10));
    if (tenths > high) {
        tenths = low;
    } else if (tenths < low) {
        tenths = high;
    }
    return static_cast<float>(tenths) * kSensitivityStep;
}

// Wrapping lands on the opposite end and drops the overshoot: with a range of 0 to 100, 95 + 10
// gives 0, not 5. A value lying off the step grid therefore joins it after a wrap.
int StepWrapped(int v, int step, int low, int high) {
    v += step;
    if (v > high) {
        return low;
    }
    if (v < low) {
        return high;
    }
    return v;
}

void LeaveAction(int) {
    LeaveSettingsScreen();
}

// The table is built on the first call and never altered, so references to its rows stay valid
// even while the menu is torn down and rebuilt. The row functions capture nothing and read the
// globals at the time of the call. The order matters: the value and action rows come first, with
// Back last among them, then one key row for each command.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> r = {
            {"MouseSensitivity", "Mouse sensitivity", RowKind::Value,
             [](int step) {
                 settings.mouseSensitivity = StepSensitivity(settings.mouseSensitivity, step);
             },
             [] { return Fixed(settings.mouseSensitivity); }},
            {"InvertLook", "Invert look", RowKind::Value,
             [](int) { settings.invertLook = !settings.invertLook; },
             [] { return std::string(settings.invertLook ? "On" : "Off"); }},
            {"FieldOfView", "Field of view", RowKind::Value,
             [](int step) {
                 settings.fieldOfView =
                     StepWrapped(settings.fieldOfView, step, Settings::kMinFieldOfView,
                                 Settings::kMaxFieldOfView);
             },
             [] { return std::to_string(settings.fieldOfView) + "\xC2\xB0"; }},
            {"MusicVolume", "Music volume", RowKind::Value,
             [](int step) {
                 settings.musicVolume =
                     StepWrapped(settings.musicVolume, step * kVolumeStep, 0, Settings::kMaxVolume);
             },
             [] { return std::to_string(settings.musicVolume) + "%"; }},
            {"EffectsVolume", "Effects volume", RowKind::Value,
             [](int step) {
                 settings.effectsVolume = StepWrapped(settings.effectsVolume, step * kVolumeStep, 0,
                                                      Settings::kMaxVolume);
             },
             [] { return std::to_string(settings.effectsVolume) + "%"; }},
            {"PadLookSpeed", "Pad look speed", RowKind::Value,
             [](int step) {
                 settings.padLookSensitivity = StepSensitivity(settings.padLookSensitivity, step);
             },
             [] { return Fixed(settings.padLookSensitivity); }},
            {"PadDeadZone", "Pad dead zone", RowKind::Value,
             [](int step) {
                 settings.padDeadZone = StepWrapped(settings.padDeadZone, step * kDeadZoneStep, 0,
                                                    Settings::kMaxDeadZone);
             },
             [] { return std::to_string(settings.padDeadZone) + "%"; }},
            {"WindowSize", "Window size", RowKind::Value,
             [](int step) {
                 const int count = static_cast<int>(kWindowSizes.size());
                 // A size that is not in the list counts as entry 0, so a step forward picks entry
                 // 1 and a step back picks the last.
                 int at = 0;
                 for (int i = 0; i < count; ++i) {
                     if (kWindowSizes[static_cast<size_t>(i)].width == settings.windowWidth &&
                         kWindowSizes[static_cast<size_t>(i)].height == settings.windowHeight) {
                         at = i;
                     }
                 }
                 // Adding count keeps the left operand from going negative, since % keeps the sign
                 // in C++: from entry 0, step -1 gives count - 1.
                 at = (at + step + count) % count;
                 settings.windowWidth = kWindowSizes[static_cast<size_t>(at)].width;
                 settings.windowHeight = kWindowSizes[static_cast<size_t>(at)].height;
             },
             [] {
                 return std::to_string(settings.windowWidth) + " x " +
                        std::to_string(settings.windowHeight);
             }},
            {"FullScreen", "Full screen", RowKind::Value, [](int) { ToggleFullScreenAction(); },
             [] { return std::string(graphicsManager.FullScreen() ? "On" : "Off"); }},
            {"BotCount", "Bots in a match", RowKind::Value,
             [](int step) {
                 settings.botCount = StepWrapped(settings.botCount, step, 0, Settings::kMaxBots);
             },
             [] { return std::to_string(settings.botCount); }},
            {"BotSkill", "Bot skill", RowKind::Value,
             [](int step) {
                 settings.botSkill =
                     StepWrapped(settings.botSkill, step, Settings::kMinSkill, Settings::kMaxSkill);
                 // The skill is handed on at once, besides being stored, without relying on the
                 // hook.
                 SetBotSkill(settings.botSkill);
             },
             [] { return std::string(BotSkillLevel(settings.botSkill).name); }},
            {"TeamColours", "Team colours", RowKind::Value,
             [](int) {
                 // With two values the direction has no meaning, so left and right both flip the
                 // setting.
                 settings.teamPalette = settings.teamPalette == TeamPalette::Safe
                                            ? TeamPalette::Classic
                                            : TeamPalette::Safe;
             },
             [] {
                 return std::string(settings.teamPalette == TeamPalette::Safe
                                        ? "Colour-blind safe"
                                        : "Red / blue (classic)");
             }},
            {"DefaultKeys", "Restore default keys", RowKind::Action,
             [](int) { settings.bindings = Settings::DefaultBindings(); },
             [] { return std::string(); }},
            {"SettingsBack", "Back", RowKind::Action, LeaveAction, [] { return std::string(); }},
        };
        // Key rows follow the order of the command numbers; CommandOfRow depends on it.
        for (int c = 0; c < kBoundCommandCount; ++c) {
            r.push_back({BoundCommandName(static_cast<BoundCommand>(c)),
                         BoundCommandLabel(static_cast<BoundCommand>(c)), RowKind::Key, nullptr,
                         nullptr});
        }
        return r;
    }();
    return rows;
}

// Must equal the number of value and action rows in the table. It splits the columns, converts
// rows to commands and, less one, identifies the Back row in StepRow, so adding a row before the
// key rows means raising it.
constexpr int kLeftRows = 14;

// Valid for key rows only: row 14 is command 0, while a row of the left column would give a
// negative number. Callers check the row's kind or take the row from a running capture.
int CommandOfRow(int row) {
    return row - kLeftRows;
}

// The texts are UTF-8 and must be decoded, not widened byte by byte: the degree sign of the field
// of view is two bytes but one character.
std::wstring Wide(const std::string& text) {
    return platform::FromUtf8(text);
}

bool RowConflicts(int row) {
    if (Rows()[static_cast<size_t>(row)].kind != RowKind::Key) {
        return false;
    }
    const std::vector<int> conflicts = BindingConflicts(settings.bindings);
    return std::find(conflicts.begin(), conflicts.end(), CommandOfRow(row)) != conflicts.end();
}

// Every row is rewritten, because a change to one binding can create or end a conflict on another
// row. Needs one value text for each row, so it may run only after Build has created them.
void RefreshTexts() {
    SettingsScreenState& s = settingsScreen;
    for (int row = 0; row < SettingsRowCount(); ++row) {
        ScreenText& value = s.values[static_cast<size_t>(row)]->second;
        std::string shown = SettingsRowValue(row);
        if (row == s.capturing) {
            shown = "press a key (Esc: keep, Backspace: none)";
        } else if (RowConflicts(row)) {
            shown += "  (also bound)";
        }
        value.text = Wide(shown);
        value.colour = RowConflicts(row) ? kWarningColour : kValueColour;
    }
}

void Changed() {
    if (settingsChangedHook) {
        settingsChangedHook();
    }
    RefreshTexts();
}

void Relayout(int focusedRow);

// The row of a button: its tag.
void StepRow(MenuButton& button, int step) {
    // The tag is copied because Relayout destroys the buttons; after that call the button
    // reference must not be used.
    const int tag = button.tag;
    const Row& row = Rows()[static_cast<size_t>(tag)];
    const std::string name = row.name;
    switch (row.kind) {
        case RowKind::Value:
            // Accept (a click, RETURN, pad A) steps forward as right does.
            row.change(step == 0 ? 1 : step);
            // Comes before Relayout so that a hook which applies the new size has run by the time
            // the rows are placed.
            Changed();
            // A new screen size moves every row: the screen is laid out again.
            if (name == "WindowSize" || name == "FullScreen") {
                Relayout(tag);
            }
            break;
        case RowKind::Action:
            if (step == 0) {
                row.change(0);
                // Back alters no setting and has already hidden the screen, so it skips the hook.
                // Restoring the default keys does go through Changed().
                if (button.tag != kLeftRows - 1) {
                    Changed();
                }
            }
            break;
        case RowKind::Key:
            if (step == 0) {
                // Only marks the row as waiting. The input is read by later calls of
                // SettingsMenu::Drive, which stop driving the menu until the capture ends.
                settingsScreen.capturing = button.tag;
                RefreshTexts();
            }
            break;
    }
}

void Focus(MenuButton& button) {
    button.sprite->second.texRect = kFocusedBar;
}

void Unfocus(MenuButton& button) {
    button.sprite->second.texRect = kPlainBar;
}

// Left and right change the focused row, forward and back.
void StepCurrent(Menu& menu, int step) {
    if (MenuButton* button = menu.CurrentButton()) {
        StepRow(*button, step);
    }
}

float Aspect() {
    return graphicsManager.AspectRatio();
}

// Creates the screen disabled and hidden; ShowSettingsScreen turns it on. Positions are worked out
// from the aspect ratio of this moment, so a new screen size needs the close and rebuild done by
// Relayout.
void Build() {
    SettingsScreenState& s = settingsScreen;
    if (s.built) {
        return;
    }
    s.picture = graphicsManager.LoadTexture(L"SettingsScreen", L"Assets/Menus/SettingsScreen.dds");
    s.font = graphicsManager.LoadFont(L"SettingsFont", L"Arial", 17, 7, 700);
    Menu& menu = s.menu;
    menu.AddBackgroundSprite();
    menu.SetBackground(s.picture, kBackdropRect[0], kBackdropRect[1], kBackdropRect[2],
                       kBackdropRect[3], 1, 1, 1);
    menu.PlaceBackground(0, Aspect(), 0, 1);
    const float aspect = Aspect();
    std::vector<ButtonPosition> positions;
    for (int row = 0; row < SettingsRowCount(); ++row) {
        const bool left = row < kLeftRows;
        const int line = left ? row : row - kLeftRows;
        const float* column = left ? kLeftColumn : kRightColumn;
        // Row 0 spans 0.865 down to 0.815 and row 1 starts at 0.8075. The right column restarts at
        // the same top because its line number counts from its own first row.
        const float top = kFirstRowTop - static_cast<float>(line) * kRowPitch;
        const float bottom = top - kRowHeight;
        const Row& r = Rows()[static_cast<size_t>(row)];
        // Button edges run from 0 to the aspect ratio across the screen, hence the factor on the
        // columns; the texts below take x as a plain fraction of the width. The row is passed as
        // the tag, which StepRow uses as the table index.
        positions.push_back(menu.AddButton(
            r.name, kPlainBar, column[0] * aspect, column[1] * aspect, bottom, top, row, Focus,
            nullptr, Unfocus, [](MenuButton& b) { StepRow(b, 0); }, nullptr, s.picture));
        MenuButton& button = *positions.back()->second;
        button.onLeft = [](Menu& m) { StepCurrent(m, -1); };
        button.onRight = [](Menu& m) { StepCurrent(m, 1); };
        button.onBack = [](Menu&) { LeaveSettingsScreen(); };
        // A text's line height is a fraction of the screen's width and its width one of the
        // height; a centred text's anchor sits one line height above its middle.
        const float middle = (top + bottom) / 2 + kRowHeight;
        const float lineHeight = kRowHeight / aspect;
        TextHandle label = graphicsManager.AddText(L"SettingsLabel");
        ScreenText& l = label->second;
        l.text = Wide(r.label);
        l.font = s.font;
        l.x = column[0] + kTextInset;
        l.y = middle;
        l.lineHeight = lineHeight;
        l.lineWidth = (column[1] - column[0]) * 0.6f * aspect;
        l.align = kAlignLeftMiddle;
        l.colour = kLabelColour;
        l.visible = false;
        s.labels.push_back(label);
        TextHandle value = graphicsManager.AddText(L"SettingsValue");
        ScreenText& v = value->second;
        v.font = s.font;
        v.x = column[1] - kTextInset;
        v.y = middle;
        v.lineHeight = lineHeight;
        v.lineWidth = (column[1] - column[0]) * 0.7f * aspect;
        v.align = kAlignRightMiddle;
        v.colour = kValueColour;
        v.visible = false;
        s.values.push_back(value);
    }
    // How to use the screen, under the key rows.
    const char* const hintLines[] = {"Up / Down, d-pad: choose a row",
                                     "Left / Right: change it    Return, A, click: step or bind",
                                     "Esc, Backspace, B: back"};
    for (int i = 0; i < 3; ++i) {
        TextHandle hint = graphicsManager.AddText(L"SettingsHint");
        ScreenText& h = hint->second;
        h.text = Wide(hintLines[i]);
        h.font = s.font;
        h.x = kRightColumn[0] + kTextInset;
        // The first hint sits 0.6 of a pitch below the slot after the last key row, and the others
        // follow 0.7 of a pitch apart, so more commands push the hints down.
        h.y = kFirstRowTop - (static_cast<float>(kBoundCommandCount) + 0.6f + 0.7f * i) * kRowPitch;
        h.lineHeight = kRowHeight / aspect;
        h.lineWidth = (kRightColumn[1] - kRightColumn[0]) * aspect;
        h.align = 0x11;
        h.colour = kLabelColour;
        h.visible = false;
        s.hints.push_back(hint);
    }
    // One chain from the top of the left column to the bottom of the right one and around.
    const size_t count = positions.size();
    for (size_t i = 0; i < count; ++i) {
        MenuButton& button = *positions[i]->second;
        button.Link(kLinkDown, positions[(i + 1) % count]);
        // Adding count before subtracting 1 keeps the unsigned index from wrapping below zero: for
        // row 0 it gives the last row. Left and right get no links, as they step the value.
        button.Link(kLinkUp, positions[(i + count - 1) % count]);
    }
    menu.SetEnabled(false, true);
    menu.SetVisible(false, true);
    s.built = true;
    RefreshTexts();
}

// The texts are made through graphicsManager, not by the menu, so they have to be switched
// separately whenever the menu is shown or hidden.
void ShowTexts(bool show) {
    for (TextHandle& t : settingsScreen.labels) {
        t->second.visible = show;
    }
    for (TextHandle& t : settingsScreen.values) {
        t->second.visible = show;
    }
    for (TextHandle& t : settingsScreen.hints) {
        t->second.visible = show;
    }
}

// The key or mouse button that went down this frame while a row waits for one; false when none.
bool TakeCapture(std::string& input) {
    const KeyState& k = keyState;
    for (size_t code = 1; code < k.keys.size(); ++code) {
        if (k.keys[code] == kKeyPressed) {
            input = platform::KeyNameOf(static_cast<int>(code));
            return true;
        }
    }
    const char* mouse[KeyState::kMouseButtonCount] = {"MOUSE_LEFT", "MOUSE_RIGHT", "MOUSE_MIDDLE"};
    for (size_t b = 0; b < k.mouseButtons.size(); ++b) {
        if (k.mouseButtons[b] == kKeyPressed) {
            input = mouse[b];
            return true;
        }
    }
    return false;
}

// Closing first puts the earlier screen back into gameFlow, so that showing again records that one
// as the return screen instead of Settings. Focus returns to the same row, which relies on
// menu.buttons keeping the order in which Build added them.
void Relayout(int focusedRow) {
    SettingsScreenState& s = settingsScreen;
    Menu* from = s.returnTo;
    const std::string fromButton = s.returnButton;
    CloseSettingsScreen();
    ShowSettingsScreen(from, fromButton);
    auto position = s.menu.buttons.begin();
    std::advance(position, focusedRow);
    s.menu.SetCurrent(position);
}

}  // namespace

void SettingsMenu::Drive() {
    SettingsScreenState& s = settingsScreen;
    // While a row waits, the menu itself is not driven, so arrows, RETURN and mouse clicks can be
    // bound instead of moving the focus or pressing a button.
    if (s.capturing >= 0) {
        std::string input;
        if (TakeCapture(input)) {
            const int command = CommandOfRow(s.capturing);
            // Cleared before the texts are refreshed, otherwise the row would keep showing the
            // prompt. The command is worked out first because it depends on this value.
            s.capturing = -1;
            if (input == "ESCAPE") {
                RefreshTexts();
                return;
            }
            // Other commands keep the same input if they already have it; the refresh then marks
            // the rows as also bound. Escape and Backspace are taken as cancel and unbind, so
            // neither can be bound here.
            settings.bindings[static_cast<size_t>(command)] =
                input == "BACK" ? std::string(kUnboundInput) : input;
            Changed();
        }
        return;
    }
    if (keyState.keys[dik::kEscape] == kKeyPressed) {
        LeaveSettingsScreen();
        return;
    }
    Menu::Drive();
}

void ShowSettingsScreen(Menu* from, const std::string& fromButton) {
    Build();
    SettingsScreenState& s = settingsScreen;
    s.returnTo = from;
    s.returnButton = fromButton;
    s.capturing = -1;
    if (from != nullptr) {
        from->SetEnabled(false, false);
        from->SetVisible(false, false);
    }
    s.menu.SetVisible(true, true);
    s.menu.SetEnabled(true, true);
    ShowTexts(true);
    RefreshTexts();
    s.menu.SetCurrent(s.menu.buttons.begin());
    gameFlow.activeMenu = &s.menu;
    // Has to be read before the next line overwrites it, and the settings screen must not be up
    // already, or leaving would lead back to Settings.
    s.returnScreen = gameFlow.screen;
    gameFlow.screen = Screen::Settings;
}

// Hides the screen but keeps it built, so the next showing reuses it. With no menu to return to,
// no menu is active afterwards.
void LeaveSettingsScreen() {
    SettingsScreenState& s = settingsScreen;
    s.capturing = -1;
    s.menu.SetEnabled(false, true);
    s.menu.SetVisible(false, true);
    ShowTexts(false);
    Menu* back = s.returnTo;
    gameFlow.activeMenu = back;
    // A screen set by something else in the meantime is left alone.
    if (gameFlow.screen == Screen::Settings) {
        gameFlow.screen = s.returnScreen;
    }
    if (back != nullptr) {
        back->SetVisible(true, false);
        back->SetEnabled(true, false);
        // If the remembered button is not found, the menu keeps whatever button it had as current.
        if (const auto button = back->Find(s.returnButton)) {
            back->SetCurrent(*button);
        }
    }
}

// Does nothing when the screen is not built. It does not bring the returning menu back; that is
// the work of LeaveSettingsScreen.
void CloseSettingsScreen() {
    SettingsScreenState& s = settingsScreen;
    if (!s.built) {
        return;
    }
    // Keeps the flow from holding on to a menu that is about to lose its buttons.
    if (gameFlow.activeMenu == &s.menu) {
        gameFlow.activeMenu = nullptr;
    }
    if (gameFlow.screen == Screen::Settings) {
        gameFlow.screen = s.returnScreen;
    }
    s.menu.DestroyMenu();
    for (TextHandle& t : s.labels) {
        graphicsManager.RemoveText(t);
    }
    for (TextHandle& t : s.values) {
        graphicsManager.RemoveText(t);
    }
    for (TextHandle& t : s.hints) {
        graphicsManager.RemoveText(t);
    }
    // Build appends to these lists, so old handles left in them would shift the rows and make
    // RefreshTexts write to removed texts.
    s.labels.clear();
    s.values.clear();
    s.hints.clear();
    if (s.picture) {
        graphicsManager.ReleaseTexture(s.picture);
    }
    s.picture = {};
    s.built = false;
    s.capturing = -1;
}

int SettingsRowCount() {
    return static_cast<int>(Rows().size());
}

// Key rows read their binding directly, since their value function is null; action rows give an
// empty text. The row is not range-checked and must lie between 0 and SettingsRowCount() - 1.
std::string SettingsRowValue(int row) {
    const Row& r = Rows()[static_cast<size_t>(row)];
    if (r.kind == RowKind::Key) {
        return settings.bindings[static_cast<size_t>(CommandOfRow(row))];
    }
    return r.value();
}
