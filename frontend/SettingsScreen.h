#pragma once
// The settings screen: one row per setting in two columns (the game's settings on the left,
// the key bindings on the right), a menu of the menu framework driven by keyboard, mouse and
// pad alike.
//
// Up and down (arrows, the keyboard axis, the d-pad) go from row to row; left and right change
// the value of the focused row; accept (RETURN, pad A, a click) steps it on, or on a key row
// waits for the next key or mouse button, which is then bound (Escape gives up, BACKSPACE
// unbinds). Conflicting bindings are shown. Every change applies at once and is written to the
// settings file (through the hook the game sets). Escape, BACKSPACE or pad B leave the screen
// for the screen it was opened from.
#include <functional>
#include <string>
#include <vector>

#include "core/GameFlow.h"
#include "frontend/Menu.h"

// Runs after every change the screen makes to the settings: the game applies them and writes
// the file. Null: only the settings record changes (tests of the screen alone).
extern std::function<void()> settingsChangedHook;

class SettingsMenu : public Menu {
  public:
    // Waits for a key while a binding row has been accepted; otherwise the framework's drive.
    void Drive() override;
};

struct SettingsScreenState {
    SettingsMenu menu;
    bool built = false;
    TextureHandle picture;
    FontHandle font;
    // Per row: its label and its value text.
    std::vector<TextHandle> labels;
    std::vector<TextHandle> values;
    // The line of hints under the key bindings.
    std::vector<TextHandle> hints;
    // The row waiting for a key, -1 when none.
    int capturing = -1;
    // The menu and the screen to go back to, and the menu's button to focus.
    Menu* returnTo = nullptr;
    Screen returnScreen = Screen::Title;
    std::string returnButton;
};

extern SettingsScreenState settingsScreen;

// Builds the screen once (hidden) and shows it over `from`, which is hidden and disabled; the
// screen becomes the active menu with its first row focused.
void ShowSettingsScreen(Menu* from, const std::string& fromButton);
// Hides the screen, shows and enables the menu it was opened from and focuses its button.
void LeaveSettingsScreen();
// Removes the screen's buttons, texts and picture (the title scene's close, shutdown, tests).
void CloseSettingsScreen();

// The rows' names in order (the focused button's name in the dump), and each row's value text
// as shown.
int SettingsRowCount();
std::string SettingsRowValue(int row);
