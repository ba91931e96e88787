/*
 * Reads the keyboard, mouse and pad through one InputDevices object and turns their raw state into
 * edge states, movements and stick values for the rest of the game. The devices are chosen first,
 * opened by initialize, and then polled by the three Poll methods. Each poll advances its edge
 * states by one step, so polling twice in a frame would turn a fresh press into a hold before it
 * was seen. open_ records whether the devices still need closing, which the destructor and the
 * assignment rely on.
 */
#include "input/KeyState.h"

#include <stdexcept>
#include <utility>

#include "core/GameException.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "graphics/GraphicsManager.h"

// The global instance (core/Globals.h).
KeyState keyState TAMO_GLOBAL(kKeyState);

namespace {
// The assignment closes open devices and drops the chosen ones, so they have to be selected again,
// or initialize falls back to an empty script.
const GlobalReset keyStateReset(ResetStep::kKeyState, [] { keyState = KeyState(); });
}  // namespace

namespace {

// Pad masks in the order of KeyState::padButtons.
constexpr uint16_t kPadMasks[KeyState::kPadButtonCount] = {
    platform::pad::kA,
    platform::pad::kB,
    platform::pad::kX,
    platform::pad::kY,
    platform::pad::kLeftShoulder,
    platform::pad::kRightShoulder,
    platform::pad::kDpadUp,
    platform::pad::kDpadDown,
    platform::pad::kDpadLeft,
    platform::pad::kDpadRight,
    platform::pad::kLeftThumb,
    platform::pad::kRightThumb,
    platform::pad::kBack,
    platform::pad::kStart,
};

bool IsDown(uint8_t byte) {
    return (byte & platform::kDownBit) != 0;
}

}  // namespace

// Steps one button by one poll. Down, down, up, up from rest gives pressed, held, released, up; a
// button that goes down again straight after released reads pressed.
int32_t AdvanceKeyState(int32_t state, bool down) {
    if (down) {
        return state == kKeyPressed || state == kKeyHeld ? kKeyHeld : kKeyPressed;
    }
    return state == kKeyPressed || state == kKeyHeld ? kKeyReleased : kKeyUp;
}

int32_t LetGoKeyState(int32_t state) {
    return AdvanceKeyState(state, false);
}

// The dead zone applies to one axis at a time, and values outside it are scaled without
// subtracting it. A raw value exactly at the edge already counts.
float StickValue(int16_t raw) {
    if (-kStickDeadZone < raw && raw < kStickDeadZone) {
        return 0.0f;
    }
    return static_cast<float>(raw) * kStickScale;
}

// Fields are copied one by one, so a new field must be added here too or it will keep its old
// value through a reset.
KeyState& KeyState::operator=(KeyState&& other) noexcept {
    if (this != &other) {
        // The old devices have to be closed while devices_ still points to them.
        if (open_) {
            destroy();
        }
        keys = other.keys;
        mouseX = other.mouseX;
        mouseY = other.mouseY;
        mouseZ = other.mouseZ;
        mouseButtons = other.mouseButtons;
        padConnected = other.padConnected;
        leftStickX = other.leftStickX;
        leftStickY = other.leftStickY;
        rightStickX = other.rightStickX;
        rightStickY = other.rightStickY;
        leftTrigger = other.leftTrigger;
        rightTrigger = other.rightTrigger;
        padButtons = other.padButtons;
        leftTriggerButton = other.leftTriggerButton;
        rightTriggerButton = other.rightTriggerButton;
        cursorX = other.cursorX;
        cursorY = other.cursorY;
        keyboardBuffer = other.keyboardBuffer;
        mouseBuffer = other.mouseBuffer;
        padBuffer = other.padBuffer;
        devices_ = std::move(other.devices_);
        // Clearing the flag in the source keeps its destructor from closing devices it has handed
        // over.
        open_ = std::exchange(other.open_, false);
    }
    return *this;
}

KeyState::~KeyState() {
    if (open_) {
        destroy();
    }
}

// A script path wins over headless, which by itself gets a script with no input. When the script
// fails to load, the throw comes before devices_ changes.
void KeyState::SelectDevices(bool headless, const std::string& scriptPath) {
    if (!scriptPath.empty()) {
        platform::InputScript script;
        std::string error;
        if (!platform::LoadInputScript(scriptPath, script, error)) {
            throw std::runtime_error(error);
        }
        devices_ = platform::CreateScriptedInput(std::move(script));
    } else if (headless) {
        devices_ = platform::CreateScriptedInput(platform::InputScript());
    } else {
        devices_ = platform::CreateSdlInput();
    }
}

// The new devices are not opened here; initialize has to run for them.
void KeyState::UseDevices(std::unique_ptr<platform::InputDevices> devices) {
    if (open_) {
        destroy();
    }
    devices_ = std::move(devices);
}

