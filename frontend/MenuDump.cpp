// This subsystem's part of the world dump.
#include "frontend/MenuDump.h"
#include "core/GameFlow.h"
#include "frontend/PauseMenu.h"
#include "frontend/Screens.h"
#include "frontend/SettingsScreen.h"

namespace {

// The name a menu is reported under; null for a menu that is not one of the screens.
nlohmann::json MenuName(const Menu* menu) {
    if (menu == nullptr) {
        return nullptr;
    }
    if (menu == &screens.titleMenu) {
        const bool rules = screens.instructionsMenu != nullptr && screens.instructionsMenu->visible;
        if (rules) {
            return "instructions";
        }
        // The replays screen is a sub-menu of the title as well (game/ builds it).
        for (const auto& [name, sub] : screens.titleMenu.subMenus) {
            if (name == "Replays" && sub != nullptr && sub->visible) {
                return "replays";
            }
        }
        return "title";
    }
    if (menu == &screens.logoScreen) {
        return "logo";
    }
    if (menu == &screens.gameOverScreen) {
        return "gameOver";
    }
    if (menu == &pauseMenu.menu) {
        return "pause";
    }
    if (menu == &settingsScreen.menu) {
        return "settings";
    }
    return "other";
}

}  // namespace

nlohmann::json DumpMenu() {
    nlohmann::json menu;
    menu["activeMenu"] = MenuName(gameFlow.activeMenu);
    menu["focusedButton"] = nullptr;
    if (gameFlow.activeMenu != nullptr && gameFlow.activeMenu->CurrentButton() != nullptr) {
        menu["focusedButton"] = gameFlow.activeMenu->CurrentName();
    }
    menu["titleBuilt"] = screens.titleSceneBuilt;
    menu["gameOverShown"] = gameFlow.screen == Screen::GameOver;
    menu["logoCounter"] = screens.logosBuilt ? nlohmann::json(screens.logoCounter) : nullptr;
    return menu;
}
