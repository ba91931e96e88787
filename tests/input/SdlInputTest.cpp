// The SDL backend under SDL's dummy video driver, fed with injected SDL events and a virtual
// game controller.
#include <gtest/gtest.h>

#include <string>

#include <cstdlib>
#include <memory>

#include "platform/input/sdl_input.h"

namespace {

// Gives each test a fresh window and an input backend opened on it. The helpers put events into
// SDL's own queue, and the backend picks them up when it is next asked for input.
class SdlInputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before SDL_InitSubSystem, which chooses the video driver. The last argument
        // replaces a value already set in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("input test", 0, 0, 200, 100, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
        input_ = platform::CreateSdlInputFor(window_);
        // A failed assertion in SetUp skips the test body, but TearDown still runs, which is why
        // TearDown checks the window for null.
        ASSERT_EQ(input_->Open(nullptr), platform::InputFailure::None);
    }
    void TearDown() override {
        // The backend was created for the window and uses SDL, so it goes first, then the window,
        // and the subsystems last.
        input_.reset();
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        // Drops events a test left unread so that they cannot reach the next one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
    }

    // SDL_PushEvent returns 1 only when the event was queued; 0 means a filter dropped it. The
    // assertion leaves just this helper, so the calling test continues after a failure.
    static void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }
    // Only the scancode is filled in and the key symbol stays 0, so the backend has to identify
    // the key by its scancode.
    static void Key(SDL_Scancode scancode, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = scancode;
        Push(e);
    }
    static void Window(SDL_WindowEventID id) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = id;
        Push(e);
    }
    // Each call is a real read that uses up the movement and wheel turns gathered so far. Two
    // checks on the same movement need one stored result, not two calls.
    platform::MouseState ReadMouse() {
        platform::MouseState mouse;
        input_->ReadMouse(mouse);
        return mouse;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<platform::InputDevices> input_;
};

struct ScancodeCase {
    SDL_Scancode scancode;
    uint8_t code;
};

// Keys that share a meaning still have separate codes: Return is 0x1C and keypad Enter 0x9C. No
// code appears twice, so pressing all the keys together still lets each one be checked.
constexpr ScancodeCase kScancodeCases[] = {
    {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_8, 0x09},         {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},      {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},      {SDL_SCANCODE_RETURN, 0x1C},    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},      {SDL_SCANCODE_D, 0x20},         {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_Z, 0x2C},      {SDL_SCANCODE_M, 0x32},         {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_F1, 0x3B},     {SDL_SCANCODE_F10, 0x44},       {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_KP_0, 0x52},   {SDL_SCANCODE_KP_ENTER, 0x9C},  {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_RALT, 0xB8},   {SDL_SCANCODE_UP, 0xC8},        {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},  {SDL_SCANCODE_DOWN, 0xD0},      {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_RGUI, 0xDC},
};

TEST_F(SdlInputTest, KeysReadDownUnderTheirKeyCodes) {
    for (const ScancodeCase& c : kScancodeCases) {
        Key(c.scancode, true);
    }
    // Keys without a key code never read down.
    Key(SDL_SCANCODE_F13, true);
    Key(SDL_SCANCODE_AUDIOPLAY, true);
    input_->NextFrame();
    std::array<uint8_t, 256> keys{};
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    // Entry 0 stays 0 here. Scancodes without a key code map to 0, so this also checks that F13
    // and AUDIOPLAY do not mark key 0 as down.
    std::array<uint8_t, 256> expected{};
    for (const ScancodeCase& c : kScancodeCases) {
        expected[c.code] = platform::kDownBit;
    }
    for (int code = 0; code < 256; ++code) {
        EXPECT_EQ(keys[static_cast<size_t>(code)], expected[static_cast<size_t>(code)]) << code;
    }
    // A already read as down and stays so; only W changes. No NextFrame is needed, since the read
    // itself takes in the waiting release.
    Key(SDL_SCANCODE_W, false);
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    EXPECT_EQ(keys[0x11], 0);
    EXPECT_EQ(keys[0x1E], platform::kDownBit);
}

