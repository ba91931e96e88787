#pragma once
// The spine's global state: the main window and the flags through which menus, the match and
// the game-over screen hand control to each other at the end of a frame.

class Menu;
namespace platform {
class Window;
}

extern platform::Window* mainWindow;
extern bool quitRequested;
extern Menu* activeMenu;
extern bool closeActiveMenu;
extern bool returnToTitlePending;
extern bool matchEndPending;
extern bool titleMenuPending;
extern bool gameOverShown;

class GameTimer;
// The program clock, started at start-up and stopped at shutdown.
extern GameTimer frameClock;
