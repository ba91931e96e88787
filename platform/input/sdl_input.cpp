/*
 * Gathers keyboard, mouse and focus events through an SDL event watch and hands them out as raw
 * device states, while the pad is polled directly. Open starts the SDL subsystems and registers
 * the watch. From then on NextFrame pumps events, the watch folds them into one gathered record,
 * and the keyboard and mouse reads copy their part of it and reset what counts only since the last
 * read. A mutex guards the record because SDL may call the watch from another thread. Close undoes
 * the steps of Open and can be called at any stage.
 */
#include "platform/input/sdl_input.h"

#include <algorithm>
#include <mutex>

#include "platform/gfx/Letterbox.h"
#include "platform/gfx/NativeWindow.h"

namespace platform {

namespace {

// One row of the mapping; the code is also the index of the key's byte in the array ReadKeyboard
// fills.
struct ScancodeKey {
    SDL_Scancode scancode;
    uint8_t code;
};

// SDL scancodes of the keys that have a key code (PC set-1 scan codes).
constexpr ScancodeKey kScancodeKeys[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_LCTRL, 0x1D},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_LSHIFT, 0x2A},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_RSHIFT, 0x36},
    {SDL_SCANCODE_KP_MULTIPLY, 0x37},
    {SDL_SCANCODE_LALT, 0x38},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_CAPSLOCK, 0x3A},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x45},
    {SDL_SCANCODE_SCROLLLOCK, 0x46},
    {SDL_SCANCODE_KP_7, 0x47},
    {SDL_SCANCODE_KP_8, 0x48},
    {SDL_SCANCODE_KP_9, 0x49},
    {SDL_SCANCODE_KP_MINUS, 0x4A},
    {SDL_SCANCODE_KP_4, 0x4B},
    {SDL_SCANCODE_KP_5, 0x4C},
    {SDL_SCANCODE_KP_6, 0x4D},
    {SDL_SCANCODE_KP_PLUS, 0x4E},
    {SDL_SCANCODE_KP_1, 0x4F},
    {SDL_SCANCODE_KP_2, 0x50},
    {SDL_SCANCODE_KP_3, 0x51},
    {SDL_SCANCODE_KP_0, 0x52},
    {SDL_SCANCODE_KP_PERIOD, 0x53},
    {SDL_SCANCODE_F11, 0x57},
    {SDL_SCANCODE_F12, 0x58},
    {SDL_SCANCODE_KP_ENTER, 0x9C},
    {SDL_SCANCODE_RCTRL, 0x9D},
    {SDL_SCANCODE_KP_DIVIDE, 0xB5},
    {SDL_SCANCODE_RALT, 0xB8},
    {SDL_SCANCODE_HOME, 0xC7},
    {SDL_SCANCODE_UP, 0xC8},
    {SDL_SCANCODE_PAGEUP, 0xC9},
    {SDL_SCANCODE_LEFT, 0xCB},
    {SDL_SCANCODE_RIGHT, 0xCD},
    {SDL_SCANCODE_END, 0xCF},
    {SDL_SCANCODE_DOWN, 0xD0},
    {SDL_SCANCODE_PAGEDOWN, 0xD1},
    {SDL_SCANCODE_INSERT, 0xD2},
    {SDL_SCANCODE_DELETE, 0xD3},
    {SDL_SCANCODE_LGUI, 0xDB},
    {SDL_SCANCODE_RGUI, 0xDC},
};

// Turns the list of pairs into an array indexed by scancode, so a key event costs one lookup
// instead of a search. Scancodes without a row keep 0, which stands for no key code.
// SDL_SCANCODE_W is 26, so codes[26] holds 0x11.
struct ScancodeTable {
    std::array<uint8_t, 256> codes{};
    constexpr ScancodeTable() {
        for (const ScancodeKey& key : kScancodeKeys) {
            codes[static_cast<size_t>(key.scancode)] = key.code;
        }
    }
};

// Being constexpr, the table is built at compile time, and a row whose scancode does not fit the
// 256 entries fails to compile.
constexpr ScancodeTable kScancodeTable;

