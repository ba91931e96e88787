#pragma once
#include "frontend/Menu.h"

// The title menu, logo screen and game-over screen.
struct Screens {
    Menu titleMenu;
    Menu logoScreen;
    Menu gameOverScreen;
    bool titleSceneBuilt = false;
};

extern Screens screens;

void ShowLogoScreen();
void BuildTitleMenu();
void ShowTitleMenu();
void HideTitleMenu();
// The title menu's close step: tears down the title scene.
void CloseTitleMenu();
void TearDownTitleScene();
// Shows the game-over screen with the outcome of the match for the local player; builds it
// only once until it is left, however often the end of the match calls it.
void ShowGameOver(bool won);
// Hides the game-over screen and releases its picture.
void HideGameOverScreen();
