// The screens in a game started headless: the logo, the title with its ring of buttons and its
// emblems, the rules, the game-over screen, the placement file and the stage registry.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <numbers>
#include <sstream>
#include <string>

#include "agents/Emitter.h"
#include "core/ErrorLog.h"
#include "core/GameException.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "frontend/MenuDump.h"
#include "frontend/PauseMenu.h"
#include "frontend/SettingsScreen.h"
#include "game/Game.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "mapdata/ObjectManager.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PhysicsEngine.h"
#include "tests/game/FrontendFixture.h"
#include "tests/support/NetworkingManagerProbe.h"

namespace {

// The title's ring: the six buttons of the placement file with the settings and the replays
// button between the rules and the exit button.
const char* const kTitleButtons[] = {"SingleDMButton",   "SingleTMButton", "MultiButton",
                                     "FullscreenButton", "RulesButton",    "SettingsButton",
                                     "ReplaysButton",    "ExitButton"};
// Must equal the number of entries in kTitleButtons, because the ring test indexes that array
// modulo this value. The menu itself holds nine buttons; the ninth, BackBtn, is not part of the
// ring.
constexpr int kRing = 8;

// The placement file as shipped up to its stage part.
std::string PlacementLayout() {
    std::ifstream in("Assets/Menus/Placement.txt");
    std::string text, token;
    // The 64 tokens are two tables of eight rows with four numbers each: the texture rectangles,
    // then the screen rectangles. What follows them is the stage count and the stage names, which
    // the tests replace.
    for (int i = 0; i < 64 && in >> token; ++i) {
        // The trailing space lets a caller append its own stage part directly, for example "1
        // solo_world.xml", without the count running into the last number.
        text += token + " ";
    }
    return text;
}

// Returns an empty string for a file that can't be opened, so a missing file and an empty one look
// alike to the caller.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

using ScreensTest = StartedGame;

TEST_F(ScreensTest, StartUpShowsTheLogoAndBuildsTheTitleWithoutShowingIt) {
    Start();
    EXPECT_EQ(gameFlow.activeMenu, &screens.logoScreen);
    EXPECT_TRUE(screens.titleSceneBuilt);
    // Six title buttons, the settings and the replays button and the back button.
    EXPECT_EQ(screens.titleMenu.buttons.size(), 9u);
    // The background already has its sprite record at this point, so both the menu's flag and the
    // sprite's flag have to say hidden while the logo is up.
    EXPECT_FALSE(screens.titleMenu.visible);
    EXPECT_FALSE(screens.titleMenu.background->second.visible);
    EXPECT_EQ(screens.titleMenu.background->second.texture,
              graphicsManager.FindTexture(L"bgTitle"));
}

// Steps the logo screen by direct drives instead of frames, so the drive number maps straight to
// the counter: drive n sees n - 1. Drive 121 sees 120 and switches to the right half, and drive
// 241 sees 240 and ends the logos.
TEST_F(ScreensTest, LogoShowsEachHalfOnItsFramesThenAsksForTheTitle) {
    Start();
    const ScreenSprite& logo = screens.logoScreen.background->second;
    EXPECT_EQ(logo.anchor, 0x41);
    // Widths are measured in screen heights, so 800 / 600 = 1.333 covers the full width of the
    // window.
    EXPECT_FLOAT_EQ(logo.width, 800.0f / 600.0f);
    EXPECT_TRUE(logo.visible);
    for (int drive = 1; drive <= 240; ++drive) {
        screens.logoScreen.Drive();
        // Drives 1 to 120 see the counter below 120.
        const float uMin = drive <= 120 ? 0.0f : 0.5f;
        // A texture rectangle is stored as u min, v min, u max, v max, so indices 0 and 2 are the
        // horizontal range. The first logo uses 0 to 0.5 and the second 0.5 to 1.
        ASSERT_FLOAT_EQ(logo.texRect[0], uMin) << "drive " << drive;
        ASSERT_FLOAT_EQ(logo.texRect[2], uMin + 0.5f) << "drive " << drive;
        ASSERT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle)) << "drive " << drive;
    }
    // This is drive 241. It takes the sprite away together with the screen, so the logo reference
    // must not be read after it; the remaining checks ask the screen and the texture instead.
    screens.logoScreen.Drive();
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
    // The logo screen is gone, not only hidden.
    EXPECT_FALSE(screens.logoScreen.backgroundAdded);
    EXPECT_EQ(Texture(L"Logos"), nullptr);
}

TEST_F(ScreensTest, AcceptSkipsToTheSecondLogoThenEndsTheLogos) {
    Start();
    const ScreenSprite& logo = screens.logoScreen.background->second;
    Press(dik::kReturn);  // first frame: the first logo, counter to 121
    // The half is chosen before the input of the same drive is read, so the drive that takes the
    // key still shows the first logo. The skip becomes visible one drive later.
    EXPECT_FLOAT_EQ(logo.texRect[0], 0.0f);
    screens.logoScreen.Drive();
    EXPECT_FLOAT_EQ(logo.texRect[0], 0.5f);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyPressed;  // a click skips as well
    screens.logoScreen.Drive();
    // The button state was set by hand, so it has to be put back by hand; otherwise the next drive
    // would find the click still there.
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyUp;
    // As with the key, the accepting drive only moves the counter on. The request for the title
    // comes from the drive after it.
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    screens.logoScreen.Drive();
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
}

// Tries the four directions and Back from every button of the ring. The focus is set again before
// each try because the previous press has moved it.
TEST_F(ScreensTest, TitleButtonsFormARingWithExitAsTheBackTarget) {
    Start();
    RunLogoOut();
    Menu& title = screens.titleMenu;
    for (int i = 0; i < kRing; ++i) {
        Focus(title, kTitleButtons[i]);
        Press(dik::kLeft);
        // Adding kRing before subtracting keeps the index from going negative: from button 0 the
        // left neighbour is (0 + 8 - 1) % 8 = 7, the exit button.
        EXPECT_EQ(title.CurrentName(), kTitleButtons[(i + kRing - 1) % kRing]) << "left of " << i;
        Focus(title, kTitleButtons[i]);
        Press(dik::kRight);
        // The last button wraps to the first: (7 + 1) % 8 = 0.
        EXPECT_EQ(title.CurrentName(), kTitleButtons[(i + 1) % kRing]) << "right of " << i;
        Focus(title, kTitleButtons[i]);
        Press(dik::kBack);
        EXPECT_EQ(title.CurrentName(), "ExitButton") << "back from " << i;
        Focus(title, kTitleButtons[i]);
        Press(dik::kUp);
        Press(dik::kDown);
        // Only the pair of presses is checked: wherever Up leads, Down has to lead back to the
        // button it started from.
        EXPECT_EQ(title.CurrentName(), kTitleButtons[i]) << "up and down from " << i;
    }
}