TEST_F(SdlInputTest, ATapBetweenTwoReadsReadsDownOnceThenUp) {
    // A key or click pressed and let go within one frame (a quick tap, a slow frame) is seen.
    std::array<uint8_t, 256> keys{};
    Key(SDL_SCANCODE_DOWN, true);
    Key(SDL_SCANCODE_DOWN, false);
    SDL_Event click{};
    click.button.button = SDL_BUTTON_LEFT;
    click.type = SDL_MOUSEBUTTONDOWN;
    Push(click);
    click.type = SDL_MOUSEBUTTONUP;
    Push(click);
    input_->NextFrame();
    // Press and release are both waiting before this first read, yet it must report down. The
    // release shows at the second read, with no NextFrame between them, so the tap lasts for one
    // read rather than one frame.
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    EXPECT_EQ(keys[0xD0], platform::kDownBit);
    EXPECT_EQ(ReadMouse().buttons[0], platform::kDownBit);
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    EXPECT_EQ(keys[0xD0], 0);
    EXPECT_EQ(ReadMouse().buttons[0], 0);
    // A key held across reads and let go reads up at the next read, as before.
    Key(SDL_SCANCODE_UP, true);
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    EXPECT_EQ(keys[0xC8], platform::kDownBit);
    // The press has already been reported by a read, so the release does not have to be held back.
    Key(SDL_SCANCODE_UP, false);
    ASSERT_TRUE(input_->ReadKeyboard(keys));
    EXPECT_EQ(keys[0xC8], 0);
}

TEST(SdlScancodes, WithoutAKeyCodeMapToZero) {
    EXPECT_EQ(platform::KeyCodeOfScancode(SDL_SCANCODE_UNKNOWN), 0);
    EXPECT_EQ(platform::KeyCodeOfScancode(SDL_SCANCODE_F24), 0);
    EXPECT_EQ(platform::KeyCodeOfScancode(SDL_SCANCODE_AUDIOFASTFORWARD), 0);
    // 511 is the last value below SDL_NUM_SCANCODES and has no name of its own; the lookup must
    // still answer 0 at that edge.
    EXPECT_EQ(platform::KeyCodeOfScancode(static_cast<SDL_Scancode>(511)), 0);
}

TEST_F(SdlInputTest, WheelCountsOneHundredTwentyPerNotchForOneRead) {
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    // Two notches the normal way give 240 and one flipped notch takes off 120, leaving 120. The
    // first read uses that up, so the second reads 0.
    wheel.wheel.y = 2;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    Push(wheel);
    // A flipped wheel reports the other way round.
    wheel.wheel.y = 1;
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    Push(wheel);
    ASSERT_TRUE(input_->AcquireMouse());
    EXPECT_EQ(ReadMouse().lZ, 120);
    EXPECT_EQ(ReadMouse().lZ, 0);
}

TEST_F(SdlInputTest, MotionSumsUntilReadAndButtonsReadInTheirOrder) {
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 5;
    motion.motion.yrel = -3;
    Push(motion);
    Push(motion);
    // SDL numbers the middle button 2 and the right button 3, while the mouse state keeps right at
    // index 1 and middle at index 2, so the SDL number cannot be used as an index directly.
    for (Uint8 button : {SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE}) {
        SDL_Event press{};
        press.type = SDL_MOUSEBUTTONDOWN;
        press.button.button = button;
        press.button.state = SDL_PRESSED;
        Push(press);
    }
    // The same motion was pushed twice, so 5 and -3 become 10 and -6. The vertical sign is still
    // SDL's, positive downward; KeyState is what turns it round.
    const platform::MouseState first = ReadMouse();
    EXPECT_EQ(first.lX, 10);
    EXPECT_EQ(first.lY, -6);
    EXPECT_EQ(first.buttons, (std::array<uint8_t, 4>{0, 0x80, 0x80, 0}));
    // Movement starts again from 0 after a read, but a button stays down until its release
    // arrives.
    const platform::MouseState second = ReadMouse();
    EXPECT_EQ(second.lX, 0);
    EXPECT_EQ(second.buttons[1], 0x80);
}