void KeyState::initialize() {
    using platform::InputFailure;
    if (devices_ == nullptr) {
        devices_ = platform::CreateScriptedInput(platform::InputScript());
    }
    // A failure throws before open_ is set, so the destructor does not call destroy for devices
    // that never opened.
    switch (devices_->Open(mainWindow)) {
        case InputFailure::None:
            break;
        case InputFailure::System:
            throw GameException{"Error Creating DirectInput handle", "KeyState::Initialize"};
        case InputFailure::KeyboardDevice:
            throw GameException{"Error Creating DirectInput keyboard handle",
                                "KeyState::Initialize"};
        case InputFailure::KeyboardFormat:
            throw GameException{"Error Setting keyboard Data Format", "KeyState::Initialize"};
        case InputFailure::KeyboardAcquire:
            throw GameException{"Error Aquiring keyboard", "KeyState::Initialize"};
        case InputFailure::MouseDevice:
            throw GameException{"Error Creating DirectInput mouse handler", "KeyState::Initialize"};
        case InputFailure::MouseFormat:
            throw GameException{"Error Setting mouse Data Format", "KeyState::Initialize"};
        case InputFailure::MouseCooperativeLevel:
            throw GameException{"Error Setting mouse coop level", "KeyState::initialize"};
    }
    open_ = true;
    // The result can be ignored, because PollMouse tries to acquire the mouse again each time.
    devices_->AcquireMouse();
    // Starting from up means a key already down at start-up reads pressed on the first poll.
    keys.fill(kKeyUp);
    mouseButtons.fill(kKeyUp);
    mouseX = 0;
    mouseY = 0;
    mouseZ = 0;
}

// Keeps the device object, so initialize can open the same devices again.
void KeyState::destroy() {
    if (devices_ != nullptr) {
        devices_->Close();
    }
    open_ = false;
}

void KeyState::PollKeyboard() {
    if (devices_ == nullptr) {
        return;
    }
    // The mouse and pad polls do not call this, so the keyboard poll should run once a frame.
    devices_->NextFrame();
    // After a failed read the buffer keeps what it last held.
    devices_->ReadKeyboard(keyboardBuffer);
    for (size_t code = 0; code < keys.size(); ++code) {
        keys[code] = AdvanceKeyState(keys[code], IsDown(keyboardBuffer[code]));
    }
}

void KeyState::PollMouse() {
    if (devices_ == nullptr) {
        return;
    }
    // A match has the mouse; menus show the system cursor.
    devices_->SetMouseCaptured(gameFlow.activeMenu == nullptr);
    const int32_t width = static_cast<int32_t>(graphicsManager.screenSize().width);
    const int32_t height = static_cast<int32_t>(graphicsManager.screenSize().height);
    int32_t x = 0;
    int32_t y = 0;
    devices_->CursorPosition(width, height, x, y);
    cursorX = x;
    // Turns a row counted from the top into one counted from the bottom: at height 600, row 0
    // becomes 599 and row 599 becomes 0.
    cursorY = height - 1 - y;

    // Without the mouse there is no movement, and buttons that were down pass through released
    // before up, so whatever waits for a release still sees it.
    if (!devices_->AcquireMouse()) {
        mouseX = 0;
        mouseY = 0;
        mouseZ = 0;
        for (int32_t& button : mouseButtons) {
            button = LetGoKeyState(button);
        }
        return;
    }
    devices_->ReadMouse(mouseBuffer);
    mouseX = mouseBuffer.lX;
    // Negating INT32_MIN has no 32-bit result; no real mouse moves that far in a frame.
    mouseY = mouseBuffer.lY == INT32_MIN ? INT32_MAX : -mouseBuffer.lY;
    mouseZ = mouseBuffer.lZ;
    for (size_t i = 0; i < mouseButtons.size(); ++i) {
        mouseButtons[i] = AdvanceKeyState(mouseButtons[i], IsDown(mouseBuffer.buttons[i]));
    }
}

void KeyState::PollPads() {
    platform::PadState pad;
    // The null test comes first, so without devices the pad simply reads as not connected.
    padConnected = devices_ != nullptr && devices_->ReadPad(pad);
    if (!padConnected) {
        // A pad that does not answer reads centred sticks and released triggers.
        pad = platform::PadState();
    }
    // The raw values are kept because the look in KeyConfiguration::Update works from them rather
    // than from the floats below.
    padBuffer = pad;
    leftStickX = StickValue(pad.thumbLX);
    leftStickY = StickValue(pad.thumbLY);
    rightStickX = StickValue(pad.thumbRX);
    rightStickY = StickValue(pad.thumbRY);
    leftTrigger = static_cast<float>(pad.leftTrigger / kTriggerFullScale);
    rightTrigger = static_cast<float>(pad.rightTrigger / kTriggerFullScale);
    // Each trigger also acts as a button, down only above the threshold. An unplugged pad reads 0
    // here, so a held trigger still gets its released frame, unlike the buttons below.
    leftTriggerButton = AdvanceKeyState(leftTriggerButton, leftTrigger > kTriggerButtonThreshold);
    rightTriggerButton =
        AdvanceKeyState(rightTriggerButton, rightTrigger > kTriggerButtonThreshold);
    for (size_t i = 0; i < padButtons.size(); ++i) {
        // An unplugged pad's buttons read up at once, without a released frame.
        padButtons[i] = padConnected
                            ? AdvanceKeyState(padButtons[i], (pad.buttons & kPadMasks[i]) != 0)
                            : kKeyUp;
    }
}