// The wheel reports 120 per notch.
constexpr int32_t kWheelPerNotch = 120;
// SDL reports triggers from 0 to 32767; the pad state holds 0 to 255.
constexpr int32_t kSdlTriggerMax = 32767;
constexpr int32_t kTriggerMax = 255;

// Adds in 64 bits and clamps to the 32-bit range, so movement that piles up between reads stops at
// the limit instead of overflowing.
int32_t AddSaturated(int32_t total, int64_t step) {
    const int64_t sum = static_cast<int64_t>(total) + step;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

// SDL's y axes point down; the pad state's point up. -32768 has no positive twin in 16 bits.
int16_t StickUp(Sint16 sdlY) {
    // Negated in 32 bits, where 32768 exists, and then capped: -32768 becomes 32767, and 32767
    // becomes -32767.
    return static_cast<int16_t>(std::min<int32_t>(-static_cast<int32_t>(sdlY), INT16_MAX));
}

// Scales 0 to 32767 down to 0 to 255, rounding to the nearest step by adding half the divisor
// first. 32767 gives 255, 16384 gives 128, and 64 still gives 0 while 65 gives 1. Negative values
// count as 0. The largest product, 32767 * 255, fits easily in 32 bits.
uint8_t TriggerByte(Sint16 sdlValue) {
    const int32_t v = std::clamp<int32_t>(sdlValue, 0, kSdlTriggerMax);
    return static_cast<uint8_t>((v * kTriggerMax + kSdlTriggerMax / 2) / kSdlTriggerMax);
}

// Pairs an SDL button with its bit; ReadPad asks SDL for each row and sets the bits of those that
// are down.
struct ControllerButton {
    SDL_GameControllerButton button;
    uint16_t mask;
};

constexpr ControllerButton kControllerButtons[] = {
    {SDL_CONTROLLER_BUTTON_A, pad::kA},
    {SDL_CONTROLLER_BUTTON_B, pad::kB},
    {SDL_CONTROLLER_BUTTON_X, pad::kX},
    {SDL_CONTROLLER_BUTTON_Y, pad::kY},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, pad::kLeftShoulder},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, pad::kRightShoulder},
    {SDL_CONTROLLER_BUTTON_DPAD_UP, pad::kDpadUp},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, pad::kDpadDown},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, pad::kDpadLeft},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, pad::kDpadRight},
    {SDL_CONTROLLER_BUTTON_LEFTSTICK, pad::kLeftThumb},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, pad::kRightThumb},
    {SDL_CONTROLLER_BUTTON_BACK, pad::kBack},
    {SDL_CONTROLLER_BUTTON_START, pad::kStart},
};

// Holds SDL resources and registers its own address with SDL as the watch's argument, so it must
// not be copied or moved, and Close has to run before it goes away.
class SdlInput final : public InputDevices {
  public:
    explicit SdlInput(SDL_Window* window) : boundWindow_(window) {}
    SdlInput(const SdlInput&) = delete;
    SdlInput& operator=(const SdlInput&) = delete;
    ~SdlInput() override { Close(); }