TEST_F(SdlInputTest, LosingTheFocusLosesTheMouseAndItsButtons) {
    SDL_Event press{};
    press.type = SDL_MOUSEBUTTONDOWN;
    press.button.button = SDL_BUTTON_LEFT;
    Push(press);
    EXPECT_TRUE(input_->AcquireMouse());
    Window(SDL_WINDOWEVENT_FOCUS_LOST);
    EXPECT_FALSE(input_->AcquireMouse());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.xrel = 9;
    // This motion is queued ahead of the focus gain, and both are handled after the next call. The
    // backend must take them in order, or movement made while away would count.
    Push(motion);
    Window(SDL_WINDOWEVENT_FOCUS_GAINED);
    ASSERT_TRUE(input_->AcquireMouse());
    const platform::MouseState mouse = ReadMouse();
    // The button was let go while away; movement made then is not reported.
    EXPECT_EQ(mouse.buttons[0], 0);
    EXPECT_EQ(mouse.lX, 0);
}

TEST_F(SdlInputTest, CursorMapsFromTheWindowsPictureToTheBackBuffer) {
    // Present letterboxes the 4:3 picture in the window, so the cursor maps through the
    // picture's rectangle; in the bars it holds to the picture's edge.
    struct Case {
        int windowWidth, windowHeight;
        int32_t cursorX, cursorY;
        int32_t x, y;  // in an 800x600 back buffer
    };
    // The 400x150 window shows the picture at 200x150 from x = 100, a scale of 4 to the back
    // buffer. Cursor 299, 149 gives (299 - 100) * 4 = 796 and 149 * 4 = 596. Positions in a bar
    // are held to 0 or to 799, the last valid column, not 800. In the tall window the offset is
    // vertical: (200 - 125) * 4 = 300.
    const Case cases[] = {
        {400, 300, 100, 50, 200, 100},   // a 4:3 window: plain scaling
        {400, 150, 100, 0, 0, 0},        // wide: the picture is 200x150 from x = 100
        {400, 150, 200, 75, 400, 300},   // its centre
        {400, 150, 299, 149, 796, 596},  // its far corner
        {400, 150, 50, 75, 0, 300},      // in the left bar: the picture's left edge
        {400, 150, 390, 10, 799, 40},    // in the right bar: its right edge
        {200, 400, 100, 200, 400, 300},  // tall: the picture is 200x150 from y = 125
        {200, 400, 100, 125, 400, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowWidth) + "x" + std::to_string(c.windowHeight) + " at " +
                     std::to_string(c.cursorX) + "," + std::to_string(c.cursorY));
        SDL_SetWindowSize(window_, c.windowWidth, c.windowHeight);
        SDL_Event motion{};
        motion.type = SDL_MOUSEMOTION;
        // The cursor is placed through the absolute position of a motion event; the relative
        // fields stay 0.
        motion.motion.x = c.cursorX;
        motion.motion.y = c.cursorY;
        Push(motion);
        int32_t x = 0;
        int32_t y = 0;
        input_->CursorPosition(800, 600, x, y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
}

TEST_F(SdlInputTest, EachControllerButtonReadsAsItsPadMask) {
    // The pad's button word as the pad reports it: a table of every button and its mask.
    struct Case {
        SDL_GameControllerButton button;
        uint16_t mask;
    };
    const Case cases[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x0001},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x0002},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x0004},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x0008},
        {SDL_CONTROLLER_BUTTON_START, 0x0010},
        {SDL_CONTROLLER_BUTTON_BACK, 0x0020},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0x0040},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 0x0080},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0x0100},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 0x0200},
        {SDL_CONTROLLER_BUTTON_A, 0x1000},
        {SDL_CONTROLLER_BUTTON_B, 0x2000},
        {SDL_CONTROLLER_BUTTON_X, 0x4000},
        {SDL_CONTROLLER_BUTTON_Y, 0x8000},
    };
    // A virtual device of the game controller type, with SDL's full counts of axes and buttons,
    // lets the test use the SDL_CONTROLLER numbers directly as its button and axis indexes.
    const int device = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    platform::PadState pad;
    for (const Case& c : cases) {
        SDL_JoystickSetVirtualButton(joystick, c.button, SDL_PRESSED);
        // A virtual button change takes effect when SDL next updates its joysticks, so NextFrame
        // has to come before ReadPad.
        input_->NextFrame();
        ASSERT_TRUE(input_->ReadPad(pad));
        EXPECT_EQ(pad.buttons, c.mask) << SDL_GameControllerGetStringForButton(c.button);
        // Lets go before the next case. The release and the next press arrive in the same update,
        // and the word must then hold just the new bit.
        SDL_JoystickSetVirtualButton(joystick, c.button, SDL_RELEASED);
    }
    // The test's own handle is closed and the device detached, so that no controller is left for a
    // later test to find as pad zero.
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
}

