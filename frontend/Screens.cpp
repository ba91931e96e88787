#include "frontend/Screens.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "agents/Emitter.h"
#include "core/GameException.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "frontend/SettingsScreen.h"
#include "input/BindingTargets.h"
#include "input/KeyState.h"
#include "mapdata/GameParser.h"
#include "mapdata/GraphicsHalf.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/Components.h"

// The global instance (core/Globals.h).
Screens screens TAMO_GLOBAL(kScreens);

namespace {
const GlobalReset screensReset(ResetStep::kScreens, [] { screens = Screens(); });
}  // namespace

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// The title buttons in the placement file's order, with their actions.
constexpr int kTitleButtonCount = 6;
constexpr const char* kTitleButtonNames[kTitleButtonCount] = {"SingleDMButton", "SingleTMButton",
                                                              "MultiButton",    "FullscreenButton",
                                                              "RulesButton",    "ExitButton"};
constexpr int kExitButton = 5;
// The placement file lays the six buttons out in two rows of three.
constexpr int kTitleColumns = 3;
constexpr int kBackButtonRect = 6;
// The seventh title button opens the settings screen. Its picture is the button sheet's last
// row (the placement file's rectangle 7); it sits under the middle column, between the rules
// and the exit button in the ring of links.
constexpr const char* kSettingsButtonName = "SettingsButton";
constexpr int kSettingsButtonRect = 7;
constexpr std::array<float, 4> kSettingsButtonPlace{0.487f, 0.847f, 0.12f, 0.21f};
// The eighth opens the replays screen (game/ answers the flow's ShowReplays request). The sheet's
// rows are all taken, so its picture is a sheet of its own with one row; it sits right of the
// settings button, after it in the ring.
constexpr const char* kReplaysButtonName = "ReplaysButton";
constexpr TexRect kReplaysButtonRect{0, 0, 0.5f, 1};
constexpr std::array<float, 4> kReplaysButtonPlace{0.887f, 1.247f, 0.12f, 0.21f};
constexpr int kGameOverButtonRect = 7;

// Which cell of the glyph sheet (uMin, vMin, uMax, vMax) each of the fifteen emblems shows.
constexpr TexRect kCellA{0, 0, 0.5f, 0.25f};
constexpr TexRect kCellB{0.5f, 0, 1, 0.25f};
constexpr TexRect kCellC{0, 0.25f, 0.5f, 0.5f};
constexpr TexRect kCellD{0.5f, 0.25f, 1, 0.5f};
constexpr TexRect kCellE{0, 0.5f, 0.5f, 0.75f};
constexpr TexRect kCellF{0.5f, 0.5f, 1, 0.75f};
constexpr TexRect kCellG{0, 0.75f, 0.5f, 1};
constexpr std::array<TexRect, Screens::kLetterCount> kLetterCells = {
    kCellA, kCellB, kCellC, kCellC, kCellD, kCellE, kCellA, kCellB,
    kCellD, kCellD, kCellA, kCellF, kCellB, kCellG, kCellD};

// Spring anchor and start point (x, y; z is 0) of each emblem.
struct LetterPlace {
    float anchorX, anchorY, startX, startY;
};
constexpr std::array<LetterPlace, Screens::kLetterCount> kLetterPlaces = {{
    {-4, 2, -4.5f, 2.5f},
    {-3.25f, 2.2f, -3.75f, 1.7f},
    {-2.5f, 2.4f, -3, 2.9f},
    {-1.75f, 2.6f, -2.25f, 2.1f},
    {-1, 2.8f, -1.75f, 3.3f},
    {-0.25f, 2.8f, -1.25f, 2.3f},
    {1.75f, 2.6f, 2.25f, 3.1f},
    {2.5f, 2.4f, 3, 1.9f},
    {3.25f, 2.2f, 3.75f, 1.7f},
    {4, 2, 4.5f, 2.5f},
    {-2, 1, -2.5f, 0},
    {-1, 1, -1.5f, 0},
    {0, 1, 0, 0},
    {1, 1, 1.5f, 0},
    {2, 1, 2.5f, 0},
}};

constexpr float kLetterSize = 0.75f;
constexpr float kLetterSphereScale = 0.36f;
// Letter sparks: one frame, ten particles per unit of impact speed.
constexpr float kSparksPerSpeed = 10.0f;
constexpr float kSparkSpeed = 3.0f;

float ScreenAspect() {
    return graphicsManager.AspectRatio();
}

bool PressedThisFrame(int32_t state) {
    return state == kKeyPressed;
}

