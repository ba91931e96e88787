/*
 * Runs the started game's input path one frame at a time, from a scripted key, mouse or pad event
 * to the messages posted for it. The fixture writes the script to a file, starts the game headless
 * with it, and then polls the devices and updates the global key configuration by hand. Most
 * checks compare message codes per frame, while others read the analog axes, menu slots, flow
 * requests or network requests that the same update changes. Script lines begin with the frame
 * they apply to, and frame 1 is the first one run after start-up. The later tests change look
 * settings and bindings between frames, so they depend on key states carried over from earlier
 * frames.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "frontend/PauseMenu.h"
#include "game/DefaultBindings.h"
#include "game/Game.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "platform/clock/Clock.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/core/ScopedDirectory.h"

namespace {

// Code of the look message. FrameCodes filters it out, while tests about the look read it from the
// end of the frame's messages.
constexpr int32_t kLook = 12;

// The game started headless with a script, then run through frame steps 1 and 2 only, so the
// posted messages can be read before the message handler applies them.
class KeyConfigurationTest : public ::testing::Test {
  protected:
    // user_ is built from dir_.Path(), so dir_ has to be declared first: members are constructed
    // in declaration order and destroyed in reverse.
    KeyConfigurationTest() : dir_("keyconfiguration"), user_(dir_.Path() / "home") {}

    // The order matters: globals are reset before anything is set up, and the data, the clock and
    // the script file have to be in place before StartUp runs with them. A test calls this first,
    // because the axes and binding targets it inspects are made during start-up.
    void Start(const std::string& script) {
        ResetGlobals();
        std::filesystem::copy(TAMO_STAGED_DATA, ".", std::filesystem::copy_options::recursive);
        platform::SetActiveClock(std::make_unique<platform::VirtualClock>());
        std::ofstream("input.txt") << script;
        GameOptions options;
        options.headless = true;
        options.script = "input.txt";
        StartUp(options, window_);
        // Drops whatever start-up posted, so the first Frame() returns frame 1's messages and
        // nothing older.
        messageHandler.queue.clear();
    }
    // Puts a real clock back, so a later test in this process does not inherit the virtual one.
    void TearDown() override {
        ResetGlobals();
        platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
    }

    // Frame steps 1 and 2; the messages they posted.
    std::vector<Message> Frame() {
        // The polls come before Update, which turns the polled states into messages and axis
        // values; the other way round it would work on the previous frame's input.
        keyState.PollKeyboard();
        keyState.PollMouse();
        keyState.PollPads();
        keyConfiguration.Update();
        // Copied before the clear, so each call returns one frame's messages and nothing piles up
        // for the next.
        std::vector<Message> posted = messageHandler.queue;
        messageHandler.queue.clear();
        return posted;
    }
    // The codes a frame posted, without the look message every frame ends with.
    std::vector<int32_t> FrameCodes() {
        std::vector<int32_t> codes;
        for (const Message& m : Frame()) {
            if (m.code != kLook) {
                codes.push_back(m.code);
            }
        }
        return codes;
    }
    // Keeps an empty list for a frame that posted no command, so entry i always belongs to script
    // frame i + 1.
    std::vector<std::vector<int32_t>> CodesOver(int frames) {
        std::vector<std::vector<int32_t>> all;
        for (int i = 0; i < frames; ++i) {
            all.push_back(FrameCodes());
        }
        return all;
    }

    ScopedDirectory dir_;
    ScopedUserDirs user_;  // the configuration goes to home/
    platform::HeadlessWindow window_;
};

using Codes = std::vector<std::vector<int32_t>>;

// Held in frames 1 to 3, W posts code 1 three times; the release in frame 4 posts nothing.
TEST_F(KeyConfigurationTest, WPostsMoveForwardFromTheFrameItGoesDownWhileHeld) {
    Start("1 key down W\n4 key up W\n");
    EXPECT_EQ(CodesOver(5), (Codes{{1}, {1}, {1}, {}, {}}));
}

// Code 9 is the press in frame 1, 10 the hold in frames 2 and 3, and 11 the release in frame 4. In
// frame 6 the key goes down and up before the poll sees it, so no jump command comes out.
TEST_F(KeyConfigurationTest, SpacePressHoldAndReleasePostTheThreeJumpCommands) {
    Start("1 key down SPACE\n4 key up SPACE\n6 key down SPACE\n6 key up SPACE\n");
    EXPECT_EQ(CodesOver(6), (Codes{{9}, {10}, {10}, {11}, {}, {}}));
}

// The script presses D, A, S, W, E, yet the codes come out as 1, 2, 3, 4, 7, so the order of
// events within a frame does not count. E posts its 7 on the first frame only, while the movement
// keys repeat.
TEST_F(KeyConfigurationTest, MovementKeysPostInBindingOrder) {
    Start("1 key down D\n1 key down A\n1 key down S\n1 key down W\n1 key down E\n");
    EXPECT_EQ(CodesOver(3), (Codes{{1, 2, 3, 4, 7}, {1, 2, 3, 4}, {1, 2, 3, 4}}));
}

TEST_F(KeyConfigurationTest, WAndDTogetherReadAsTheDiagonalOfTheKeyboardAxis) {
    Start("1 key down W\n1 key down D\n");
    EXPECT_EQ(FrameCodes(), (std::vector<int32_t>{1, 4}));
    const Analog& axis = *bindingTargets.keyboardAxis;
    // Two keys give (1, 1), which is scaled to length 1: each part becomes 1/√2, about 0.7071, so
    // a diagonal is no stronger than a single direction.
    EXPECT_FLOAT_EQ(axis.x, 0.70710678f);
    EXPECT_FLOAT_EQ(axis.y, 0.70710678f);
    EXPECT_FLOAT_EQ(axis.magnitude, 1.0f);
    EXPECT_EQ(axis.right, kKeyPressed);
    EXPECT_EQ(axis.up, kKeyPressed);
    EXPECT_EQ(axis.left, kKeyUp);
    EXPECT_EQ(axis.down, kKeyUp);
    EXPECT_EQ(FrameCodes(), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(axis.right, kKeyHeld);
    EXPECT_EQ(axis.up, kKeyHeld);
}

TEST_F(KeyConfigurationTest, KeyboardAxisCountsPressedAndHeldKeysButNotReleasedOnes) {
    Start("1 key down A\n3 key up A\n");
    // Taken after Start, which creates the axis; the reference then follows the same object
    // through all four frames.
    const Analog& axis = *bindingTargets.keyboardAxis;
    std::vector<float> x;
    for (int frame = 1; frame <= 4; ++frame) {
        Frame();
        x.push_back(axis.x);
    }
    // Pressed, held, released (no longer down), up.
    EXPECT_EQ(x, (std::vector<float>{-1.0f, -1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(axis.left, kKeyUp);
}

// Each key goes down in its own frame, so the host request must still be unset after the first
// one.
TEST_F(KeyConfigurationTest, KeysEightAndNineSetTheJoinAndHostRequests) {
    Start("1 key down 8\n2 key down 9\n");
    Frame();
    EXPECT_TRUE(networkingManager.JoinRequested());
    EXPECT_FALSE(networkingManager.HostRequested());
    Frame();
    EXPECT_TRUE(networkingManager.HostRequested());
}

TEST_F(KeyConfigurationTest, EscapeOnTheTitleDoesNothing) {
    Start("1 key down ESCAPE\n");
    // The case under test: with no match running, Escape must neither ask for a screen nor touch
    // the music.
    ASSERT_EQ(worldData.matchState, MatchState::None);
    soundManager.Play(kMusicCrappySpaceTechno);
    Frame();
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_EQ(soundManager.MusicIndex(), kMusicCrappySpaceTechno);
}

TEST_F(KeyConfigurationTest, EscapeInAMatchAsksForThePauseMenuOnceOnTheFrameItGoesDown) {
    Start("2 key down ESCAPE\n");
    worldData.matchState = MatchState::Deathmatch;
    worldData.matchClock.initialize();
    // A match with no screen over it.
    gameFlow.activeMenu = nullptr;
    soundManager.Play(kMusicCrappySpaceTechno);
    Frame();
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowPause));
    Frame();
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowPause));
    // The match goes on: nothing is left, the clock runs, the music plays on.
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
    EXPECT_TRUE(worldData.matchClock.running);
    EXPECT_EQ(soundManager.MusicIndex(), kMusicCrappySpaceTechno);
    // No frame loop runs here to consume the request, so it is cancelled by hand. Escape is still
    // held in the third frame, and a fresh request would show that holding repeats it.
    gameFlow.Cancel(FlowRequest::ShowPause);
    Frame();
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowPause));
}

TEST_F(KeyConfigurationTest, LookMessageCarriesTheMouseMovementEveryFrame) {
    Start("2 mouse move 12 -34\n3 mouse move 40000 -50000\n4 mouse move -40000 50000\n");
    struct Expected {
        int16_t a;
        int16_t b;
    };
    // b is the movement upward; both are clamped into 16 bits.
    const Expected expected[] = {{0, 0}, {12, 34}, {32767, 32767}, {-32768, -32768}};
    for (const Expected& e : expected) {
        // Uses Frame(), not FrameCodes(), because the look message itself is checked. It is posted
        // even in frame 1, where the mouse has not moved. In frame 3 the script's 40000 and -50000
        // become 32767 and 32767: the vertical part is negated first and then clamped.
        const std::vector<Message> posted = Frame();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].player, 255);  // no local player
        EXPECT_EQ(posted[0].code, kLook);
        EXPECT_EQ(posted[0].a, e.a);
        EXPECT_EQ(posted[0].b, e.b);
        EXPECT_EQ(posted[0].c, 0);
    }
    // The player number is read anew for each message, so a change between frames shows up in the
    // next look.
    worldData.localPlayer = 3;
    EXPECT_EQ(Frame().back().player, 3);
}

// Tests each limit and the first value past it, then the 32-bit extremes, where a plain cast to 16
// bits would wrap: 32768 would turn into -32768 instead of stopping at 32767.
TEST(LookDelta, ClampsToSixteenBits) {
    EXPECT_EQ(LookDelta(0), 0);
    EXPECT_EQ(LookDelta(-5), -5);
    EXPECT_EQ(LookDelta(32767), 32767);
    EXPECT_EQ(LookDelta(32768), 32767);
    EXPECT_EQ(LookDelta(-32769), -32768);
    EXPECT_EQ(LookDelta(INT32_MAX), 32767);
    EXPECT_EQ(LookDelta(INT32_MIN), -32768);
}

TEST_F(KeyConfigurationTest, FireAndMoveArePostedInBindingOrderAndAppliedMoveFirst) {
    Start("1 mouse down left\n1 key down W\n");
    // Firing depends on the local player's arms, so an agent has to exist and be the local player
    // before the first frame.
    ASSERT_NE(worldData.AddAgent(), nullptr);
    worldData.localPlayer = 0;
    // The fire binding fires while the button is held, from its second frame; walking from
    // the first.
    EXPECT_EQ(FrameCodes(), (std::vector<int32_t>{1}));
    // The steps of Frame() are written out because Frame() would empty the queue, and
    // ProcessMessages below needs these messages left in it.
    keyState.PollKeyboard();
    keyState.PollMouse();
    keyState.PollPads();
    keyConfiguration.Update();
    std::vector<int32_t> posted;
    for (const Message& m : messageHandler.queue) {
        posted.push_back(m.code);
    }
    // Both arms are ready: one fire command each, then the move, then the look.
    EXPECT_EQ(posted, (std::vector<int32_t>{5, 5, 1, kLook}));
    std::vector<int32_t> applied;
    // Replaces the real commands with a recorder, so the order of application can be seen without
    // the agent moving or firing.
    messageHandler.commandTable = [&](const Message& m) {
        applied.push_back(m.code);
        return true;
    };
    messageHandler.ProcessMessages(worldData.agentCount);
    // Same messages, different order: posted as 5, 5, 1, 12 and applied as 1, 5, 5, 12. The move
    // overtakes the shots, while the two shots and the look keep their places relative to each
    // other.
    EXPECT_EQ(applied, (std::vector<int32_t>{1, 5, 5, kLook}));
}

TEST_F(KeyConfigurationTest, MenuSlotsFollowTheirKeysAndTheLeftButton) {
    Start(
        "1 key down RETURN\n1 mouse down left\n1 key down BACK\n1 key down LEFT\n"
        "1 key down RIGHT\n1 key down UP\n1 key down DOWN\n2 key up RETURN\n");
    Frame();
    // Relies on the slot constants from kAccept to kDown being consecutive.
    for (int slot = BindingTargets::kAccept; slot <= BindingTargets::kDown; ++slot) {
        EXPECT_EQ(bindingTargets.Read(slot), kKeyPressed) << slot;
    }
    Frame();
    // RETURN went up in frame 2, so its slot reads released for that frame, while a slot whose
    // input is still down has gone from pressed to held.
    EXPECT_EQ(bindingTargets.Read(BindingTargets::kAccept), kKeyReleased);
    EXPECT_EQ(bindingTargets.Read(BindingTargets::kSecond), kKeyHeld);
    // Escape is no menu key: going back is BACKSPACE's.
    EXPECT_EQ(bindingTargets.Read(0), 0);
    // A number beyond the menu slots reads 0 as well.
    EXPECT_EQ(bindingTargets.Read(9), 0);
}

TEST_F(KeyConfigurationTest, WithoutAPadThePreloadAddsAMouseAxisAndAKeyboardAxis) {
    Start("1 mouse move 250 0\n");
    ASSERT_EQ(keyConfiguration.axes.size(), 4u);
    // The list keeps the order of creation: start-up's keyboard and mouse axes first, then the
    // preload's pair. The binding targets refer to the later pair, which is why the casts below
    // check both type and position.
    auto it = keyConfiguration.axes.begin();
    Analog* startKeyboard = (it++)->get();
    Analog* startMouse = (it++)->get();
    Analog* preloadMouse = (it++)->get();
    Analog* preloadKeyboard = (it++)->get();
    EXPECT_NE(dynamic_cast<KBAnalog*>(startKeyboard), nullptr);
    EXPECT_NE(dynamic_cast<MouseAnalog*>(startMouse), nullptr);
    EXPECT_NE(dynamic_cast<MouseAnalog*>(preloadMouse), nullptr);
    EXPECT_NE(dynamic_cast<KBAnalog*>(preloadKeyboard), nullptr);
    EXPECT_EQ(bindingTargets.keyboardAxis, preloadKeyboard);
    EXPECT_EQ(bindingTargets.pointingAxis, preloadMouse);
    Frame();
    // Scales 100 and 499.99997.
    EXPECT_FLOAT_EQ(startMouse->x, 2.5f);
    EXPECT_FLOAT_EQ(preloadMouse->x, 250.0f / 499.99997f);
}

TEST_F(KeyConfigurationTest, WithAPadThePreloadAddsTheRightThenTheLeftStick) {
    // The pad is connected at frame 0 so that start-up already finds it and chooses sticks over a
    // second mouse and keyboard axis.
    Start("0 pad connect\n1 pad stick left 16384 -16384\n1 pad stick right -32768 0\n");
    ASSERT_EQ(keyConfiguration.axes.size(), 4u);
    auto it = std::next(keyConfiguration.axes.begin(), 2);
    Analog* right = (it++)->get();
    Analog* left = (it++)->get();
    ASSERT_NE(dynamic_cast<X360Analog*>(right), nullptr);
    ASSERT_NE(dynamic_cast<X360Analog*>(left), nullptr);
    EXPECT_EQ(bindingTargets.pointingAxis, left);
    // The preload adds no keyboard axis in this case, so the target stays on the one made first.
    EXPECT_EQ(bindingTargets.keyboardAxis, keyConfiguration.axes.front().get());
    Frame();
    // 16384 / 32768 is exactly 0.5, and -32768 / 32768 is -1. The stick's axis takes off no dead
    // zone; that belongs to the look.
    EXPECT_FLOAT_EQ(left->x, 0.5f);
    EXPECT_FLOAT_EQ(left->y, -0.5f);
    EXPECT_FLOAT_EQ(right->x, -1.0f);
    EXPECT_FLOAT_EQ(right->magnitude, 1.0f);
    EXPECT_EQ(right->left, kKeyPressed);
}

TEST_F(KeyConfigurationTest, EachAxisIsListedOnceSoItsFlagsReadPressed) {
    Start("1 mouse move 80 0\n2 mouse move 80 0\n");
    Analog* mouse = std::next(keyConfiguration.axes.begin())->get();
    // Appending a listed axis again, as start-up does with the mouse axis, changes nothing.
    EXPECT_EQ(keyConfiguration.AddAxis(std::unique_ptr<Analog>(mouse)), mouse);
    EXPECT_EQ(keyConfiguration.axes.size(), 4u);
    Frame();
    EXPECT_EQ(mouse->right, kKeyPressed);
    Frame();
    EXPECT_EQ(mouse->right, kKeyHeld);
}

TEST_F(KeyConfigurationTest, MouseAxisFlagsNeedMoreThanThreeTenthsAndSevenTenths) {
    Start("");
    // A separate configuration with one axis of known scale, so the started game's own axes have
    // no part in the results.
    KeyConfiguration configuration;
    configuration.initialize();
    MouseAnalog* axis = configuration.CreateAxis<MouseAnalog>(100.0f, 100.0f);
    struct Case {
        int32_t mouseX, mouseY;
        float x, y;
        int32_t left, right, up, down;
    };
    // One update from rest each; y is the negated upward movement.
    const Case cases[] = {
        {71, 0, 0.71f, 0, 0, 1, 0, 0},     {70, 0, 0.70f, 0, 0, 0, 0, 0},
        {-71, 0, -0.71f, 0, 1, 0, 0, 0},   {0, -71, 0, 0.71f, 0, 0, 1, 0},
        {0, 71, 0, -0.71f, 0, 0, 0, 1},    {25, 25, 0.25f, -0.25f, 0, 0, 0, 0},
        {80, -80, 0.8f, 0.8f, 0, 1, 1, 0},
    };
    for (const Case& c : cases) {
        // Back to rest before each case; otherwise a direction left down by the case before would
        // read held (2) rather than pressed (1).
        axis->left = axis->right = axis->up = axis->down = kKeyUp;
        keyState.mouseX = c.mouseX;
        keyState.mouseY = c.mouseY;
        // Update reads the mouse counts written just above, without a poll that could overwrite
        // them. 71 / 100 = 0.71 sets a flag and 70 / 100 = 0.70 does not, as the limit itself is
        // excluded. (25, 25) has a magnitude of about 0.35, above 0.3, but neither part passes
        // 0.7.
        configuration.Update();
        EXPECT_FLOAT_EQ(axis->x, c.x) << c.mouseX << " " << c.mouseY;
        EXPECT_FLOAT_EQ(axis->y, c.y) << c.mouseX << " " << c.mouseY;
        EXPECT_EQ((std::vector<int32_t>{axis->left, axis->right, axis->up, axis->down}),
                  (std::vector<int32_t>{c.left, c.right, c.up, c.down}))
            << c.mouseX << " " << c.mouseY;
    }
    // A held direction whose axis falls to a magnitude of 0.3 is let go: released, then up.
    const int32_t moves[] = {80, 80, 30, 30};
    std::vector<int32_t> right;
    axis->right = kKeyUp;
    for (int32_t move : moves) {
        keyState.mouseX = move;
        keyState.mouseY = 0;
        configuration.Update();
        right.push_back(axis->right);
    }
    // Pressed and held at 0.8, then released and up at 0.3. The second 30 is needed to see the
    // released state last a single frame.
    EXPECT_EQ(right, (std::vector<int32_t>{1, 2, 3, 0}));
}

}  // namespace

// The player's settings: the look's feel, the bindings and the pad.

TEST_F(KeyConfigurationTest, MouseSensitivityScalesTheLookAndKeepsItsFractions) {
    Start("1 mouse move 10 4\n2 mouse move 3 0\n3 mouse move 3 0\n");
    keyConfiguration.look.mouseSensitivity = 2.5f;
    std::vector<Message> posted = Frame();
    // 10 × 2.5 = 25 and 4 × 2.5 = 10, negated because the mouse moved down. Both are whole, so no
    // remainder is carried into the next frames.
    EXPECT_EQ(posted.back().a, 25);
    EXPECT_EQ(posted.back().b, -10);
    // At one half, 3 counts turn by 2 and then 1: no fraction of the mouse is lost.
    keyConfiguration.look.mouseSensitivity = 0.5f;
    // 3 × 0.5 = 1.5 goes out as 2, and the half sent too much is taken off the next 1.5, which
    // leaves 1. Over both frames, 6 counts turn by exactly 3.
    EXPECT_EQ(Frame().back().a, 2);
    EXPECT_EQ(Frame().back().a, 1);
}

TEST_F(KeyConfigurationTest, InvertLookFlipsOnlyTheVerticalLook) {
    Start("1 mouse move 12 -34\n2 mouse move 12 -34\n");
    EXPECT_EQ(Frame().back().b, 34);
    keyConfiguration.look.invert = true;
    // Same movement as the frame before, so the sign of b is the only difference.
    const Message flipped = Frame().back();
    EXPECT_EQ(flipped.a, 12);
    EXPECT_EQ(flipped.b, -34);
}

TEST_F(KeyConfigurationTest, AReboundKeyPostsItsCommandAndTheOldKeyDoesNot) {
    Start("1 key down W\n1 key down UP\n1 key down SPACE\n1 key down Q\n");
    std::array<std::string, kBoundCommandCount> inputs = Settings::DefaultBindings();
    inputs[static_cast<size_t>(BoundCommand::Forward)] = "UP";
    inputs[static_cast<size_t>(BoundCommand::Jump)] = kUnboundInput;
    inputs[static_cast<size_t>(BoundCommand::PickUp)] = "Q";
    // Done after Start, so these bindings replace the ones start-up made. Commands not changed
    // above keep their default input.
    RebindKeys(inputs);
    // Q picks up and UP walks from their first frame, W and the unbound SPACE do nothing.
    EXPECT_EQ(CodesOver(3), (Codes{{1, 7}, {1}, {1}}));
    RebindKeys(Settings::DefaultBindings());
    // W and SPACE have been down since frame 1 and their states kept advancing while unbound, so
    // the restored jump binding sees a hold (10) and not a press (9).
    EXPECT_EQ(FrameCodes(), (std::vector<int32_t>{1, 10}));
}

TEST(BindingConflicts, NameEveryCommandThatSharesItsInput) {
    std::array<std::string, kBoundCommandCount> inputs = Settings::DefaultBindings();
    EXPECT_TRUE(BindingConflicts(inputs).empty());
    inputs[static_cast<size_t>(BoundCommand::Forward)] = "E";
    inputs[static_cast<size_t>(BoundCommand::Back)] = kUnboundInput;
    inputs[static_cast<size_t>(BoundCommand::Left)] = kUnboundInput;
    // "18" is the key number of E.
    inputs[static_cast<size_t>(BoundCommand::Fire)] = "18";
    // The result lists commands in their own order, not grouped by input. "E" and "18" count as
    // the same input because they name one key, while the two unbound commands are no conflict
    // although their text is equal.
    EXPECT_EQ(BindingConflicts(inputs), (std::vector<int>{static_cast<int>(BoundCommand::Fire),
                                                          static_cast<int>(BoundCommand::Forward),
                                                          static_cast<int>(BoundCommand::PickUp)}));
    EXPECT_TRUE(BindableInput("MOUSE_RIGHT"));
    EXPECT_TRUE(BindableInput(kUnboundInput));
    EXPECT_FALSE(BindableInput("NOSUCHKEY"));
}

TEST_F(KeyConfigurationTest, ThePadWalksFiresJumpsAndPicksUp) {
    Start(
        "0 pad connect\n1 pad stick left 0 32767\n2 pad stick left -32768 0\n"
        "3 pad stick left 0 0\n3 pad trigger right 255\n4 pad trigger right 0\n"
        "4 pad trigger left 200\n5 pad trigger left 0\n5 pad down A\n7 pad up A\n"
        "8 pad down X\n");
    ASSERT_NE(worldData.AddAgent(), nullptr);
    worldData.localPlayer = 0;
    std::vector<std::vector<Message>> frames;
    for (int i = 0; i < 9; ++i) {
        std::vector<Message> posted = Frame();
        // The look is the last message of each frame; removing it leaves the commands, with their
        // arm numbers, which FrameCodes would lose.
        posted.pop_back();  // the look
        frames.push_back(posted);
        // Let the cooldowns run out, so every frame's trigger fires.
        worldData.agents[0]->armSpec[0].cooldown = 0;
        worldData.agents[0]->armSpec[1].cooldown = 0;
    }
    auto codes = [](const std::vector<Message>& posted) {
        std::vector<int32_t> out;
        for (const Message& m : posted) {
            // One number holds both parts as long as a stays a single digit: code 5 with arm 2
            // gives 52.
            out.push_back(m.code * 10 + m.a);
        }
        return out;
    };
    // Code times ten plus the fire command's arm.
    EXPECT_EQ(codes(frames[0]), (std::vector<int32_t>{10}));
    EXPECT_EQ(codes(frames[1]), (std::vector<int32_t>{30}));
    // A trigger fires in the frame it is pulled, unlike the mouse button, which fires from its
    // second frame. The right one fires arm 1 and the left one arm 2, at 200 as well as at 255.
    EXPECT_EQ(codes(frames[2]), (std::vector<int32_t>{51}));
    EXPECT_EQ(codes(frames[3]), (std::vector<int32_t>{52}));
    EXPECT_EQ(codes(frames[4]), (std::vector<int32_t>{90}));
    EXPECT_EQ(codes(frames[5]), (std::vector<int32_t>{100}));
    EXPECT_EQ(codes(frames[6]), (std::vector<int32_t>{110}));
    EXPECT_EQ(codes(frames[7]), (std::vector<int32_t>{70}));
    // X is still down in frame 9, but picking up happens on the press alone.
    EXPECT_EQ(codes(frames[8]), (std::vector<int32_t>{}));
}

TEST_F(KeyConfigurationTest, TheRightStickLooksOutsideItsOwnDeadZone) {
    Start(
        "0 pad connect\n1 pad stick right 32767 0\n2 pad stick right 3000 -3000\n"
        "3 pad stick right 0 -32768\n4 pad disconnect\n");
    // Set explicitly, so the expected counts do not depend on the configured defaults.
    keyConfiguration.look.padSensitivity = 1.0f;
    keyConfiguration.look.padDeadZone = 0.15f;
    // Full deflection turns by kPadLookCounts; inside the dead zone nothing; down looks down.
    EXPECT_EQ(Frame().back().a, static_cast<int16_t>(kPadLookCounts));
    // 3000 on both axes is about 0.13 of full deflection, just inside the dead zone of 0.15.
    const Message still = Frame().back();
    EXPECT_EQ(still.a, 0);
    EXPECT_EQ(still.b, 0);
    EXPECT_EQ(Frame().back().b, -static_cast<int16_t>(kPadLookCounts));
    // Unplugged, the stick that was held turns nothing.
    EXPECT_EQ(Frame().back().b, 0);
    float x = 0;
    float y = 0;
    PadLook(16384, 0, 0.2f, x, y);
    // What remains outside the dead zone is stretched back to the full range: 16384 / 32767 is
    // about 0.5, and (0.5 - 0.2) / 0.8 gives about 0.375. The turn therefore starts from zero at
    // the edge instead of jumping.
    EXPECT_NEAR(x, (16384.0f / 32767.0f - 0.2f) / 0.8f, 1e-5f);
    EXPECT_EQ(y, 0.0f);
}

TEST_F(KeyConfigurationTest, StartAsksForThePauseMenuAsEscapeDoes) {
    // START goes down in frame 2, so the first frame proves that the request comes from the button
    // and not from the connected pad.
    Start("0 pad connect\n2 pad down START\n");
    worldData.matchState = MatchState::Deathmatch;
    worldData.matchClock.initialize();
    gameFlow.activeMenu = nullptr;
    Frame();
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowPause));
    Frame();
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowPause));
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::EndMatch));
}

TEST_F(KeyConfigurationTest, ThePadsButtonsDriveTheMenuSlots) {
    Start(
        "0 pad connect\n1 pad down A\n2 pad down B\n3 pad down DPAD_UP\n4 pad down DPAD_DOWN\n"
        "5 pad down DPAD_LEFT\n6 pad down DPAD_RIGHT\n");
    const int slots[] = {BindingTargets::kAccept, BindingTargets::kBack, BindingTargets::kUp,
                         BindingTargets::kDown,   BindingTargets::kLeft, BindingTargets::kRight};
    // One new button per frame, in the order of the slots. Earlier buttons stay down, so a slot
    // bound to the wrong button would already read held, or still up, when its turn comes.
    for (const int slot : slots) {
        Frame();
        EXPECT_EQ(bindingTargets.Read(slot), kKeyPressed) << slot;
    }
}
