#pragma once
// Keyboard, mouse and pad 0, read once a frame into four-value edge states.
//
// Start-up calls initialize (raises GameException when a device cannot be had); every frame
// polls PollKeyboard, PollMouse and PollPads in that order; shutdown calls destroy. Bindings,
// axes, the look message and the menus read the fields; other code refers to a key or button
// by the address of its state, which never moves.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/Initializer.h"
#include "platform/input/InputDevices.h"

// Edge states of a key or button.
constexpr int32_t kKeyUp = 0;        // not down, and was not down last frame
constexpr int32_t kKeyPressed = 1;   // went down this frame
constexpr int32_t kKeyHeld = 2;      // down this frame and the frame before
constexpr int32_t kKeyReleased = 3;  // went up this frame

// The next edge state of a key, given whether it is down now.
int32_t AdvanceKeyState(int32_t state, bool down);
// The next state of a key let go without a reading: pressed or held become released,
// released becomes up.
int32_t LetGoKeyState(int32_t state);

// Key codes used by name in the game.
namespace dik {
constexpr int kEscape = 0x01;
constexpr int k8 = 0x09;
constexpr int k9 = 0x0A;
constexpr int kBack = 0x0E;
constexpr int kW = 0x11;
constexpr int kE = 0x12;
constexpr int kReturn = 0x1C;
constexpr int kA = 0x1E;
constexpr int kS = 0x1F;
constexpr int kD = 0x20;
constexpr int kSpace = 0x39;
constexpr int kUp = 0xC8;
constexpr int kLeft = 0xCB;
constexpr int kRight = 0xCD;
constexpr int kDown = 0xD0;
}  // namespace dik

// Pad stick values inside (-kStickDeadZone, kStickDeadZone) read 0; outside they are scaled
// by kStickScale without rescaling, so they start at about 0.24.
constexpr double kStickDeadZone = 7864.07958984375;
constexpr float kStickScale = 1.0f / 32768.0f;
// Triggers 0 to 255 read t / 255 (divided in double, then stored as float); above
// kTriggerButtonThreshold a trigger counts as a button.
constexpr double kTriggerFullScale = 255.0;
constexpr float kTriggerButtonThreshold = 0.5f;

// The stick reading of a raw 16-bit axis value.
float StickValue(int16_t raw);

class KeyState : public Initializer {
  public:
    // Pad buttons in the order of padButtons.
    enum PadButton {
        kPadA,
        kPadB,
        kPadX,
        kPadY,
        kPadLeftShoulder,
        kPadRightShoulder,
        kPadUp,
        kPadDown,
        kPadLeft,
        kPadRight,
        kPadLeftStick,
        kPadRightStick,
        kPadBack,
        kPadStart,
        kPadButtonCount
    };
    // Mouse buttons in the order of mouseButtons.
    enum MouseButton { kMouseLeft, kMouseRight, kMouseMiddle, kMouseButtonCount };

    KeyState() = default;
    KeyState(const KeyState&) = delete;
    KeyState& operator=(const KeyState&) = delete;
    // Returns the global to its constructed state (tests); the fields stay where they are.
    KeyState& operator=(KeyState&& other) noexcept;
    ~KeyState() override;

    // Chooses the devices: a script file when one is named (its errors raise
    // std::runtime_error), else with headless an empty script, else SDL. Before initialize.
    void SelectDevices(bool headless, const std::string& scriptPath);
    // Uses the given devices from the next initialize on (tests).
    void UseDevices(std::unique_ptr<platform::InputDevices> devices);

    // Opens the devices (an empty script when none were chosen) for the main window and
    // clears every state; a device that cannot be had raises GameException.
    void initialize() override;
    // Gives the mouse and the keyboard back and closes the input system.
    void destroy() override;

    // Frame loop step 1, in this order.
    void PollKeyboard();
    void PollMouse();
    void PollPads();

    std::array<int32_t, 256> keys{};  // by key code
    // Movement of this frame: x right, y up, z the wheel (120 per notch).
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    int32_t mouseZ = 0;
    std::array<int32_t, kMouseButtonCount> mouseButtons{};
    bool padConnected = false;
    float leftStickX = 0;
    float leftStickY = 0;
    float rightStickX = 0;
    float rightStickY = 0;
    float leftTrigger = 0;
    float rightTrigger = 0;
    std::array<int32_t, kPadButtonCount> padButtons{};
    int32_t leftTriggerButton = 0;
    int32_t rightTriggerButton = 0;
    // The cursor in back-buffer pixels, x from the left, y upwards from the bottom row (0).
    int32_t cursorX = 0;
    int32_t cursorY = 0;

    // The last readings of the devices.
    std::array<uint8_t, 256> keyboardBuffer{};
    platform::MouseState mouseBuffer;
    // The pad's last reading, raw (zero while none answers): the look stick applies its own
    // dead zone to it.
    platform::PadState padBuffer;

  private:
    std::unique_ptr<platform::InputDevices> devices_;
    bool open_ = false;
};

extern KeyState keyState;