// Every title and instruction button shows the left half of its texture rectangle normally
// and the right half while it has the focus.
void ShowHighlightedHalf(MenuButton& button) {
    ScreenSprite& sprite = button.sprite->second;
    sprite.texRect[0] = 0.5f;
    sprite.texRect[2] = 1.0f;
}

void ShowNormalHalf(MenuButton& button) {
    ScreenSprite& sprite = button.sprite->second;
    sprite.texRect[0] = 0.0f;
    sprite.texRect[2] = 0.5f;
    sprite.angle = 0;
}

void ReleaseIfLoaded(TextureHandle& handle) {
    if (handle) {
        graphicsManager.ReleaseTexture(handle);
    }
    handle = {};
}

void PlaceFullScreen(Menu& menu) {
    menu.PlaceBackground(0, ScreenAspect(), 0, 1);
}

void BuildInstructions() {
    if (screens.instructionsBuilt) {
        return;
    }
    const MenuPlacementOptions& placement = screens.placement;
    screens.instructionPicture =
        graphicsManager.LoadTexture(L"Instruction", L"Assets/Menus/InstructionScreen.dds");
    Menu* menu = screens.titleMenu.AddSubMenu("Instructions")->second;
    screens.instructionsMenu = menu;
    menu->AddBackgroundSprite();
    menu->SetBackground(screens.instructionPicture, 0, 0, 1, 1, 1, 1, 1);
    PlaceFullScreen(*menu);
    const auto& rect = placement.screenRects[kBackButtonRect];
    const ButtonPosition back = menu->AddButton(
        "BackBtn", placement.texRects[kBackButtonRect], rect[0], rect[1], rect[2], rect[3], 0,
        ShowHighlightedHalf, nullptr, ShowNormalHalf, [](MenuButton&) { LeaveInstructions(); },
        nullptr, screens.titleButtons);
    // Escape and Backspace leave the rules as the back button does.
    back->second->onBack = [](Menu&) { LeaveInstructions(); };
    menu->SetEnabled(false, true);
    menu->SetVisible(false, true);
    screens.instructionsBuilt = true;
}

void BuildTitleLetters() {
    const CollisionNode node(BoundingSphere(Vector3D(0, 0, 0), 1), kLetterSphereScale,
                             LetterCollision);
    for (int i = 0; i < Screens::kLetterCount; ++i) {
        ObjectReference letter = objectManager.SpawnObject(worldData, "Ball");
        screens.titleLetters[static_cast<size_t>(i)] = letter;
        GameObject& object = *letter;
        if (object.HasGraphics()) {
            object.graphics.Erase();
            object.flags &= static_cast<uint8_t>(~GameObject::kGraphics);
        }
        object.billboard = GfxAddBillboard(L"Title_Letter");
        object.flags |= GameObject::kBillboard;
        Billboard& billboard = object.billboard->second;
        billboard.texture = screens.titleGlyphs;
        billboard.height = kLetterSize;
        billboard.width = kLetterSize;
        billboard.visible = true;
        billboard.texRect = kLetterCells[static_cast<size_t>(i)];
        if (object.HasPhysics()) {
            object.physics->SetCollision(node);
        }
    }
    for (int i = 0; i < Screens::kLetterCount; ++i) {
        GameObject& object = *screens.titleLetters[static_cast<size_t>(i)];
        if (!object.HasPhysics()) {
            continue;
        }
        const LetterPlace& place = kLetterPlaces[static_cast<size_t>(i)];
        PHYObject& body = *object.physics;
        if (body.oscillator) {
            body.oscillator->anchorPt = Vector3D(place.anchorX, place.anchorY, 0);
        }
        body.state.position = Vector3D(place.startX, place.startY, 0);
    }
}

// Gone, not only hidden: a match end empties the sprite list, and the logo screen must not
// keep a handle into it.
void TakeDownLogoScreen() {
    Menu& menu = screens.logoScreen;
    menu.SetEnabled(false, true);
    menu.SetVisible(false, true);
    menu.DestroyMenu();
    ReleaseIfLoaded(screens.logoPicture);
    screens.logosBuilt = false;
}