TEST_F(ScreensTest, FocusedTitleButtonShowsTheRightHalfOfItsRow) {
    Start();
    RunLogoOut();
    Menu& title = screens.titleMenu;
    // A drive is what writes the focus into the buttons' texture rectangles, so one has to run
    // before they are read.
    title.Drive();
    const ScreenSprite& dm = title.buttons.front().second->sprite->second;
    // The buttons are kept in the order of the placement file, so the second entry is
    // SingleTMButton and matches row 1 of the texture rectangles used below.
    const ScreenSprite& tm = std::next(title.buttons.begin())->second->sprite->second;
    EXPECT_FLOAT_EQ(dm.texRect[0], 0.5f);
    EXPECT_FLOAT_EQ(dm.texRect[2], 1.0f);
    EXPECT_FLOAT_EQ(tm.texRect[0], 0.0f);
    EXPECT_FLOAT_EQ(tm.texRect[2], 0.5f);
    Press(dik::kRight);
    EXPECT_FLOAT_EQ(dm.texRect[0], 0.0f);
    EXPECT_FLOAT_EQ(dm.texRect[2], 0.5f);
    EXPECT_FLOAT_EQ(tm.texRect[0], 0.5f);
    // The v range is the placement file's row.
    EXPECT_FLOAT_EQ(tm.texRect[1], screens.placement.texRects[1][1]);
    EXPECT_FLOAT_EQ(tm.texRect[3], screens.placement.texRects[1][3]);
}

// The replays button shows its own one-row sheet, lit while focused, and asks the game flow for
// the replays screen when Return or a click accepts it.
TEST_F(ScreensTest, TheReplaysButtonAsksForTheReplaysScreenByKeyAndByClick) {
    Start();
    RunLogoOut();
    Menu& title = screens.titleMenu;
    // Find gives an optional position in the button list, so it has to be checked before it is
    // followed to the button.
    const auto replays = title.Find("ReplaysButton");
    ASSERT_TRUE(replays.has_value());
    const MenuButton& button = *(*replays)->second;
    const ScreenSprite& sprite = button.sprite->second;
    EXPECT_EQ(sprite.texture, graphicsManager.FindTexture(L"btnReplays"));
    ASSERT_NE(Texture(L"btnReplays"), nullptr);
    // The sheet has a single row, so the vertical range is the whole texture and not a row from
    // the placement file.
    EXPECT_FLOAT_EQ(sprite.texRect[1], 0.0f);
    EXPECT_FLOAT_EQ(sprite.texRect[3], 1.0f);
    // Right from the settings button reaches it.
    Focus(title, "SettingsButton");
    Press(dik::kRight);
    EXPECT_EQ(title.CurrentName(), "ReplaysButton");
    EXPECT_FLOAT_EQ(sprite.texRect[0], 0.5f);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowReplays));
    Press(dik::kReturn);
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowReplays));
    EXPECT_EQ(gameFlow.activeMenu, &title);
    // The request is taken back so that the one found after the click can only come from the
    // click.
    gameFlow.Cancel(FlowRequest::ShowReplays);
    // The cursor over it (800 x 600, y from the top) takes the focus, a click accepts it.
    Focus(title, "SingleDMButton");
    // The layout is measured in screen heights while the cursor is in pixels, so positions are
    // multiplied by the height. At 600 pixels, 1.05 and 0.16 become about 630 and 96.
    const float height = static_cast<float>(graphicsManager.screenSize().height);
    keyState.cursorX = static_cast<int32_t>(1.05f * height);
    keyState.cursorY = static_cast<int32_t>(0.16f * height);
    title.Drive();
    EXPECT_EQ(title.CurrentName(), "ReplaysButton");
    // The button goes down only after a drive in which the cursor alone moved the focus, which
    // keeps the hover and the click apart.
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyPressed;
    title.Drive();
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyUp;
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowReplays));
    gameFlow.Cancel(FlowRequest::ShowReplays);
}

TEST_F(ScreensTest, TitleIsBuiltOnce) {
    Start();
    const size_t objects = worldData.objects.size();
    const size_t sprites = graphicsManager.Sprites().size();
    // Start has already built the title, so neither this call nor the two shows below may add an
    // object, a sprite or a texture reference.
    BuildTitleMenu();
    ShowTitleMenu();
    ShowTitleMenu();
    EXPECT_EQ(worldData.objects.size(), objects);
    EXPECT_EQ(graphicsManager.Sprites().size(), sprites);
    EXPECT_EQ(screens.titleMenu.buttons.size(), 9u);
    ASSERT_NE(Texture(L"bgTitle"), nullptr);
    // A second build would load the background again and raise the count to 2, after which closing
    // the title once would no longer free the texture.
    EXPECT_EQ(Texture(L"bgTitle")->referenceCount, 1);
    EXPECT_EQ(stageRegistry.Count(), 3);
    int letters = 0;
    for (const auto& [key, billboard] : graphicsManager.Billboards()) {
        letters += key == L"Title_Letter" ? 1 : 0;
    }
    // One billboard for each emblem; building the scene twice would give 30.
    EXPECT_EQ(letters, 15);
}

