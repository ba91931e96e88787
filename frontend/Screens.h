#pragma once
// The screens of the front end: the logo screen, the title menu over its scene of bouncing
// emblems, the instruction screen inside the title menu, and the game-over screen.
//
// Start-up shows the logo screen and builds the title menu; the logo screen ends by asking for
// the title menu (FlowRequest::ShowTitle). The title's buttons start a match or a network game,
// switch the display mode, show the rules or quit; a start asks for the menu to close
// (FlowRequest::CloseMenu), and the frame loop then closes the title scene. When a match runs
// out of time the world data shows the game-over screen, whose button asks for the match end and
// the title menu; at the end of that frame the frame loop takes the screen down
// (HideGameOverScreen). Screens change only through the game flow's requests (core/GameFlow.h).
#include <array>
#include <cstdint>

#include "frontend/Menu.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "match/MatchState.h"

struct Screens {
    static constexpr int kLetterCount = 15;

    Menu titleMenu;
    Menu logoScreen;
    Menu gameOverScreen;
    // A sub-menu of titleMenu (owned by it) while the instruction screen is built.
    Menu* instructionsMenu = nullptr;
    Camera titleCamera;
    MenuPlacementOptions placement;
    // The title's emblems: live objects of the menu world.
    std::array<ObjectReference, kLetterCount> titleLetters{};

    TextureHandle titleBackground;  // "bgTitle"
    TextureHandle titleButtons;     // "btnTitle"
    TextureHandle replaysButton;    // "btnReplays": the ninth button's own one-row sheet
    TextureHandle titleGlyphs;      // "chrTitleChars"
    TextureHandle instructionPicture;
    TextureHandle logoPicture;
    TextureHandle gameOverPicture;
    FontHandle menuFont;

    // "title built": the title scene exists.
    bool titleSceneBuilt = false;
    bool instructionsBuilt = false;
    bool logosBuilt = false;

    // The logo screen counts its frames: the first logo until the switch frame, the second
    // until the end frame.
    uint32_t logoCounter = 0;
    uint32_t logoSwitchFrame = 120;
    uint32_t logoEndFrame = 240;
};

extern Screens screens;

// The logo screen: built once, it becomes the active menu.
void ShowLogoScreen();
// Builds the title scene, its buttons and the instruction screen once; nothing when built.
void BuildTitleMenu();
// Builds the title when needed, makes it visible and enabled, its camera and itself active.
void ShowTitleMenu();
void HideTitleMenu();
// Tears the title scene down when it is built: the emblems, the instruction screen, every
// button and the title's textures.
void CloseTitleScene();
// The close step of a game start that may come from any screen (a network join): the title
// scene as CloseTitleScene, and the logo or game-over screen when one is up.
void CloseTitleMenu();

// The title buttons' actions.
// Starts a single-player match of the mode (0 deathmatch, 1 team match) on a stage drawn from
// the registry; the empty registry raises GameException.
void StartSinglePlayerAction(MatchState mode);
// Disables the title and hands a stage drawn from the registry to the network game start.
void StartNetworkAction();
// Switches between windowed and full screen and places the backgrounds for the new size.
void ToggleFullScreenAction();
// Places the full-screen backgrounds for the screen's present size.
void PlaceScreensForSize();
void ShowInstructions();
void LeaveInstructions();

// Shows the game-over screen with the outcome of the match for the local player; builds it
// only once until it is left, however often the end of the match calls it.
void ShowGameOver(bool won);
// The game-over button: hides the screen and asks for the match end and the title menu.
void LeaveGameOver();
// The frame loop's clean-up once the game-over screen is left: the screen is destroyed and its
// picture released, so the next match end builds it anew.
void HideGameOverScreen();

// The title emblems' collision callback: a burst of sparks of a random colour at the contact.
void LetterCollision(void* self, void* other, Vector3D relativeVelocity, Vector3D contactPoint);