void LogoStep(Menu& menu) {
    ScreenSprite& sprite = menu.background->second;
    if (screens.logoCounter < screens.logoSwitchFrame) {
        sprite.texRect = {0, 0, 0.5f, 1};
    } else if (screens.logoCounter >= screens.logoEndFrame) {
        gameFlow.Request(FlowRequest::ShowTitle);
        TakeDownLogoScreen();
        return;
    } else {
        sprite.texRect = {0.5f, 0, 1, 1};
    }
    const bool skip = PressedThisFrame(bindingTargets.Read(BindingTargets::kAccept)) ||
                      PressedThisFrame(keyState.mouseButtons[KeyState::kMouseLeft]);
    if (skip) {
        screens.logoCounter = screens.logoCounter < screens.logoSwitchFrame
                                  ? screens.logoSwitchFrame + 1
                                  : screens.logoEndFrame + 1;
    } else {
        ++screens.logoCounter;
    }
}

}  // namespace

void ShowLogoScreen() {
    Menu& menu = screens.logoScreen;
    if (!screens.logosBuilt) {
        screens.logoCounter = 0;
        screens.logoSwitchFrame = 120;
        screens.logoEndFrame = 240;
        screens.logoPicture = graphicsManager.LoadTexture(L"Logos", L"Assets/Menus/Logos.dds");
        menu.AddBackgroundSprite();
        ScreenSprite& sprite = menu.background->second;
        sprite.texture = screens.logoPicture;
        sprite.anchor = kAnchorLeft | kAnchorBottom;
        sprite.position = {0, 0};
        sprite.height = 1;
        sprite.width = ScreenAspect();
        sprite.texRect = {0, 0, 0.5f, 1};
        sprite.visible = true;
        // The picture is this screen's background, so hiding the screen hides it.
        menu.hasBackground = true;
        menu.onFrame = LogoStep;
        screens.logosBuilt = true;
    }
    menu.SetEnabled(true, true);
    menu.SetVisible(true, true);
    gameFlow.activeMenu = &menu;
    gameFlow.screen = Screen::Logo;
}

void BuildTitleMenu() {
    if (screens.titleSceneBuilt) {
        return;
    }
    // 1, 2. The menu world's definitions, then the layout and the stage registry.
    GameParser parser;
    ObjectManager::initializeRoutine(parser, "menu_world.xml", objectManager, worldData, false);
    screens.placement.Load();

    // 3, 4. The title's textures.
    screens.titleBackground = graphicsManager.LoadTexture(L"bgTitle", L"Menus/TitleMenu.dds");
    screens.titleButtons =
        graphicsManager.LoadTexture(L"btnTitle", L"Assets/Menus/MenuButtons.dds");
    screens.replaysButton =
        graphicsManager.LoadTexture(L"btnReplays", L"Assets/Menus/ReplaysButton.dds");
    screens.titleGlyphs =
        graphicsManager.LoadTexture(L"chrTitleChars", L"Assets/Menus/TitleChars.dds");
    Camera& titleCamera = screens.titleCamera;
    titleCamera.eye = {0, 0, 10};
    titleCamera.target = {0, 0, 0};
    titleCamera.up = {0, 1, 0};
    titleCamera.aspect = 1.33f;
    titleCamera.fieldOfView = kPi / 4;
    titleCamera.nearPlane = 1;
    titleCamera.farPlane = 100;

    // 5 to 7. The background sprite, the six buttons and their ring of links.
    Menu& menu = screens.titleMenu;
    menu.AddBackgroundSprite();
    const MenuPlacementOptions& placement = screens.placement;
    const ButtonCallback actions[kTitleButtonCount] = {
        [](MenuButton&) { StartSinglePlayerAction(MatchState::Deathmatch); },
        [](MenuButton&) { StartSinglePlayerAction(MatchState::TeamMatch); },
        [](MenuButton&) { StartNetworkAction(); },
        [](MenuButton&) { ToggleFullScreenAction(); },
        [](MenuButton&) { ShowInstructions(); },
        [](MenuButton&) { gameFlow.RequestQuit(); },
    };
    std::array<ButtonPosition, kTitleButtonCount> positions{};
    for (int i = 0; i < kTitleButtonCount; ++i) {
        const auto& rect = placement.screenRects[static_cast<size_t>(i)];
        positions[static_cast<size_t>(i)] =
            menu.AddButton(kTitleButtonNames[i], placement.texRects[static_cast<size_t>(i)],
                           rect[0], rect[1], rect[2], rect[3], 0, ShowHighlightedHalf, nullptr,
                           ShowNormalHalf, actions[i], nullptr, screens.titleButtons);
    }
    const ButtonPosition settingsButton = menu.AddButton(
        kSettingsButtonName, placement.texRects[kSettingsButtonRect], kSettingsButtonPlace[0],
        kSettingsButtonPlace[1], kSettingsButtonPlace[2], kSettingsButtonPlace[3], 0,
        ShowHighlightedHalf, nullptr, ShowNormalHalf,
        [](MenuButton&) { ShowSettingsScreen(&screens.titleMenu, kSettingsButtonName); }, nullptr,
        screens.titleButtons);
    const ButtonPosition replaysButton = menu.AddButton(
        kReplaysButtonName, kReplaysButtonRect, kReplaysButtonPlace[0], kReplaysButtonPlace[1],
        kReplaysButtonPlace[2], kReplaysButtonPlace[3], 0, ShowHighlightedHalf, nullptr,
        ShowNormalHalf, [](MenuButton&) { gameFlow.Request(FlowRequest::ShowReplays); }, nullptr,
        screens.replaysButton);
    // The ring: the six buttons in order with the settings and the replays button between rules
    // and exit.
    std::vector<ButtonPosition> ring(positions.begin(), positions.end());
    ring.insert(ring.begin() + kExitButton, {settingsButton, replaysButton});
    const size_t ringSize = ring.size();
    for (size_t i = 0; i < ringSize; ++i) {
        MenuButton& button = *ring[i]->second;
        button.Link(kLinkRight, ring[(i + 1) % ringSize]);
        button.Link(kLinkLeft, ring[(i + ringSize - 1) % ringSize]);
        if (ring[i] != positions[kExitButton]) {
            button.Link(kLinkBack, positions[kExitButton]);
        }
    }
    // The six stand in two rows of three: Up and Down change rows in the same column.
    for (int i = 0; i < kTitleButtonCount; ++i) {
        MenuButton& button = *positions[static_cast<size_t>(i)]->second;
        const size_t otherRow = static_cast<size_t>((i + kTitleColumns) % kTitleButtonCount);
        button.Link(kLinkUp, positions[otherRow]);
        button.Link(kLinkDown, positions[otherRow]);
    }

    // 8, 9. The background and the menu font.
    menu.SetBackground(screens.titleBackground, 0, 0, 1, 1, 1, 1, 1);
    PlaceFullScreen(menu);
    screens.menuFont = graphicsManager.LoadFont(L"MenuFont", L"Times New Roman", 12, 12, 2);

    // 10. The scene is built: its letters and the instruction screen.
    screens.titleSceneBuilt = true;
    BuildTitleLetters();
    BuildInstructions();
}