// Checks the fifteen emblems against tables written out here: where each one is anchored and which
// cell of the letter sheet it shows. The first ten anchors form the upper arc and the last five
// the lower row at y 1.
TEST_F(ScreensTest, TitleEmblemsSpringFromTheirStartPointsTowardsTheirAnchors) {
    Start();
    const float anchors[15][2] = {{-4, 2},       {-3.25f, 2.2f}, {-2.5f, 2.4f}, {-1.75f, 2.6f},
                                  {-1, 2.8f},    {-0.25f, 2.8f}, {1.75f, 2.6f}, {2.5f, 2.4f},
                                  {3.25f, 2.2f}, {4, 2},         {-2, 1},       {-1, 1},
                                  {0, 1},        {1, 1},         {2, 1}};
    // The cells start at u 0 or 0.5 and at v multiples of 0.25, which makes the sheet two columns
    // wide and four rows high.
    const float cellU[15] = {0, 0.5f, 0, 0, 0.5f, 0, 0, 0.5f, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0.5f};
    const float cellV[15] = {0,     0,     0.25f, 0.25f, 0.25f, 0.5f,  0,    0,
                             0.25f, 0.25f, 0,     0.5f,  0,     0.75f, 0.25f};
    for (int i = 0; i < 15; ++i) {
        const ObjectReference& letter = screens.titleLetters[static_cast<size_t>(i)];
        // This stops the test before the reference is followed, since an unlisted one has no
        // object behind it.
        ASSERT_TRUE(letter.IsListed()) << i;
        const GameObject& object = *letter;
        // The emblems are drawn through their billboard alone and have no mesh half.
        EXPECT_FALSE(object.HasGraphics()) << i;
        ASSERT_TRUE(object.HasBillboard()) << i;
        const Billboard& billboard = object.billboard->second;
        EXPECT_FLOAT_EQ(billboard.width, 0.75f);
        EXPECT_TRUE(billboard.visible);
        EXPECT_FLOAT_EQ(billboard.texRect[0], cellU[i]) << i;
        EXPECT_FLOAT_EQ(billboard.texRect[1], cellV[i]) << i;
        ASSERT_TRUE(object.HasPhysics());
        const PHYObject& body = *object.physics;
        ASSERT_TRUE(body.oscillator);
        EXPECT_FLOAT_EQ(body.oscillator->anchorPt.x, anchors[i][0]) << i;
        EXPECT_FLOAT_EQ(body.oscillator->anchorPt.y, anchors[i][1]) << i;
        ASSERT_TRUE(body.collision);
        EXPECT_FLOAT_EQ(body.collision->scale, 0.36f);
        EXPECT_EQ(body.collision->callback, &LetterCollision);
    }
    // Emblem 4 is anchored at (-1, 2.8) but starts at (-1.75, 3.3), 0.75 to the left and 0.5
    // above. That offset is what sets it swinging on its oscillator.
    EXPECT_FLOAT_EQ(screens.titleLetters[4]->physics->state.position.x, -1.75f);
    EXPECT_FLOAT_EQ(screens.titleLetters[4]->physics->state.position.y, 3.3f);
}

TEST_F(ScreensTest, LetterSparksTakeThreeRandomColoursInFloatingPoint) {
    Start();
    worldData.effects.clear();
    // The colours are predicted by drawing from a known generator state and then setting the same
    // state again for the callback. This holds only while the callback draws red, green and blue
    // first and in that order.
    SetRandomState(12345);
    // The remainder lies between 0 and 254, so a channel can be 0 but stays just below 1. The cast
    // comes before the division because an integer division by 255 would give 0 for every one of
    // these values.
    const float red = static_cast<float>(GameRand() % 255) / 255.0f;
    const float green = static_cast<float>(GameRand() % 255) / 255.0f;
    const float blue = static_cast<float>(GameRand() % 255) / 255.0f;
    SetRandomState(12345);
    // The callback gets no bodies here and has to manage with the other two arguments. The first
    // vector has the length sqrt(0.09 + 0.16) = 0.5, which sets the spark count; the second
    // becomes the position of the burst.
    LetterCollision(nullptr, nullptr, Vector3D(0.3f, 0.4f, 0), Vector3D(1, 2, 3));
    ASSERT_EQ(worldData.effects.size(), 1u);
    const Emitter& burst = *worldData.effects.front();
    EXPECT_TRUE(burst.burst);
    EXPECT_EQ(burst.count, 5u);  // 10 x |v| = 5
    EXPECT_FLOAT_EQ(burst.speed, 3.0f);
    EXPECT_FLOAT_EQ(burst.azimuthSpread, 2 * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(burst.elevationSpread, 2 * std::numbers::pi_v<float>);
    EXPECT_FLOAT_EQ(burst.position.z, 3.0f);
    EXPECT_FLOAT_EQ(burst.colour.x, red);
    EXPECT_FLOAT_EQ(burst.colour.y, green);
    EXPECT_FLOAT_EQ(burst.colour.z, blue);
    // Guards against the integer division, with which all three channels would be 0 and the sparks
    // black.
    EXPECT_GT(burst.colour.x + burst.colour.y + burst.colour.z, 0.0f);
}

TEST_F(ScreensTest, EmblemsThatMeetThrowSparks) {
    Start();
    worldData.effects.clear();
    // Two neighbours of the lower row thrown at each other.
    PHYObject& left = *screens.titleLetters[12]->physics;
    PHYObject& right = *screens.titleLetters[13]->physics;
    left.state.position = Vector3D(0, 1, 0);
    left.state.velocity = Vector3D(3, 0, 0);
    right.state.position = Vector3D(0.8f, 1, 0);
    right.state.velocity = Vector3D(-3, 0, 0);
    // The one step has to find the contact and run the collision callback, whose burst then lands
    // in worldData.effects. The list was emptied before, so front() is that burst.
    physicsEngine.Step(60.0f);
    ASSERT_FALSE(worldData.effects.empty());
    const Emitter& burst = *worldData.effects.front();
    EXPECT_TRUE(burst.burst);
    EXPECT_GT(burst.count, 0u);
    // The contact lies between the two emblems.
    EXPECT_GT(burst.position.x, 0.0f);
    EXPECT_LT(burst.position.x, 0.8f);
}

TEST_F(ScreensTest, TitleCameraIsActiveWhileTheTitleIsShown) {
    Start();
    RunLogoOut();
    ASSERT_EQ(graphicsManager.ActiveCamera(), &screens.titleCamera);
    const Camera& camera = screens.titleCamera;
    EXPECT_FLOAT_EQ(camera.eye.z, 10);
    // The aspect is the constant 1.33 and not 800 / 600 = 1.3333. EXPECT_FLOAT_EQ allows four
    // units in the last place, so it tells the two apart.
    EXPECT_FLOAT_EQ(camera.aspect, 1.33f);
    EXPECT_FLOAT_EQ(camera.fieldOfView, std::numbers::pi_v<float> / 4);
    EXPECT_FLOAT_EQ(camera.nearPlane, 1);
    EXPECT_FLOAT_EQ(camera.farPlane, 100);
}

// The rules are a second picture shown under the title's own control: the title menu keeps the
// focus and the input, and the button that leads back is one of its nine.
TEST_F(ScreensTest, RulesButtonShowsTheInstructionsAndBackReturns) {
    Start();
    RunLogoOut();
    Menu& title = screens.titleMenu;
    Focus(title, "RulesButton");
    Press(dik::kReturn);
    ASSERT_NE(screens.instructionsMenu, nullptr);
    Menu& rules = *screens.instructionsMenu;
    EXPECT_EQ(title.CurrentName(), "BackBtn");
    EXPECT_FALSE(title.background->second.visible);
    EXPECT_TRUE(rules.background->second.visible);
    EXPECT_FALSE(title.buttons.front().second->sprite->second.visible);
    // The title's buttons are disabled as well as hidden, so that they can't be reached while the
    // rules are up.
    EXPECT_FALSE(title.buttons.front().second->enabled);
    // The dump reports the picture the player sees, although the focus is still held by the title
    // menu.
    EXPECT_EQ(DumpMenu()["activeMenu"], "instructions");
    title.Drive();
    Press(dik::kReturn);
    EXPECT_EQ(title.CurrentName(), "SingleDMButton");
    EXPECT_TRUE(title.background->second.visible);
    EXPECT_FALSE(rules.background->second.visible);
    EXPECT_FALSE(rules.buttons.front().second->sprite->second.visible);
    EXPECT_TRUE(title.buttons.front().second->enabled);
    EXPECT_EQ(DumpMenu()["activeMenu"], "title");
}

TEST_F(ScreensTest, ExitButtonAsksToQuit) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "ExitButton");
    EXPECT_FALSE(gameFlow.QuitRequested());
    Press(dik::kReturn);
    EXPECT_TRUE(gameFlow.QuitRequested());
}

