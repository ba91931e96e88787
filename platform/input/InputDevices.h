#pragma once
// The keyboard, the mouse and game pad 0, read as raw device states once a frame.
//
// A frame uses it in this order: NextFrame, ReadKeyboard, AcquireMouse and ReadMouse,
// ReadPad. Open comes first, Close last. Real backend: SDL2 (sdl_input). Test backend: a script
// of timed events (scripted_input), also what headless runs use with an empty script.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class Window;

// Bit 0x80 of a key or mouse-button byte is set while it is down.
constexpr uint8_t kDownBit = 0x80;

// Movement since the last read (x right, y down, z the wheel at 120 per notch) and the four
// button bytes (left, right, middle, fourth).
struct MouseState {
    int32_t lX = 0;
    int32_t lY = 0;
    int32_t lZ = 0;
    std::array<uint8_t, 4> buttons{};
};

// Pad button masks of the pad state's 16-bit button word.
namespace pad {
constexpr uint16_t kDpadUp = 0x0001;
constexpr uint16_t kDpadDown = 0x0002;
constexpr uint16_t kDpadLeft = 0x0004;
constexpr uint16_t kDpadRight = 0x0008;
constexpr uint16_t kStart = 0x0010;
constexpr uint16_t kBack = 0x0020;
constexpr uint16_t kLeftThumb = 0x0040;
constexpr uint16_t kRightThumb = 0x0080;
constexpr uint16_t kLeftShoulder = 0x0100;
constexpr uint16_t kRightShoulder = 0x0200;
constexpr uint16_t kA = 0x1000;
constexpr uint16_t kB = 0x2000;
constexpr uint16_t kX = 0x4000;
constexpr uint16_t kY = 0x8000;
}  // namespace pad

// Pad 0 as it answered a poll: sticks with y up, triggers 0 to 255.
struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t thumbLX = 0;
    int16_t thumbLY = 0;
    int16_t thumbRX = 0;
    int16_t thumbRY = 0;
};

// The step of Open that failed.
enum class InputFailure {
    None,
    System,                 // the input system itself
    KeyboardDevice,         // the keyboard device
    KeyboardFormat,         // the keyboard's data format
    KeyboardAcquire,        // acquiring the keyboard
    MouseDevice,            // the mouse device
    MouseFormat,            // the mouse's data format
    MouseCooperativeLevel,  // binding the mouse to the main window
};

class InputDevices {
  public:
    virtual ~InputDevices() = default;

    // Starts the input system and the keyboard and mouse for the window; None on success,
    // else the first step that failed (nothing stays open then).
    virtual InputFailure Open(const Window* window) = 0;
    // Gives the devices back; a closed device reads nothing.
    virtual void Close() = 0;

    // Marks the start of a frame's reads: the script moves to its next frame, SDL delivers
    // what the system has sent.
    virtual void NextFrame() = 0;
    // The 256 key bytes indexed by key code; false (the buffer untouched) when unreadable.
    virtual bool ReadKeyboard(std::array<uint8_t, 256>& keys) = 0;
    // Takes the mouse for this frame; false while it is lost (no input focus).
    virtual bool AcquireMouse() = 0;
    // The movement since the last read and the buttons; only after AcquireMouse succeeded.
    virtual void ReadMouse(MouseState& mouse) = 0;
    // Pad 0; false while none is connected (the state then reads zero).
    virtual bool ReadPad(PadState& pad) = 0;

    // Captured: a match has the mouse (relative movement, no cursor); otherwise the system
    // cursor is shown for the menus.
    virtual void SetMouseCaptured(bool captured) = 0;
    // The cursor in back-buffer pixels from the top left, for a back buffer of the given size.
    virtual void CursorPosition(int32_t backBufferWidth, int32_t backBufferHeight, int32_t& x,
                                int32_t& y) = 0;
};

// One timed event of an input script; the frame counts from 1, and frame 0 is the state the
// devices are in from the start (a pad connected before the first poll).
struct ScriptEvent {
    enum class Kind {
        KeyDown,
        KeyUp,
        MouseMove,  // a, b: movement (x right, y down)
        MouseDown,  // a: button 0 left, 1 right, 2 middle
        MouseUp,
        MouseAt,     // a, b: back-buffer pixels from the top left
        MouseWheel,  // a: notches, away from the user positive
        PadConnect,
        PadDisconnect,
        PadDown,  // a: button mask
        PadUp,
        PadStick,    // a: 0 left, 1 right; b, c: x and y (y up), -32768 to 32767
        PadTrigger,  // a: 0 left, 1 right; b: 0 to 255
        FocusLost,
        FocusGained,
    };
    int64_t frame = 0;
    Kind kind = Kind::KeyDown;
    int32_t a = 0;
    int32_t b = 0;
    int32_t c = 0;
};

// A parsed script, its events in frame order (lines of one frame in file order).
struct InputScript {
    std::vector<ScriptEvent> events;
};

// Parses a script's text. Lines: "<frame> key down|up <KEY>", "<frame> mouse move <dx> <dy>",
// "<frame> mouse down|up left|right|middle", "<frame> mouse at <x> <y>",
// "<frame> mouse wheel <notches>", "<frame> pad connect|disconnect",
// "<frame> pad down|up <BUTTON>", "<frame> pad stick left|right <x> <y>",
// "<frame> pad trigger left|right <0..255>", "<frame> focus lost|gained"; '#' starts a
// comment, blank lines are skipped. On a bad line returns false with error =
// "line N: <reason>".
bool ParseInputScript(const std::string& text, InputScript& script, std::string& error);
// Reads and parses a script file; error names the file on failure.
bool LoadInputScript(const std::string& path, InputScript& script, std::string& error);

// A key code by its name without prefix ("W", "SPACE", "RETURN", "8") or a number (a single
// digit names the digit key; other numbers, decimal or 0x hex, are codes 0 to 255); -1 when
// unknown.
int KeyCodeByName(const std::string& name);

// The name of a key code as the script and the settings write it (its first name; a code
// without a name as its decimal number).
std::string KeyNameOf(int code);

std::unique_ptr<InputDevices> CreateSdlInput();
// The test backend playing the given script; the pad starts disconnected, focus held. failAt
// makes Open fail at that step (tests of start-up failures).
std::unique_ptr<InputDevices> CreateScriptedInput(InputScript script,
                                                  InputFailure failAt = InputFailure::None);

}  // namespace platform