void ShowTitleMenu() {
    BuildTitleMenu();
    screens.titleMenu.SetVisible(true, false);
    screens.titleMenu.SetEnabled(true, false);
    graphicsManager.SetActiveCamera(&screens.titleCamera);
    gameFlow.activeMenu = &screens.titleMenu;
    gameFlow.screen = Screen::Title;
}

void HideTitleMenu() {
    screens.titleMenu.SetEnabled(false, false);
    screens.titleMenu.SetVisible(false, false);
}

void CloseTitleScene() {
    if (!screens.titleSceneBuilt) {
        return;
    }
    CloseSettingsScreen();
    for (ObjectReference& letter : screens.titleLetters) {
        // A match end may have deleted the emblems already.
        if (letter.IsListed()) {
            GameObject* object = *letter.element;
            objectManager.DetachHalves(*object);
            delete object;
            worldData.objects.erase(letter.element);
        }
        letter = ObjectReference();
    }
    if (screens.instructionsBuilt) {
        ReleaseIfLoaded(screens.instructionPicture);
        screens.instructionsBuilt = false;
    }
    screens.titleMenu.ClearMenu();
    screens.instructionsMenu = nullptr;
    screens.titleMenu.RemoveBackground();
    ReleaseIfLoaded(screens.titleBackground);
    ReleaseIfLoaded(screens.titleButtons);
    ReleaseIfLoaded(screens.replaysButton);
    ReleaseIfLoaded(screens.titleGlyphs);
    screens.titleSceneBuilt = false;
}

void CloseTitleMenu() {
    CloseTitleScene();
    // A join replaces the world from whichever screen is up and then empties every draw list:
    // the logo and game-over screens go first, so neither keeps dead handles and the next match
    // end builds its game-over screen again.
    if (screens.logosBuilt) {
        TakeDownLogoScreen();
    }
    if (gameFlow.screen == Screen::GameOver) {
        HideGameOverScreen();
        gameFlow.screen = Screen::Match;
    }
}

void StartSinglePlayerAction(MatchState mode) {
    const std::string stage = ChooseStage();
    StartSinglePlayerGame(mode, stage, settings.botCount);
}