// Follows pad zero through absent, plugged in, unplugged and plugged in again. A backend opened
// with no controller attached must notice one that arrives later.
TEST_F(SdlInputTest, PadZeroIsTheFirstControllerOpenedWhenPluggedIn) {
    platform::PadState pad;
    input_->NextFrame();
    // Stops here if a real controller is present, because that one would be pad zero and the
    // virtual device's values would not be the ones read.
    ASSERT_FALSE(input_->ReadPad(pad)) << "a pad is attached to this machine";
    EXPECT_EQ(pad.buttons, 0);

    const int device = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr) << SDL_GetError();
    input_->NextFrame();
    ASSERT_TRUE(input_->ReadPad(pad));
    EXPECT_EQ(pad.buttons, 0);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 12000);
    // SDL counts stick Y positive downward, so the sign is turned: 32767 reads -32767. Turning
    // -32768 would give 32768, which does not fit in 16 bits, so it is held at 32767.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    // The virtual trigger axis uses its full range, with -32768 as fully released, reading 0, and
    // 32767 as fully pulled, reading 255.
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_BACK, SDL_PRESSED);
    input_->NextFrame();
    ASSERT_TRUE(input_->ReadPad(pad));
    // Buttons held together are combined by OR into one word: 0x1000 for A, 0x0004 for left and
    // 0x0020 for Back make 0x1024.
    EXPECT_EQ(pad.buttons, platform::pad::kA | platform::pad::kDpadLeft | platform::pad::kBack);
    EXPECT_EQ(pad.thumbLX, 12000);
    // Sticks read upward positive; triggers 0 to 255.
    EXPECT_EQ(pad.thumbLY, -32767);
    EXPECT_EQ(pad.thumbRY, 32767);
    EXPECT_EQ(pad.leftTrigger, 255);
    EXPECT_EQ(pad.rightTrigger, 0);

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    input_->NextFrame();
    // The failed read also clears the caller's state; the same pad variable held buttons and stick
    // values from the read before, and none of them may remain.
    EXPECT_FALSE(input_->ReadPad(pad));
    EXPECT_EQ(pad.buttons, 0);
    EXPECT_EQ(pad.thumbLY, 0);

    // Plugged in again, the device must be opened anew. The test takes no handle of its own this
    // time because it checks only that the pad is present.
    const int again = SDL_JoystickAttachVirtual(
        SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX, SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(again, 0) << SDL_GetError();
    input_->NextFrame();
    EXPECT_TRUE(input_->ReadPad(pad));
    SDL_JoystickDetachVirtual(again);
}

}  // namespace