TEST_F(ScreensTest, FullScreenButtonPlacesTheBackgroundsForTheNewSize) {
    Start();
    RunLogoOut();
    // The null graphics backend offers the modes listed here. With 1280 x 720 as the only one, the
    // size after switching to full screen is known in advance.
    platform::gfx::NullBackend().modes = {{1280, 720, 60}};
    // The starting mode is read instead of assumed, because it decides which of the two presses
    // leads to full screen.
    const bool wasFull = graphicsManager.FullScreen();
    Focus(screens.titleMenu, "FullscreenButton");
    Press(dik::kReturn);
    EXPECT_NE(graphicsManager.FullScreen(), wasFull);
    if (!wasFull) {
        EXPECT_FLOAT_EQ(graphicsManager.screenSize().width, 1280);
    }
    const float aspect = graphicsManager.screenSize().width / graphicsManager.screenSize().height;
    EXPECT_FLOAT_EQ(screens.titleMenu.background->second.width, aspect);
    // The rules background is hidden at this moment but has to be resized too, or it would appear
    // with the old width when it is opened. At 1280 x 720 the width is 1.778.
    EXPECT_FLOAT_EQ(screens.instructionsMenu->background->second.width, aspect);
    // The focus is still on the same button, so a second press switches back and the backgrounds
    // have to follow again.
    Press(dik::kReturn);
    const float back = graphicsManager.screenSize().width / graphicsManager.screenSize().height;
    EXPECT_FLOAT_EQ(screens.titleMenu.background->second.width, back);
}

// Runs both match buttons with a registry of one stage, three rounds each. A round starts the
// match, pauses it, leaves it and ends on the title, so the title scene is closed and rebuilt
// every time.
TEST_F(ScreensTest, SingleStageRegistryStartsThatStageFromBothMatchButtons) {
    // A stage of its own, told apart by its bounds.
    std::string stage = ReadAll("Assets/Map Data/test_world.xml");
    const std::string from = "<minVals>-250 -250 -250</minVals>";
    const size_t at = stage.find(from);
    // Without the marker the replace below would throw, so a changed stage file is reported here
    // as a plain failure.
    ASSERT_NE(at, std::string::npos);
    stage.replace(at, from.size(), "<minVals>-123 -250 -250</minVals>");
    WriteDataFile("Assets/Map Data/solo_world.xml", stage);
    // This has to be written before Start, because the title build reads the placement file during
    // start-up.
    WriteDataFile("Assets/Menus/Placement.txt", PlacementLayout() + "1 solo_world.xml\n");
    Start();
    ASSERT_EQ(stageRegistry.Count(), 1);
    RunLogoOut();
    // The number serves twice: as the index of the button and as the value of the match state it
    // leads to, 0 for SingleDMButton and 1 for SingleTMButton.
    for (int mode = 0; mode < 2; ++mode) {
        for (int round = 0; round < 3; ++round) {
            // The bound is reset so that -123 afterwards proves the stage was loaded in this round
            // and is not left over from the one before.
            worldData.stageBounds.minVals.x = 0;
            Focus(screens.titleMenu, kTitleButtons[mode]);
            Press(dik::kReturn);
            EXPECT_EQ(worldData.matchState, static_cast<MatchState>(mode));
            EXPECT_FLOAT_EQ(worldData.stageBounds.minVals.x, -123);
            EXPECT_FALSE(screens.titleSceneBuilt);  // closed by the start
            EXPECT_EQ(gameFlow.activeMenu, nullptr);
            EscapeAction();
            // The Escape action only asks for the pause; the frame carries it out. Leaving the
            // match below works in the same way.
            RunFrame();
            ASSERT_EQ(gameFlow.activeMenu, &pauseMenu.menu);
            LeavePausedMatch();
            RunFrame();
            ASSERT_EQ(gameFlow.activeMenu, &screens.titleMenu);
            EXPECT_EQ(worldData.matchState, MatchState::None);
            EXPECT_EQ(stageRegistry.Count(), 1);  // reading the file again does not grow it
        }
    }
}

TEST_F(ScreensTest, TheNetworkGameButtonHostsAgainstTheBotsOfASinglePlayerMatch) {
    Start();
    RunLogoOut();
    // Zero and a count other than zero are both tried, so a fixed number or a skipped zero would
    // show.
    for (int bots : {0, 5}) {
        settings.botCount = bots;
        StartNetworkAction();
        EXPECT_EQ(NetworkingManagerProbe(networkingManager).pendingBots, bots);
        // Ends the hosting begun in this round, so that the next one starts from an idle manager.
        networkingManager.CancelSearch();
    }
}