    // Can be called again on an open device, since it closes first. The flags are set as each step
    // succeeds, so that Close gives back just what was started, also when Open stops halfway. A
    // missing controller subsystem is not a failure; a missing window is.
    InputFailure Open(const Window* window) override {
        Close();
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
            return InputFailure::System;
        }
        // Set at once after the start succeeded, because the Close in the window check below
        // relies on it to stop the subsystem again.
        eventsStarted_ = true;
        // The mouse binds to the main window, as the exclusive foreground mode did.
        window_ = boundWindow_ != nullptr ? boundWindow_ : gfx::NativeWindowOf(window);
        if (window_ == nullptr) {
            Close();
            return InputFailure::MouseCooperativeLevel;
        }
        // Pads answer whether or not the window has the focus, as they did before; a system
        // without a controller library simply never has a pad.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        // Only remembered, not reported: without it ReadPad returns false and the keyboard and
        // mouse work as usual.
        padsStarted_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Drops what an earlier session left behind, held keys included, and starts with focus
            // assumed until a focus event says otherwise.
            gathered_ = Gathered();
            // The cursor starts where the pointer is, not in the corner.
            SDL_GetMouseState(&gathered_.cursorX, &gathered_.cursorY);
        }
        // Registered last, after the record has been reset, so no event is gathered into state
        // that is about to be cleared.
        SDL_AddEventWatch(&SdlInput::Watch, this);
        watching_ = true;
        return InputFailure::None;
    }

    // Each step checks its own flag and clears it, so a second call, or one after a failed Open,
    // does nothing more. The watch goes first: after that SDL no longer calls into this object.
    // The pad is closed before its subsystem is stopped.
    void Close() override {
        if (watching_) {
            SDL_DelEventWatch(&SdlInput::Watch, this);
            watching_ = false;
        }
        if (captured_) {
            SDL_SetRelativeMouseMode(SDL_FALSE);
            captured_ = false;
        }
        ClosePad();
        if (padsStarted_) {
            SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
            padsStarted_ = false;
        }
        if (eventsStarted_) {
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
            eventsStarted_ = false;
        }
        window_ = nullptr;
    }

    // Pumping makes SDL collect the system's events and call the watch for them. The events are
    // not taken off SDL's queue, so other code can still poll them. No lock is held here, because
    // the watch takes it.
    void NextFrame() override {
        if (eventsStarted_) {
            SDL_PumpEvents();
        }
    }

    // Returns the gathered bytes, then drops the keys that were pressed and let go since the last
    // read. The copy must come first, or a short tap would never be seen as down. Both happen
    // under one lock, so an event cannot fall between them.
    bool ReadKeyboard(std::array<uint8_t, 256>& keys) override {
        if (!watching_) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        keys = gathered_.keys;
        LetGoAfterRead(gathered_.keys, gathered_.keyTaps);
        return true;
    }

    // Nothing is really acquired: the answer is whether the window has the focus, as the last
    // focus event told.
    bool AcquireMouse() override {
        if (!watching_) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return gathered_.focused;
    }

    // Movement and wheel are totals since the previous call and are set to zero here. If a frame
    // skips the read, its movement is added to the next one; a loss of focus discards it.
    void ReadMouse(MouseState& mouse) override {
        std::lock_guard<std::mutex> lock(mutex_);
        mouse.lX = gathered_.moveX;
        mouse.lY = gathered_.moveY;
        mouse.lZ = gathered_.wheel;
        mouse.buttons = gathered_.buttons;
        LetGoAfterRead(gathered_.buttons, gathered_.buttonTaps);
        gathered_.moveX = 0;
        gathered_.moveY = 0;
        gathered_.wheel = 0;
    }

    // The state is cleared first, so each return of false leaves it at zero. A pad that has been
    // unplugged is closed and another one looked for in the same call, which is how a pad
    // connected during play is picked up without handling device events.
    bool ReadPad(PadState& state) override {
        state = PadState();
        if (!padsStarted_) {
            return false;
        }
        if (controller_ != nullptr && !SDL_GameControllerGetAttached(controller_)) {
            ClosePad();
        }
        if (controller_ == nullptr) {
            OpenFirstPad();
        }
        if (controller_ == nullptr) {
            return false;
        }
        SDL_GameController* c = controller_;
        for (const ControllerButton& b : kControllerButtons) {
            if (SDL_GameControllerGetButton(c, b.button) != 0) {
                state.buttons = static_cast<uint16_t>(state.buttons | b.mask);
            }
        }
        // The x axes already point right in SDL and are taken as they are; only y is turned over.
        state.thumbLX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        state.thumbLY = StickUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
        state.thumbRX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
        state.thumbRY = StickUp(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
        state.leftTrigger =
            TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
        state.rightTrigger =
            TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
        return true;
    }

    // Does nothing before Open or when the mode is already set. Close leaves relative mode and
    // clears the flag, so the capture has to be asked for again after reopening.
    void SetMouseCaptured(bool captured) override {
        if (!watching_ || captured == captured_) {
            return;
        }
        // Relative mode hides the cursor and reports movement without a screen edge.
        SDL_SetRelativeMouseMode(captured ? SDL_TRUE : SDL_FALSE);
        captured_ = captured;
    }

    // Maps window coordinates to back-buffer pixels: subtract the picture's corner, then scale by
    // the ratio of the sizes. With a picture from 240 to 1680 and a back buffer 800 wide, cursor x
    // 960 gives 720 * 800 / 1440 = 400. A cursor on the left bar at 100 gives -77 and is clamped
    // to 0.
    void CursorPosition(int32_t backBufferWidth, int32_t backBufferHeight, int32_t& x,
                        int32_t& y) override {
        int width = 0;
        int height = 0;
        if (window_ != nullptr) {
            SDL_GetWindowSize(window_, &width, &height);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Present scales the back buffer into the window's letterboxed 4:3 picture.
        x = gathered_.cursorX;
        y = gathered_.cursorY;
        const gfx::Rect picture = gfx::LetterboxRect(width, height);
        const int64_t pictureWidth = picture.right - picture.left;
        const int64_t pictureHeight = picture.bottom - picture.top;
        // An empty picture would mean a division by zero; the position is then left unscaled and
        // only clamped.
        if (pictureWidth > 0 && pictureHeight > 0) {
            // Multiplied before dividing to keep precision, and in 64 bits so that the product
            // cannot overflow.
            x = static_cast<int32_t>((static_cast<int64_t>(x) - picture.left) * backBufferWidth /
                                     pictureWidth);
            y = static_cast<int32_t>((static_cast<int64_t>(y) - picture.top) * backBufferHeight /
                                     pictureHeight);
        }
        // The inner max keeps the upper bound at 0 or more for an empty back buffer, since
        // std::clamp requires that the bounds are in order.
        x = std::clamp(x, 0, std::max(backBufferWidth - 1, 0));
        y = std::clamp(y, 0, std::max(backBufferHeight - 1, 0));
    }

  private:
    // A key or button's press not yet read, and whether it was let go before that read. A tap
    // shorter than a frame still reads down once, and up at the read after.
    enum Tap : uint8_t { kNoTap, kUnread, kReleasedUnread };

    // What the event watch has gathered since the last reads.
    struct Gathered {
        std::array<uint8_t, 256> keys{};
        std::array<uint8_t, 4> buttons{};
        // Kept beside the bytes, index for index; a key byte alone cannot tell a press already
        // read from one still waiting.
        std::array<Tap, 256> keyTaps{};
        std::array<Tap, 4> buttonTaps{};
        int32_t moveX = 0;
        int32_t moveY = 0;
        int32_t wheel = 0;
        int32_t cursorX = 0;
        int32_t cursorY = 0;
        bool focused = true;
    };

    // Records a press or release without losing a tap between two reads. Down and up before a read
    // leave the byte at 0x80 and the tap at kReleasedUnread, so that read sees the key down and
    // LetGoAfterRead then clears it. If the press was read already, the tap is kNoTap and the
    // release clears the byte at once. A new press after an unread release sets kUnread again, so
    // the key stays down.
    template <size_t N>
    static void Press(std::array<uint8_t, N>& states, std::array<Tap, N>& taps, size_t index,
                      bool down) {
        if (down) {
            states[index] = kDownBit;
            taps[index] = kUnread;
        } else if (taps[index] == kUnread) {
            taps[index] = kReleasedUnread;
        } else {
            states[index] = 0;
        }
    }

    // Must follow the copy of the states. It clears those whose release was held back and marks
    // all presses as read; a key still held keeps its byte and will be cleared by its own release
    // event.
    template <size_t N>
    static void LetGoAfterRead(std::array<uint8_t, N>& states, std::array<Tap, N>& taps) {
        for (size_t i = 0; i < N; ++i) {
            if (taps[i] == kReleasedUnread) {
                states[i] = 0;
            }
            taps[i] = kNoTap;
        }
    }

    // The self pointer is the object given to SDL_AddEventWatch. SDL ignores the result of a
    // watch, so the event goes on to the queue whatever is returned.
    static int Watch(void* self, SDL_Event* event) {
        static_cast<SdlInput*>(self)->Gather(*event);
        return 1;
    }

    // Folds one event into the record. It may run on the thread that pumps events or on another
    // that pushes one, so the whole update is done under the lock.
    void Gather(const SDL_Event& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        Gathered& g = gathered_;
        switch (e.type) {
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const uint8_t code = static_cast<uint8_t>(KeyCodeOfScancode(e.key.keysym.scancode));
                // 0 means the key has no code; without this check such keys would all share byte
                // 0.
                if (code != 0) {
                    Press(g.keys, g.keyTaps, code, e.type == SDL_KEYDOWN);
                }
                break;
            }
            case SDL_MOUSEMOTION:
                // Movement counts only while focused, but the cursor position below is followed
                // either way.
                if (g.focused) {
                    g.moveX = AddSaturated(g.moveX, e.motion.xrel);
                    g.moveY = AddSaturated(g.moveY, e.motion.yrel);
                }
                g.cursorX = e.motion.x;
                g.cursorY = e.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                const int index = ButtonIndex(e.button.button);
                if (index >= 0) {
                    Press(g.buttons, g.buttonTaps, static_cast<size_t>(index),
                          e.type == SDL_MOUSEBUTTONDOWN);
                }
                break;
            }
            case SDL_MOUSEWHEEL: {
                // A flipped wheel reports the opposite sign, so it is turned back to make a scroll
                // away from the user positive in both settings. Widening comes before the minus,
                // as the lowest 32-bit value has no positive counterpart.
                const int64_t notches = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED
                                            ? -static_cast<int64_t>(e.wheel.y)
                                            : e.wheel.y;
                g.wheel = AddSaturated(g.wheel, notches * kWheelPerNotch);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                    // A lost mouse forgets its buttons: a release away from the window would
                    // otherwise read as held when the focus returns.
                    g.focused = false;
                    g.buttons = {};
                    g.buttonTaps = {};
                    g.moveX = 0;
                    g.moveY = 0;
                    g.wheel = 0;
                } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                    g.focused = true;
                }
                break;
            default:
                break;
        }
    }

    // Mouse button bytes: left, right, middle, then the first extra button.
    static int ButtonIndex(Uint8 sdlButton) {
        switch (sdlButton) {
            case SDL_BUTTON_LEFT:
                return 0;
            case SDL_BUTTON_RIGHT:
                return 1;
            case SDL_BUTTON_MIDDLE:
                return 2;
            case SDL_BUTTON_X1:
                return 3;
            // Further extra buttons have no byte in the mouse state, and Gather skips them.
            default:
                return -1;
        }
    }

    // Opens the first device that SDL knows as a game controller and that can be opened; plain
    // joysticks are passed over. If none is found controller_ stays null, and ReadPad tries again
    // on its next call.
    void OpenFirstPad() {
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SDL_IsGameController(i)) {
                controller_ = SDL_GameControllerOpen(i);
                if (controller_ != nullptr) {
                    return;
                }
            }
        }
    }

    void ClosePad() {
        if (controller_ != nullptr) {
            SDL_GameControllerClose(controller_);
            controller_ = nullptr;
        }
    }

    // Given at construction and kept across Close, so it takes precedence over Open's argument
    // each time; window_ is the one in use while open. This class destroys neither.
    SDL_Window* boundWindow_ = nullptr;
    SDL_Window* window_ = nullptr;
    bool eventsStarted_ = false;
    bool padsStarted_ = false;
    bool watching_ = false;
    bool captured_ = false;
    SDL_GameController* controller_ = nullptr;
    // Guards gathered_. It is not recursive and Gather locks it, so calls that can deliver events
    // on the same thread, such as SDL_PumpEvents, must be made without holding it.
    std::mutex mutex_;
    Gathered gathered_;
};

}  // namespace

// Scancodes outside the table and those without a row both give 0, so callers need just one check.
// SDL has scancodes of 256 and above, which is why the range is tested before indexing.
int KeyCodeOfScancode(SDL_Scancode scancode) {
    const int index = static_cast<int>(scancode);
    if (index < 0 || index >= 256) {
        return 0;
    }
    return kScancodeTable.codes[static_cast<size_t>(index)];
}

// Binds the device to an SDL window supplied directly; with null, Open takes the native window of
// its own argument instead. The window must stay alive while the device is open.
std::unique_ptr<InputDevices> CreateSdlInputFor(SDL_Window* window) {
    return std::make_unique<SdlInput>(window);
}

std::unique_ptr<InputDevices> CreateSdlInput() {
    return CreateSdlInputFor(nullptr);
}

}  // namespace platform
