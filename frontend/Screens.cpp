#include "frontend/Screens.h"

#include "core/Spine.h"

void ShowLogoScreen() {
    activeMenu = &screens.logoScreen;
}
void BuildTitleMenu() {}
void ShowTitleMenu() {
    activeMenu = &screens.titleMenu;
}
void HideTitleMenu() {}
void CloseTitleMenu() {
    TearDownTitleScene();
}
void TearDownTitleScene() {
    screens.titleSceneBuilt = false;
}
void ShowGameOver(bool) {
    if (gameOverShown) {
        return;
    }
    gameOverShown = true;
    activeMenu = &screens.gameOverScreen;
}
void HideGameOverScreen() {}