// Every button that starts a match has to raise the same error and leave the game as it was: no
// match state and no request to close the menu.
TEST_F(ScreensTest, EmptyRegistryStopsEveryStartWithItsError) {
    WriteDataFile("Assets/Menus/Placement.txt", PlacementLayout() + "0\n");
    Start();
    RunLogoOut();
    for (const char* button : {"SingleDMButton", "SingleTMButton", "MultiButton"}) {
        Focus(screens.titleMenu, button);
        // The key is set by hand because the drive is expected to raise. Its release stands after
        // the catch, where it runs on both paths.
        keyState.keys[dik::kReturn] = kKeyPressed;
        try {
            screens.titleMenu.Drive();
            // Reached only if the drive returns normally, which here means that the error is
            // missing.
            ADD_FAILURE() << button << " should have raised";
        } catch (const GameException& error) {
            EXPECT_STREQ(error.message, "There are no stages in the registry") << button;
            // The place is the same for all three buttons, the network one included, since each
            // start goes through this function.
            EXPECT_STREQ(error.place, "StartSinglePlayerGame") << button;
        }
        keyState.keys[dik::kReturn] = kKeyUp;
        EXPECT_EQ(worldData.matchState, MatchState::None);
        EXPECT_FALSE(gameFlow.Requested(FlowRequest::CloseMenu));
        // The raise left the accept request pending; it is taken back for the next button.
        screens.titleMenu.CurrentButton()->acceptRequested = false;
    }
}

TEST_F(ScreensTest, AThrowingCallbackReachesTheErrorLogAsWtf) {
    // The first title frame presses RETURN on a button whose action fails with a standard
    // exception, as a failed texture load would.
    std::ofstream("script.txt") << "1 key down RETURN\n";
    Start("script.txt");
    // Setting the counter to its end replaces 240 drives. The next drive then ends the logos as
    // usual.
    screens.logoCounter = screens.logoEndFrame;  // past the logos
    screens.logoScreen.Drive();
    ASSERT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
    // The request is taken back and the title shown directly, so that no frame runs before the
    // callback below is in place.
    gameFlow.Cancel(FlowRequest::ShowTitle);
    ShowTitleMenu();
    // The front button is SingleDMButton, which has the focus when the title is first shown, so
    // the scripted RETURN lands on this callback.
    screens.titleMenu.buttons.front().second->onAccept = [](MenuButton&) {
        throw std::runtime_error("Failed to load the texture file");
    };
    // Anything logged so far is dropped, so the comparison below covers this one error. Removing a
    // file that isn't there is no error.
    std::filesystem::remove("home/error_log.txt");
    RunFrameLoop(20);
    // The exception is not a GameException and carries no place, so the log gets the fixed texts
    // and the exception's own message does not appear.
    EXPECT_EQ(ReadAll("home/error_log.txt"), "WTF?\nunknown location\n\n");
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST_F(ScreensTest, GameOverIsShownOncePerMatchAndBuiltAgainAfterLeaving) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "SingleDMButton");
    Press(dik::kReturn);
    ASSERT_EQ(worldData.matchState, MatchState::Deathmatch);

    ShowGameOver(true);
    const size_t sprites = graphicsManager.Sprites().size();
    // The second call passes the opposite result on purpose. If it had any effect the background
    // would change to the lost quarter, but the checks below still find 0 to 0.25.
    ShowGameOver(false);  // the end decision repeats every frame: shown once
    EXPECT_EQ(graphicsManager.Sprites().size(), sprites);
    Menu& over = screens.gameOverScreen;
    EXPECT_EQ(gameFlow.activeMenu, &over);
    EXPECT_TRUE(gameFlow.screen == Screen::GameOver);
    ASSERT_EQ(over.buttons.size(), 1u);
    EXPECT_EQ(over.buttons.front().first, "EndGameOver");
    EXPECT_FLOAT_EQ(over.background->second.texRect[1], 0.0f);  // won: the top quarter
    EXPECT_FLOAT_EQ(over.background->second.texRect[3], 0.25f);
    EXPECT_TRUE(over.background->second.visible);
    EXPECT_EQ(Texture(L"GameOverScreen")->referenceCount, 1);

    // Accepting clears the active menu and the match state at once, while the title, the removal
    // of the screen and the rest of the match end are left as requests for the next frame.
    Press(dik::kReturn);
    EXPECT_EQ(gameFlow.activeMenu, nullptr);
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::HideGameOver));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_EQ(worldData.matchState, MatchState::None);
    RunFrame();
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_TRUE(over.buttons.empty());
    EXPECT_FALSE(over.backgroundAdded);
    // The texture is released with the screen, so the next match end has to load it and build the
    // button again.
    EXPECT_EQ(Texture(L"GameOverScreen"), nullptr);

    // The next match's end builds it anew, on live records.
    Focus(screens.titleMenu, "SingleTMButton");
    Press(dik::kReturn);
    ShowGameOver(false);
    EXPECT_EQ(gameFlow.activeMenu, &over);
    ASSERT_EQ(over.buttons.size(), 1u);
    EXPECT_FLOAT_EQ(over.background->second.texRect[1], 0.25f);  // lost: the second quarter
    EXPECT_FLOAT_EQ(over.background->second.texRect[3], 0.5f);
    EXPECT_TRUE(over.buttons.front().second->sprite->second.visible);
}

TEST_F(ScreensTest, AMatchPlayedToItsEndShowsTheGameOverAndReturnLeadsToTheTitle) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "SingleDMButton");
    Press(dik::kReturn);
    RunFrame();
    ASSERT_EQ(worldData.matchState, MatchState::Deathmatch);
    EXPECT_EQ(gameFlow.activeMenu, nullptr);
    // 5 x 60 x 1000 = 300000 milliseconds. The clock belongs to the test, so no real time passes.
    clock_->AdvanceMs(300000);  // the five minutes are up
    RunFrame();
    ASSERT_EQ(gameFlow.activeMenu, &screens.gameOverScreen);
    EXPECT_TRUE(gameFlow.screen == Screen::GameOver);
    EXPECT_TRUE(screens.gameOverScreen.background->second.visible);
    RunFrame();  // the decision repeats; the screen stays as it is
    EXPECT_EQ(screens.gameOverScreen.buttons.size(), 1u);
    Press(dik::kReturn);
    RunFrame();
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_EQ(worldData.agentCount, 0);
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    // Starting the match had closed the title scene, so this shows that it was built again and not
    // only made visible.
    EXPECT_TRUE(screens.titleSceneBuilt);
    EXPECT_EQ(graphicsManager.ActiveCamera(), &screens.titleCamera);
}

TEST_F(ScreensTest, EscapeDuringTheGameOverScreenStillTakesItDownBeforeTheMatchEnds) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "SingleDMButton");
    Press(dik::kReturn);
    ShowGameOver(true);
    // The screen takes Escape as its back; the Escape binding leaves it alone.
    EscapeAction();
    Press(dik::kEscape);
    RunFrame();
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    // The button list has to be empty by now, because the match end removes the sprites that its
    // entries point to.
    EXPECT_TRUE(screens.gameOverScreen.buttons.empty());
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
}