void StartNetworkAction() {
    if (stageRegistry.Count() == 0) {
        throw GameException{"There are no stages in the registry", "StartSinglePlayerGame"};
    }
    screens.titleMenu.SetEnabled(false, true);
    // The network game closes the menu itself once it has found a game or given up looking.
    // A host plays against the player's bots, as a single-player match would; each player who
    // joins takes over a bot's seat.
    networkingManager.StartNetworkGame(ChooseStage(), settings.botCount);
}

void ToggleFullScreenAction() {
    graphicsManager.ToggleFullScreen();
    PlaceScreensForSize();
}

void PlaceScreensForSize() {
    // The screen's proportions may have changed: the full-screen backgrounds follow.
    if (screens.titleMenu.backgroundAdded) {
        PlaceFullScreen(screens.titleMenu);
    }
    if (screens.instructionsMenu != nullptr && screens.instructionsMenu->backgroundAdded) {
        PlaceFullScreen(*screens.instructionsMenu);
    }
}

void ShowInstructions() {
    BuildInstructions();
    Menu& title = screens.titleMenu;
    title.SetEnabled(false, false);
    title.SetVisible(false, false);
    screens.instructionsMenu->SetVisible(true, true);
    screens.instructionsMenu->SetEnabled(true, true);
    title.SetCurrent(title.Find("BackBtn"));
}

void LeaveInstructions() {
    Menu& title = screens.titleMenu;
    title.SetEnabled(true, false);
    title.SetVisible(true, false);
    if (!title.buttons.empty()) {
        title.SetCurrent(title.buttons.begin());
    }
    if (screens.instructionsMenu != nullptr) {
        screens.instructionsMenu->SetEnabled(false, true);
        screens.instructionsMenu->SetVisible(false, true);
    }
}

void ShowGameOver(bool won) {
    if (gameFlow.screen == Screen::GameOver) {
        return;
    }
    Menu& menu = screens.gameOverScreen;
    screens.gameOverPicture =
        graphicsManager.LoadTexture(L"GameOverScreen", L"Assets/Menus/GameOver.dds");
    menu.AddBackgroundSprite();
    const auto& rect = screens.placement.screenRects[kGameOverButtonRect];
    const ButtonPosition end = menu.AddButton(
        "EndGameOver", {0, 0.5f, 1, 1}, rect[0], rect[1], rect[2], rect[3], 0, nullptr, nullptr,
        nullptr, [](MenuButton&) { LeaveGameOver(); }, nullptr, screens.gameOverPicture);
    // Escape and Backspace leave for the title as the button does.
    end->second->onBack = [](Menu&) { LeaveGameOver(); };
    gameFlow.screen = Screen::GameOver;

    menu.SetBackground(screens.gameOverPicture, 0, won ? 0.0f : 0.25f, 1, won ? 0.25f : 0.5f, 1, 1,
                       1);
    // The banner is 0.6 wide and 0.2 high, centred across the screen above the button.
    const float centre = ScreenAspect() / 2;
    menu.PlaceBackground(centre - 0.3f, centre + 0.3f, 0.5f, 0.7f);
    menu.SetEnabled(true, true);
    menu.SetVisible(true, true);
    gameFlow.activeMenu = &menu;
}

void LeaveGameOver() {
    Menu& menu = screens.gameOverScreen;
    menu.SetEnabled(false, true);
    menu.SetVisible(false, true);
    gameFlow.activeMenu = nullptr;
    gameFlow.Request(FlowRequest::ShowTitle);
    gameFlow.Request(FlowRequest::HideGameOver);
    gameFlow.Request(FlowRequest::EndMatch);
    worldData.matchState = MatchState::None;
}

void HideGameOverScreen() {
    screens.gameOverScreen.SetEnabled(false, true);
    screens.gameOverScreen.SetVisible(false, true);
    screens.gameOverScreen.DestroyMenu();
    ReleaseIfLoaded(screens.gameOverPicture);
}

void LetterCollision(void*, void*, Vector3D relativeVelocity, Vector3D contactPoint) {
    // Three draws in the order red, green, blue; divided in floating point, so the colour is
    // not rounded down to black.
    const float red = static_cast<float>(GameRand() % 255) / 255.0f;
    const float green = static_cast<float>(GameRand() % 255) / 255.0f;
    const float blue = static_cast<float>(GameRand() % 255) / 255.0f;
    const auto count =
        static_cast<uint32_t>(std::lround(kSparksPerSpeed * length(relativeVelocity)));
    AddEffect(Emitter::CreateBurst(1, count, kSparkSpeed, 2 * kPi, 2 * kPi, L"PointParticle",
                                   contactPoint, Vector3D(0, 1, 0), Vector3D(red, green, blue)));
}
