/*
 * Plays scripted devices into a KeyState and checks its fields after each round of polling. A
 * script is parsed, handed over with UseDevices and opened by initialize; after that, one round of
 * keyboard, mouse and pad polls plays one script frame, and the first round shows events of frames
 * 0 and 1. Keys and buttons are read as states, 0 up, 1 pressed, 2 held and 3 released, which
 * advance with each poll, so a result depends on how many polls came before it. The remaining
 * tests cover the state table, the stick scaling and the errors initialize raises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/GameException.h"
#include "input/KeyState.h"
#include "platform/input/InputDevices.h"

namespace {

// Uses EXPECT_TRUE because the ASSERT macros return without a value and do not compile in a
// function that returns one. A script with a mistake therefore marks the test as failed, but the
// test runs on.
platform::InputScript Script(const std::string& text) {
    platform::InputScript script;
    std::string error;
    EXPECT_TRUE(platform::ParseInputScript(text, script, error)) << error;
    return script;
}

// A KeyState of its own, playing the script.
class KeyStateTest : public ::testing::Test {
  protected:
    // The devices must be set before initialize, which is the call that opens them and reports
    // their failures.
    void Start(const std::string& text) {
        state_.UseDevices(platform::CreateScriptedInput(Script(text)));
        state_.initialize();
    }
    // One call is one script frame. Tests count frames by these calls, so an extra poll shifts
    // every later expectation by one.
    void Poll() {
        state_.PollKeyboard();
        state_.PollMouse();
        state_.PollPads();
    }
    // The value of one field over the given number of frames.
    template <class Read>
    std::vector<int32_t> Frames(int count, Read read) {
        std::vector<int32_t> values;
        for (int i = 0; i < count; ++i) {
            // Polls before reading, so after Start the first value belongs to frame 1. A second
            // call would carry on from the frame reached, not start over.
            Poll();
            values.push_back(read(state_));
        }
        return values;
    }

    KeyState state_;
};

TEST(KeyEdgeState, FollowsTheTransitionTable) {
    struct Case {
        int32_t before;
        bool down;
        int32_t after;
    };
    // All eight pairs of state and input are listed. Pressed and released last one step each, and
    // a key going down straight after its release is pressed again without passing through up.
    const Case cases[] = {
        {kKeyUp, true, kKeyPressed},       {kKeyUp, false, kKeyUp},
        {kKeyPressed, true, kKeyHeld},     {kKeyPressed, false, kKeyReleased},
        {kKeyHeld, true, kKeyHeld},        {kKeyHeld, false, kKeyReleased},
        {kKeyReleased, true, kKeyPressed}, {kKeyReleased, false, kKeyUp},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AdvanceKeyState(c.before, c.down), c.after) << c.before << " " << c.down;
    }
}

// W is down for frames 1 to 3. The release in frame 4 takes one frame as state 3 before the key
// reads 0 in frame 5.
TEST_F(KeyStateTest, KeyHeldThreeFramesReadsPressedHeldHeldReleasedUp) {
    Start("1 key down W\n4 key up W\n");
    EXPECT_EQ(Frames(5, [](const KeyState& k) { return k.keys[0x11]; }),
              (std::vector<int32_t>{1, 2, 2, 3, 0}));
}

TEST_F(KeyStateTest, KeyDownAgainRightAfterItsReleaseReadsPressed) {
    Start("1 key down SPACE\n2 key up SPACE\n3 key down SPACE\n");
    EXPECT_EQ(Frames(4, [](const KeyState& k) { return k.keys[0x39]; }),
              (std::vector<int32_t>{1, 3, 1, 2}));
}

// Both events of frame 2 are applied before the keyboard is sampled, so the key is already up
// again and no press is recorded. The SDL backend behaves differently and reports such a tap as
// down for one read.
TEST_F(KeyStateTest, KeyTappedBetweenTwoPollsIsNeverSeen) {
    Start("2 key down E\n2 key up E\n");
    EXPECT_EQ(Frames(3, [](const KeyState& k) { return k.keys[0x12]; }),
              (std::vector<int32_t>{0, 0, 0}));
}

TEST(StickValue, HasADeadZoneOf7864CountsAndNoRescaling) {
    struct Case {
        int16_t raw;
        float value;
    };
    // The dead zone includes 7864 itself, so 7865 is the first count that passes. Values beyond it
    // are simply divided by 32768, which makes the reading jump from 0 to about 0.24: 8000 / 32768
    // = 0.244140625. Full left or down is exactly -1, while 32767 stays just below 1.
    const Case cases[] = {
        {0, 0.0f},
        {7000, 0.0f},
        {-7864, 0.0f},
        {7864, 0.0f},
        {7865, 7865.0f / 32768.0f},
        {-7865, -7865.0f / 32768.0f},
        {8000, 0.244140625f},
        {32767, 32767.0f / 32768.0f},
        {-32768, -1.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(StickValue(c.raw), c.value) << c.raw;
    }
}

TEST_F(KeyStateTest, PadSticksAndTriggersReadScaled) {
    // The dead zone works on each axis alone: the left stick at 8000, -7000 keeps its X and loses
    // its Y, although the stick as a whole is pushed well past 7864.
    Start(
        "0 pad connect\n1 pad stick left 8000 -7000\n1 pad stick right -32768 7865\n"
        "1 pad trigger left 128\n1 pad trigger right 127\n");
    Poll();
    EXPECT_TRUE(state_.padConnected);
    EXPECT_FLOAT_EQ(state_.leftStickX, 0.244140625f);
    EXPECT_FLOAT_EQ(state_.leftStickY, 0.0f);
    EXPECT_FLOAT_EQ(state_.rightStickX, -1.0f);
    EXPECT_FLOAT_EQ(state_.rightStickY, 7865.0f / 32768.0f);
    EXPECT_FLOAT_EQ(state_.leftTrigger, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(state_.rightTrigger, 127.0f / 255.0f);
    // A trigger counts as a button above one half: 128 is, 127 is not.
    EXPECT_EQ(state_.leftTriggerButton, kKeyPressed);
    EXPECT_EQ(state_.rightTriggerButton, kKeyUp);
}

TEST_F(KeyStateTest, PadButtonsReadInTheirFieldOrder) {
    Start(
        "0 pad connect\n1 pad down A\n1 pad down DPAD_LEFT\n1 pad down START\n"
        "2 pad up A\n");
    Poll();
    // The whole array is compared, so a press that lands in a wrong field fails as well as one
    // that is missing.
    std::vector<int32_t> expected(KeyState::kPadButtonCount, kKeyUp);
    expected[KeyState::kPadA] = kKeyPressed;
    expected[KeyState::kPadLeft] = kKeyPressed;
    expected[KeyState::kPadStart] = kKeyPressed;
    EXPECT_EQ(std::vector<int32_t>(state_.padButtons.begin(), state_.padButtons.end()), expected);
    Poll();
    EXPECT_EQ(state_.padButtons[KeyState::kPadA], kKeyReleased);
    EXPECT_EQ(state_.padButtons[KeyState::kPadLeft], kKeyHeld);
}

TEST(KeyStatePad, EachButtonMaskLandsInItsOwnField) {
    // The field order is A, B, X, Y, the shoulders, the pad's four directions, the stick
    // presses, Back, Start; each button held alone presses its field and no other.
    const char* const names[KeyState::kPadButtonCount] = {
        "A",       "B",         "X",         "Y",          "LEFT_SHOULDER", "RIGHT_SHOULDER",
        "DPAD_UP", "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "LEFT_THUMB",    "RIGHT_THUMB",
        "BACK",    "START"};
    for (int field = 0; field < KeyState::kPadButtonCount; ++field) {
        // A new KeyState for every button keeps the previous button from showing up as held or
        // released in this comparison.
        KeyState state;
        state.UseDevices(platform::CreateScriptedInput(
            Script(std::string("0 pad connect\n1 pad down ") + names[field] + "\n")));
        state.initialize();
        state.PollKeyboard();
        state.PollMouse();
        state.PollPads();
        std::vector<int32_t> expected(KeyState::kPadButtonCount, kKeyUp);
        expected[static_cast<size_t>(field)] = kKeyPressed;
        EXPECT_EQ(std::vector<int32_t>(state.padButtons.begin(), state.padButtons.end()), expected)
            << names[field];
    }
}

TEST(KeyStatePad, TriggersReadTheirValueOver255) {
    // Every reading is t / 255 exactly as the division gives it, not a nearby float.
    for (int t = 0; t <= 255; ++t) {
        KeyState state;
        // The right trigger gets 255 - t, so both triggers run through the full range in one loop.
        // As 255 is odd the two values are never equal, and swapped triggers would fail at every
        // step.
        state.UseDevices(platform::CreateScriptedInput(
            Script("0 pad connect\n1 pad trigger left " + std::to_string(t) +
                   "\n1 pad trigger right " + std::to_string(255 - t) + "\n")));
        state.initialize();
        state.PollKeyboard();
        state.PollMouse();
        state.PollPads();
        // Compares exactly, because EXPECT_FLOAT_EQ would accept neighbouring floats. The expected
        // value is divided as double and only then rounded to float.
        EXPECT_EQ(state.leftTrigger, static_cast<float>(t / 255.0)) << t;
        EXPECT_EQ(state.rightTrigger, static_cast<float>((255 - t) / 255.0)) << 255 - t;
    }
}

TEST_F(KeyStateTest, UnpluggedPadReadsNotConnectedAndButtonsUpAtOnce) {
    Start(
        "0 pad connect\n1 pad down B\n1 pad stick left 30000 30000\n1 pad trigger right 255\n"
        "3 pad disconnect\n5 pad connect\n");
    Poll();
    Poll();
    EXPECT_EQ(state_.padButtons[KeyState::kPadB], kKeyHeld);
    EXPECT_EQ(state_.rightTriggerButton, kKeyHeld);
    // This third poll plays the disconnect. B goes from held straight to up with no released
    // frame, unlike the trigger button checked below.
    Poll();
    EXPECT_FALSE(state_.padConnected);
    EXPECT_EQ(state_.padButtons[KeyState::kPadB], kKeyUp);
    EXPECT_FLOAT_EQ(state_.leftStickX, 0.0f);
    EXPECT_FLOAT_EQ(state_.leftStickY, 0.0f);
    EXPECT_FLOAT_EQ(state_.rightTrigger, 0.0f);
    // The trigger button goes through the released state, as every trigger reading does.
    EXPECT_EQ(state_.rightTriggerButton, kKeyReleased);
    // Frames 4 and 5; the second of them plugs the pad back in.
    Poll();
    Poll();
    // Plugged in again, it holds nothing.
    EXPECT_TRUE(state_.padConnected);
    EXPECT_EQ(state_.padButtons[KeyState::kPadB], kKeyUp);
}

TEST_F(KeyStateTest, MouseMovementLastsOneFrameWithYUpwardAndTheWheelAt120) {
    // Moves within a frame add up, 7 + 3 = 10 across and 5 - 1 = 4 down. KeyState turns the
    // vertical axis round, giving -4, and counts 120 per wheel notch, so -2 notches read -240.
    Start("2 mouse move 7 5\n2 mouse move 3 -1\n2 mouse wheel -2\n");
    Poll();
    EXPECT_EQ(state_.mouseX, 0);
    Poll();
    EXPECT_EQ(state_.mouseX, 10);
    EXPECT_EQ(state_.mouseY, -4);
    EXPECT_EQ(state_.mouseZ, -240);
    Poll();
    EXPECT_EQ(state_.mouseX, 0);
    EXPECT_EQ(state_.mouseY, 0);
    EXPECT_EQ(state_.mouseZ, 0);
}

TEST_F(KeyStateTest, LostMouseReleasesHeldButtonsAndReadsNoMovement) {
    // The script device keeps its buttons down through the loss of focus, so both read pressed
    // again in frame 5. The SDL backend instead drops them when focus goes.
    Start(
        "1 mouse down left\n1 mouse down right\n3 focus lost\n3 mouse move 50 50\n"
        "5 focus gained\n");
    const std::vector<int32_t> left =
        Frames(5, [](const KeyState& k) { return k.mouseButtons[KeyState::kMouseLeft]; });
    // Held, then released on the frame the mouse is lost, then up; the button is still down
    // when the mouse comes back, so it reads pressed again.
    EXPECT_EQ(left, (std::vector<int32_t>{1, 2, 3, 0, 1}));
    EXPECT_EQ(state_.mouseButtons[KeyState::kMouseRight], kKeyPressed);
}

TEST_F(KeyStateTest, LostMouseMovesNothing) {
    Start("1 focus lost\n1 mouse move 50 50\n1 mouse wheel 1\n");
    Poll();
    EXPECT_EQ(state_.mouseX, 0);
    EXPECT_EQ(state_.mouseY, 0);
    EXPECT_EQ(state_.mouseZ, 0);
}

TEST_F(KeyStateTest, CursorCountsBackBufferPixelsUpwardFromTheBottomRow) {
    // The default back buffer is 800 x 600.
    Start("1 mouse at 10 0\n2 mouse at 799 599\n");
    Poll();
    EXPECT_EQ(state_.cursorX, 10);
    EXPECT_EQ(state_.cursorY, 599);
    Poll();
    EXPECT_EQ(state_.cursorX, 799);
    EXPECT_EQ(state_.cursorY, 0);
}

TEST(KeyStateStart, ClearsEveryKeyAndButton) {
    KeyState state;
    // Leftover values are written straight into the fields, and the script is empty, so only
    // initialize itself can have cleared them; no poll takes place.
    state.keys[0x11] = kKeyHeld;
    state.mouseButtons[0] = kKeyPressed;
    state.mouseX = 5;
    state.UseDevices(platform::CreateScriptedInput(platform::InputScript()));
    state.initialize();
    EXPECT_EQ(state.keys[0x11], kKeyUp);
    EXPECT_EQ(state.mouseButtons[0], kKeyUp);
    EXPECT_EQ(state.mouseX, 0);
}

TEST(KeyStateStart, EachFailedStepRaisesItsMessageAndPlace) {
    using platform::InputFailure;
    struct Case {
        InputFailure step;
        std::string message;
        std::string place;
    };
    // Message and place are compared letter by letter. The cooperative level step reports
    // "KeyState::initialize" with a small i, where the other steps report "KeyState::Initialize".
    const Case cases[] = {
        {InputFailure::System, "Error Creating DirectInput handle", "KeyState::Initialize"},
        {InputFailure::KeyboardDevice, "Error Creating DirectInput keyboard handle",
         "KeyState::Initialize"},
        {InputFailure::KeyboardFormat, "Error Setting keyboard Data Format",
         "KeyState::Initialize"},
        {InputFailure::KeyboardAcquire, "Error Aquiring keyboard", "KeyState::Initialize"},
        {InputFailure::MouseDevice, "Error Creating DirectInput mouse handler",
         "KeyState::Initialize"},
        {InputFailure::MouseFormat, "Error Setting mouse Data Format", "KeyState::Initialize"},
        {InputFailure::MouseCooperativeLevel, "Error Setting mouse coop level",
         "KeyState::initialize"},
    };
    for (const Case& c : cases) {
        KeyState state;
        state.UseDevices(platform::CreateScriptedInput(platform::InputScript(), c.step));
        try {
            state.initialize();
            // Reached only when initialize returns normally; without it a step that raised nothing
            // would pass unnoticed.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const GameException& error) {
            EXPECT_EQ(error.message, c.message);
            EXPECT_EQ(error.place, c.place);
        }
    }
}

TEST_F(KeyStateTest, FailedKeyboardReadKeepsTheLastReading) {
    Start("1 key down W\n");
    Poll();
    // The first poll left W pressed. The failed read leaves the old buffer in place and the states
    // still advance from it, so W becomes held; a buffer cleared on failure would give released.
    state_.destroy();
    // The closed keyboard cannot be read; its buffer still says W is down.
    Poll();
    EXPECT_EQ(state_.keys[0x11], kKeyHeld);
}

}  // namespace