// A network join replaces the world from whichever screen is up: it closes the active menu
// (CloseTitleMenu), leaves no active menu and ends the match, emptying every draw list, before
// it rebuilds the host's world.
void JoinFromTheActiveScreen() {
    if (gameFlow.activeMenu != nullptr) {
        // This has to come before EndMatch: the menus hold handles into the draw lists, and
        // closing them once the lists are empty would follow handles to records that are gone.
        CloseTitleMenu();
        gameFlow.activeMenu = nullptr;
    }
    EndMatch();
}

// Under AddressSanitizer a game-over screen taken down through dead handles fails here.
TEST_F(ScreensTest, AJoinFromTheGameOverScreenTakesItDownSoTheNextMatchEndShowsItAgain) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "SingleDMButton");
    Press(dik::kReturn);
    ShowGameOver(true);
    ASSERT_EQ(gameFlow.activeMenu, &screens.gameOverScreen);

    JoinFromTheActiveScreen();
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    EXPECT_TRUE(screens.gameOverScreen.buttons.empty());
    EXPECT_EQ(Texture(L"GameOverScreen"), nullptr);

    // The joined match runs out: its game-over screen is shown, and Escape takes it down.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 1);
    ShowGameOver(false);
    ASSERT_EQ(gameFlow.activeMenu, &screens.gameOverScreen);
    ASSERT_EQ(screens.gameOverScreen.buttons.size(), 1u);
    EXPECT_TRUE(screens.gameOverScreen.background->second.visible);
    EXPECT_FLOAT_EQ(screens.gameOverScreen.background->second.texRect[1], 0.25f);
    Press(dik::kEscape);
    RunFrame();
    EXPECT_FALSE(gameFlow.screen == Screen::GameOver);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
}

TEST_F(ScreensTest, AJoinDuringTheLogosTakesTheLogoScreenDown) {
    Start();
    ASSERT_EQ(gameFlow.activeMenu, &screens.logoScreen);
    JoinFromTheActiveScreen();
    EXPECT_FALSE(screens.logosBuilt);
    EXPECT_FALSE(screens.logoScreen.backgroundAdded);
    EXPECT_EQ(Texture(L"Logos"), nullptr);
    // With the logo screen gone the dump has no counter to report and gives null instead of an old
    // number.
    EXPECT_TRUE(DumpMenu()["logoCounter"].is_null());
}

// Under AddressSanitizer a title shown through handles the match end emptied fails here.
TEST_F(ScreensTest, AMatchEndingWhileTheTitleIsBuiltLeavesATitleOnLiveRecords) {
    Start();
    // The state is set by hand while the title built by Start still stands. That produces the
    // overlap of a running match and a built title without playing a match.
    worldData.matchState = MatchState::Deathmatch;
    gameFlow.Request(FlowRequest::EndMatch);
    // Both requests are handled in the same frame. The match end empties the draw lists, so the
    // title has to be built anew after it and not just shown.
    gameFlow.Request(FlowRequest::ShowTitle);
    RunFrame();
    ASSERT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_TRUE(screens.titleSceneBuilt);
    EXPECT_TRUE(screens.titleMenu.background->second.visible);
    // One sprite for each of the nine title buttons. A title left without its records would give
    // 0, and one built on top of the old one 18.
    EXPECT_EQ(SpriteCount(L"MenuBtn"), 9);
    int listed = 0;
    for (const ObjectReference& letter : screens.titleLetters) {
        listed += letter.IsListed() ? 1 : 0;
    }
    EXPECT_EQ(listed, 15);
    screens.titleMenu.Drive();
    EXPECT_EQ(screens.titleMenu.CurrentName(), "SingleDMButton");
}

TEST_F(ScreensTest, ClosingTheTitleSkipsEmblemsAlreadyGone) {
    Start();
    // Half of the emblems leave the world some other way first.
    for (int i = 0; i < 15; i += 2) {
        // The pointer is copied out first. The object has to be detached while it still exists,
        // and its list entry is erased last because the entry is reached through the same
        // reference.
        GameObject* object = *screens.titleLetters[static_cast<size_t>(i)].element;
        objectManager.DetachHalves(*object);
        delete object;
        worldData.objects.erase(screens.titleLetters[static_cast<size_t>(i)].element);
    }
    // The references in titleLetters were not reset, so the close has to find out for itself which
    // emblems are still in the world and delete just those.
    CloseTitleScene();
    EXPECT_FALSE(screens.titleSceneBuilt);
    EXPECT_TRUE(worldData.objects.empty());
    EXPECT_TRUE(screens.titleMenu.buttons.empty());
    EXPECT_EQ(Texture(L"bgTitle"), nullptr);
    EXPECT_EQ(Texture(L"Instruction"), nullptr);
    CloseTitleScene();  // a second close finds nothing built
    ShowTitleMenu();    // and the title can be built again
    EXPECT_EQ(screens.titleMenu.buttons.size(), 9u);
}

// --- The placement file --------------------------------------------------------------------

class PlacementTest : public StartedGame {};

// Each case puts its own stage part behind the same 64 numbers. The count is an upper limit: "3
// a.xml b.xml" gives two names, "1 a.xml b.xml" gives one, and a missing, negative or unreadable
// count gives none.
TEST_F(PlacementTest, StagesAreReadUpToTheCountOrTheEndOfTheFile) {
    const std::string layout = PlacementLayout();
    struct Case {
        const char* name;
        std::string stages;
        std::vector<std::string> expected;
    } cases[] = {
        {"three of three", "3 a.xml b.xml c.xml", {"a.xml", "b.xml", "c.xml"}},
        {"two of three", "3 a.xml b.xml", {"a.xml", "b.xml"}},
        {"one of three, more words", "1 a.xml b.xml", {"a.xml"}},
        {"no count", "", {}},
        {"negative count", "-2 a.xml", {}},
        {"bad count", "x a.xml", {}},
    };
    for (const Case& c : cases) {
        WriteDataFile("placement.txt", layout + c.stages + "\n");
        MenuPlacementOptions options;
        // The old entry makes the empty cases meaningful: it has to be gone even when the file
        // names no stage.
        stageRegistry.SetStages({"old.xml"});
        options.Load("placement.txt");
        EXPECT_EQ(stageRegistry.stageNames, c.expected) << c.name;
        EXPECT_EQ(stageRegistry.Count(), static_cast<int32_t>(c.expected.size())) << c.name;
    }
}

TEST_F(PlacementTest, RectanglesAreReadInOrderAndABadTokenLeavesTheRestAsTheyWere) {
    std::ostringstream text;
    for (int i = 0; i < 64; ++i) {
        // Each number is half its position, so a value tells where it was read from:
        // screenRects[6][1] is number 32 + 6 x 4 + 1 = 57 and holds 28.5. Halves are exact in
        // floating point.
        text << i * 0.5f << " ";
    }
    text << "1 a.xml\n";
    WriteDataFile("placement.txt", text.str());
    MenuPlacementOptions options;
    options.Load("placement.txt");
    EXPECT_FLOAT_EQ(options.texRects[0][0], 0.0f);
    EXPECT_FLOAT_EQ(options.texRects[7][3], 15.5f);
    EXPECT_FLOAT_EQ(options.screenRects[0][0], 16.0f);
    EXPECT_FLOAT_EQ(options.screenRects[6][1], 28.5f);  // the back button
    EXPECT_FLOAT_EQ(options.screenRects[7][3], 31.5f);  // the game-over button
    EXPECT_EQ(stageRegistry.stageNames, std::vector<std::string>{"a.xml"});

    // A bad token at number 34: the numbers before it are read, the rest stay, no stages.
    std::ostringstream bad;
    for (int i = 0; i < 34; ++i) {
        // The addition binds tighter than the stream operator, so 100 to 133 are written. None of
        // these occurs in the first file, which separates new values from old ones.
        bad << 100 + i << " ";
    }
    bad << "oops 7 7 7 1 a.xml\n";
    WriteDataFile("placement.txt", bad.str());
    // The same options object is loaded again on purpose, since the values kept from the first
    // file are what is being checked.
    options.Load("placement.txt");
    EXPECT_FLOAT_EQ(options.texRects[0][0], 100.0f);
    EXPECT_FLOAT_EQ(options.screenRects[0][1], 133.0f);  // number 34
    EXPECT_FLOAT_EQ(options.screenRects[0][2], 17.0f);   // as it was
    EXPECT_FLOAT_EQ(options.screenRects[7][3], 31.5f);
    // The names after the bad token are not picked up: reading stops there, so the list set by the
    // first file is emptied and not filled again.
    EXPECT_TRUE(stageRegistry.stageNames.empty());
}

TEST_F(PlacementTest, AMissingFileRaisesItsErrorAndStillEmptiesTheStageRegistry) {
    MenuPlacementOptions options;
    // A value that marks the layout. It has to survive the failed load, while the stage registry
    // does not.
    options.texRects[2][1] = 0.75f;
    stageRegistry.SetStages({"test_world.xml", "ring_world.xml"});
    try {
        options.Load("no such placement.txt");
        FAIL() << "the load should have raised";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Unable to open Menu Placement File");
        EXPECT_STREQ(error.place, "MenuPlacementOptions::Load");
    }
    EXPECT_FLOAT_EQ(options.texRects[2][1], 0.75f);
    EXPECT_EQ(stageRegistry.Count(), 0);
}

TEST_F(PlacementTest, AMissingPlacementFileEndsTheTitleBuild) {
    std::filesystem::remove("Assets/Menus/Placement.txt");
    try {
        // Start is inside the try because the placement file is read during start-up, when the
        // title is built, and not when the title is first shown.
        Start();
        FAIL() << "start-up should have raised";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Unable to open Menu Placement File");
    }
}

TEST_F(PlacementTest, ShippedButtonsFitTheScreenAndStayBelowTheEmblems) {
    MenuPlacementOptions options;
    options.Load("Assets/Menus/Placement.txt");
    const float aspect = 800.0f / 600.0f;
    for (int i = 0; i < 8; ++i) {
        // A screen rectangle is stored as left, right and then its two vertical edges, in screen
        // heights. This order differs from that of the texture rectangles.
        const auto& r = options.screenRects[static_cast<size_t>(i)];
        EXPECT_GE(r[0], 0.0f) << i;
        EXPECT_LE(r[1], aspect) << i;
        EXPECT_LT(r[0], r[1]) << i;
        EXPECT_LT(r[2], r[3]) << i;
        EXPECT_GE(r[2], 0.0f) << i;
        // The lowest emblem row rests at y 1 of the scene, 0.62 of the screen under the
        // title camera, and is 0.09 high.
        EXPECT_LT(r[3], 0.5f) << i;
        // The art is drawn 4:1 for the title buttons and the back button.
        if (i < 7) {
            EXPECT_NEAR((r[1] - r[0]) / (r[3] - r[2]), 4.0f, 0.05f) << i;
        }
    }
    // No two title buttons overlap.
    for (int a = 0; a < 6; ++a) {
        for (int b = a + 1; b < 6; ++b) {
            const auto& p = options.screenRects[static_cast<size_t>(a)];
            const auto& q = options.screenRects[static_cast<size_t>(b)];
            // Two rectangles are apart if one ends before the other begins on at least one axis.
            // Touching edges count as apart: a right edge of 0.3 and a left edge of 0.3 pass.
            const bool apart = p[1] <= q[0] || q[1] <= p[0] || p[3] <= q[2] || q[3] <= p[2];
            EXPECT_TRUE(apart) << a << " and " << b;
        }
    }
}

}  // namespace

namespace {

// Presses a pad button for one drive of the active menu.
void PressPad(KeyState::PadButton button) {
    keyState.padButtons[static_cast<size_t>(button)] = kKeyPressed;
    // There has to be an active menu. The drive may replace it, which does no harm because the
    // pointer isn't used again afterwards.
    gameFlow.activeMenu->Drive();
    keyState.padButtons[static_cast<size_t>(button)] = kKeyUp;
}

// Finds the row by its button name and returns the text at the same index, as the value texts run
// parallel to the first SettingsRowCount() buttons. An unknown name gives "?", which makes the
// comparison fail readably.
std::wstring ValueText(const std::string& row) {
    for (int i = 0; i < SettingsRowCount(); ++i) {
        auto position = settingsScreen.menu.buttons.begin();
        std::advance(position, i);
        if (position->first == row) {
            return settingsScreen.values[static_cast<size_t>(i)]->second.text;
        }
    }
    return L"?";
}

}  // namespace

// Goes through the screen with keyboard and pad mixed. A change has to arrive in three places: the
// settings, the part of the game that uses the value, and the text of the row.
TEST_F(ScreensTest, TheSettingsScreenChangesValuesByKeyboardAndPadAndLeavesWithEscape) {
    Start();
    RunLogoOut();
    Focus(screens.titleMenu, "SettingsButton");
    Press(dik::kReturn);
    ASSERT_EQ(gameFlow.activeMenu, &settingsScreen.menu);
    EXPECT_FALSE(screens.titleMenu.visible);
    EXPECT_EQ(settingsScreen.menu.CurrentName(), "MouseSensitivity");
    // Right steps the value on, applied at once to the look.
    Press(dik::kRight);
    EXPECT_FLOAT_EQ(settings.mouseSensitivity, 1.1f);
    EXPECT_FLOAT_EQ(keyConfiguration.look.mouseSensitivity, 1.1f);
    EXPECT_EQ(ValueText("MouseSensitivity"), L"1.1");
    // The d-pad moves down a row, A toggles it, left steps back.
    PressPad(KeyState::kPadDown);
    EXPECT_EQ(settingsScreen.menu.CurrentName(), "InvertLook");
    PressPad(KeyState::kPadA);
    EXPECT_TRUE(settings.invertLook);
    EXPECT_TRUE(keyConfiguration.look.invert);
    // One row further down from InvertLook is FieldOfView, which the key press below changes.
    PressPad(KeyState::kPadDown);
    Press(dik::kLeft);
    EXPECT_EQ(settings.fieldOfView, Settings::kDefaultFieldOfView - 1);
    EXPECT_EQ(ValueText("FieldOfView"), L"71\u00B0");
    // The camera doesn't take the 71 degrees as they are; they go through MatchFieldOfView first.
    EXPECT_FLOAT_EQ(followCamera.fieldOfView, MatchFieldOfView(71));
    // Escape goes back to the title, its settings button focused.
    Press(dik::kEscape);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
    EXPECT_TRUE(screens.titleMenu.visible);
    EXPECT_FALSE(settingsScreen.menu.visible);
    EXPECT_EQ(screens.titleMenu.CurrentName(), "SettingsButton");
    // B leaves as well.
    Press(dik::kReturn);
    ASSERT_EQ(gameFlow.activeMenu, &settingsScreen.menu);
    PressPad(KeyState::kPadB);
    EXPECT_EQ(gameFlow.activeMenu, &screens.titleMenu);
}

TEST_F(ScreensTest, AKeyRowTakesTheNextKeyShowsConflictsAndTheDefaultsComeBack) {
    Start();
    RunLogoOut();
    // Opens the screen directly, naming the menu and the button to return to, instead of going
    // through the title's button.
    ShowSettingsScreen(&screens.titleMenu, "SettingsButton");
    Focus(settingsScreen.menu, "forward");
    Press(dik::kReturn);
    EXPECT_EQ(ValueText("forward"), L"press a key (Esc: keep, Backspace: none)");
    Press(dik::kUp);
    // Up would normally move the focus. While a row waits for a key it is stored as the binding
    // instead.
    EXPECT_EQ(settings.bindings[static_cast<size_t>(BoundCommand::Forward)], "UP");
    // The focus did not move while the key was taken.
    EXPECT_EQ(settingsScreen.menu.CurrentName(), "forward");
    // The binding is in force: UP now walks.
    messageHandler.queue.clear();
    keyState.keys[dik::kUp] = kKeyHeld;
    keyConfiguration.Update();
    keyState.keys[dik::kUp] = kKeyUp;
    ASSERT_FALSE(messageHandler.queue.empty());
    EXPECT_EQ(messageHandler.queue.front().code, 1);
    // E, the pick-up key, for forward too: both rows say so.
    Press(dik::kReturn);
    Press(dik::kE);
    // A key already in use is accepted and not refused, and the older binding stays. The clash is
    // only shown, on both rows.
    EXPECT_EQ(ValueText("forward"), L"E  (also bound)");
    EXPECT_EQ(ValueText("pickup"), L"E  (also bound)");
    // Backspace unbinds; Escape keeps what was bound.
    Focus(settingsScreen.menu, "jump");
    Press(dik::kReturn);
    Press(dik::kBack);
    EXPECT_EQ(settings.bindings[static_cast<size_t>(BoundCommand::Jump)], kUnboundInput);
    Press(dik::kReturn);
    Press(dik::kEscape);
    EXPECT_EQ(settings.bindings[static_cast<size_t>(BoundCommand::Jump)], kUnboundInput);
    // While a row waits for a key, Escape ends the wait and nothing else; the settings screen
    // stays open.
    EXPECT_EQ(gameFlow.activeMenu, &settingsScreen.menu);
    Focus(settingsScreen.menu, "DefaultKeys");
    Press(dik::kReturn);
    EXPECT_EQ(settings.bindings, Settings::DefaultBindings());
    EXPECT_EQ(ValueText("forward"), L"W");
}

TEST_F(ScreensTest, AClickOnARowStepsItAndTheTitlesMatchesUseTheBotCount) {
    Start();
    RunLogoOut();
    ShowSettingsScreen(&screens.titleMenu, "SettingsButton");
    const auto row = settingsScreen.menu.Find("BotCount");
    ASSERT_TRUE(row.has_value());
    const MenuButton& button = *(*row)->second;
    const float h = graphicsManager.screenSize().height;
    // The middle of the row, in screen heights, times the height in pixels gives the cursor
    // position for any window size.
    keyState.cursorX = static_cast<int32_t>((button.left + button.right) / 2 * h);
    keyState.cursorY = static_cast<int32_t>((button.bottom + button.top) / 2 * h);
    DriveActiveMenu();
    EXPECT_EQ(settingsScreen.menu.CurrentName(), "BotCount");
    // The first drive let the cursor take the focus without changing the value; this one adds the
    // click that steps it.
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyPressed;
    DriveActiveMenu();
    keyState.mouseButtons[KeyState::kMouseLeft] = kKeyUp;
    // Past seven it comes round to none.
    EXPECT_EQ(settings.botCount, 0);
    // The cursor is moved into the corner so that it no longer rests on a button and can't take
    // the focus from the keyboard steps that follow.
    keyState.cursorX = 0;
    keyState.cursorY = 0;
    Press(dik::kEscape);
    Focus(screens.titleMenu, "SingleDMButton");
    Press(dik::kReturn);
    // With no bots the player is the only agent, so the title's match did use the value set by the
    // click.
    EXPECT_EQ(worldData.agentCount, 1);
}
