/*
 * Turns the edge states and movements held in KeyState into bound actions, walk commands, axis
 * flags and one look message a frame. initialize must run first, since key bindings and axes are
 * built from the KeyState pointer it stores. The set-up methods then fill the menu table and the
 * axis list; bindingTargets holds plain pointers to axes that the list owns. Update works on
 * whatever the last poll left in KeyState, so the devices have to be polled before it for a frame
 * to act on fresh input.
 */
#include "input/KeyConfiguration.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "input/BindingTargets.h"
#include "input/KeyState.h"
#include "match/WorldData.h"
#include "platform/input/InputDevices.h"

// The global instance (core/Globals.h).
BindingTargets bindingTargets TAMO_GLOBAL(kBindingTargets);
KeyConfiguration keyConfiguration TAMO_GLOBAL(kKeyConfiguration);

namespace {
const GlobalReset bindingTargetsReset(ResetStep::kBindingTargets,
                                      [] { bindingTargets = BindingTargets(); });
// Assigning a fresh object frees the listed axes and forgets the KeyState pointer, so initialize
// has to run again before keys are bound or axes created. The pointers in bindingTargets to those
// axes are cleared by the reset above, not by this one.
const GlobalReset keyConfigurationReset(ResetStep::kKeyConfiguration,
                                        [] { keyConfiguration = KeyConfiguration(); });
}  // namespace

namespace {

// An axis whose magnitude is at most this reads as centred: its four flags are let go.
constexpr float kAxisFlagMagnitude = 0.3f;
// Beyond this on one axis a direction flag counts as down.
constexpr float kAxisFlagThreshold = 0.707f;
// Both keyboard axes held: the diagonal keeps the length of one.
constexpr float kDiagonalScale = 0.70710678f;

// Pressed and held both count as down; released and up do not. The code is used as an index
// without a check.
bool KeyDown(const KeyState& state, int code) {
    const int32_t s = state.keys[static_cast<size_t>(code)];
    return s == kKeyPressed || s == kKeyHeld;
}

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// The nearest whole counts of a scaled look, within what a look message can carry.
int32_t WholeCounts(float counts) {
    // Casting a NaN or an infinity to an integer is undefined, so those read as no movement.
    if (!std::isfinite(counts)) {
        return 0;
    }
    // The upper bound is the largest float below 2^31, a value the cast could not hold, and the
    // lower bound mirrors it. Halves round away from zero: 2.5 gives 3.
    return static_cast<int32_t>(std::clamp(std::round(counts), -2147483520.0f, 2147483520.0f));
}

}  // namespace

void KBAnalog::Update() {
    x = static_cast<float>(static_cast<int>(KeyDown(*keyState, plusX_)) -
                           static_cast<int>(KeyDown(*keyState, minusX_)));
    y = static_cast<float>(static_cast<int>(KeyDown(*keyState, plusY_)) -
                           static_cast<int>(KeyDown(*keyState, minusY_)));
    // The scaled 0.70710678 still lies just above kAxisFlagThreshold (0.707), so a diagonal sets
    // both of its direction flags in KeyConfiguration::Update. A slightly smaller scale or higher
    // threshold would lose them.
    if (x != 0 && y != 0) {
        x *= kDiagonalScale;
        y *= kDiagonalScale;
    }
    magnitude = 1.0f;
}

void MouseAnalog::Update() {
    // With a scale of 100, 71 counts in one frame give 0.71 and pass the flag threshold, while 70
    // give 0.7 and do not.
    x = static_cast<float>(keyState->mouseX) / scaleX_;
    y = -static_cast<float>(keyState->mouseY) / scaleY_;
    magnitude = Length(x, y);
}

void X360Analog::Update() {
    x = stick_ == 0 ? keyState->leftStickX : keyState->rightStickX;
    y = stick_ == 0 ? keyState->leftStickY : keyState->rightStickY;
    magnitude = Length(x, y);
}

// Returns the address of the live edge state, so a binding made from it follows later polls; the
// state must outlive the pointer. Key codes outside 1 to 255 give null.
const int32_t* BoundTarget(KeyState& state, const std::string& input) {
    if (input == "MOUSE_LEFT") {
        return &state.mouseButtons[KeyState::kMouseLeft];
    }
    if (input == "MOUSE_RIGHT") {
        return &state.mouseButtons[KeyState::kMouseRight];
    }
    if (input == "MOUSE_MIDDLE") {
        return &state.mouseButtons[KeyState::kMouseMiddle];
    }
    if (input == kUnboundInput) {
        return nullptr;
    }
    const int code = platform::KeyCodeByName(input);
    if (code <= 0 || code > 255) {
        return nullptr;
    }
    return &state.keys[static_cast<size_t>(code)];
}

bool BindableInput(const std::string& input) {
    return input == kUnboundInput || BoundTarget(keyState, input) != nullptr;
}

// Inputs are compared by the address they resolve to, not by their text, so two names for one key
// conflict as well. The break lists a command once however many others share its input.
std::vector<int> BindingConflicts(const std::array<std::string, kBoundCommandCount>& inputs) {
    std::vector<int> conflicts;
    for (int i = 0; i < kBoundCommandCount; ++i) {
        const int32_t* mine = BoundTarget(keyState, inputs[static_cast<size_t>(i)]);
        for (int j = 0; j < kBoundCommandCount && mine != nullptr; ++j) {
            if (j != i && BoundTarget(keyState, inputs[static_cast<size_t>(j)]) == mine) {
                conflicts.push_back(i);
                break;
            }
        }
    }
    return conflicts;
}

void PadLook(int16_t rawX, int16_t rawY, float deadZone, float& x, float& y) {
    const float vx = std::clamp(static_cast<float>(rawX) / 32767.0f, -1.0f, 1.0f);
    const float vy = std::clamp(static_cast<float>(rawY) / 32767.0f, -1.0f, 1.0f);
    const float magnitude = Length(vx, vy);
    // Besides the dead zone, this keeps the divisions below from a zero magnitude and from a dead
    // zone of 1, which would leave no range to rescale.
    if (magnitude <= deadZone || magnitude <= 0.0f || deadZone >= 1.0f) {
        x = 0;
        y = 0;
        return;
    }
    // With a dead zone of 0.15, a magnitude of 0.575 becomes 0.425 / 0.85 = 0.5. The cap at 1 is
    // for corners, where both axes together can exceed a length of 1; dividing by the magnitude
    // keeps the direction.
    const float scaled = std::min((magnitude - deadZone) / (1.0f - deadZone), 1.0f) / magnitude;
    x = vx * scaled;
    y = vy * scaled;
}

// A plain narrowing cast would wrap 40000 to -25536 and turn the view the other way; clamped, it
// becomes 32767.
int16_t LookDelta(int32_t movement) {
    return static_cast<int16_t>(std::clamp<int32_t>(movement, INT16_MIN, INT16_MAX));
}

void KeyConfiguration::initialize() {
    keyState_ = &keyState;
}

// The axis pointers in bindingTargets are left as they are, so they must not be followed after
// this.
void KeyConfiguration::destroy() {
    bindings.clear();
    axes.clear();
}

void KeyConfiguration::Bind(const int32_t* target, int32_t wanted, std::function<void()> action) {
    bindings.push_back(Binding{target, wanted, std::move(action)});
}

// Needs initialize to have run, and a code within the key array, since neither is checked here.
void KeyConfiguration::BindKey(int keyCode, std::function<void()> action) {
    Bind(&keyState_->keys[static_cast<size_t>(keyCode)], kKeyPressed, std::move(action));
}

Analog* KeyConfiguration::AddAxis(std::unique_ptr<Analog> axis) {
    Analog* added = axis.get();
    const bool listed =
        std::any_of(axes.begin(), axes.end(),
                    [&](const std::unique_ptr<Analog>& a) { return a.get() == added; });
    // Two owners of one axis would delete it twice, so the passed pointer gives up its claim.
    if (listed) {
        // The list owns it already.
        static_cast<void>(axis.release());
    } else if (added != nullptr) {
        axes.push_back(std::move(axis));
    }
    return added;
}

void KeyConfiguration::CreateAnalogAxes() {
    bindingTargets.keyboardAxis = CreateAxis<KBAnalog>(dik::kD, dik::kW, dik::kA, dik::kS);
    // The mouse axis joins the list when it is created; it is listed only once, or its flags
    // would advance twice a frame and never read pressed.
    bindingTargets.pointingAxis = CreateAxis<MouseAnalog>(kMouseAxisScale, kMouseAxisScale);
}

void KeyConfiguration::FillDefaultTargets() {
    auto& slots = bindingTargets.states;
    slots[BindingTargets::kAccept] = &keyState_->keys[dik::kReturn];
    slots[BindingTargets::kSecond] = &keyState_->mouseButtons[KeyState::kMouseLeft];
    slots[BindingTargets::kBack] = &keyState_->keys[dik::kBack];
    slots[BindingTargets::kLeft] = &keyState_->keys[dik::kLeft];
    slots[BindingTargets::kRight] = &keyState_->keys[dik::kRight];
    slots[BindingTargets::kUp] = &keyState_->keys[dik::kUp];
    slots[BindingTargets::kDown] = &keyState_->keys[dik::kDown];
    bindingTargets.backAlternate = &keyState_->keys[dik::kEscape];
    // kSecond gets no pad button, so BindingTargets::Read falls through to the mouse button for
    // that slot.
    auto& pad = bindingTargets.padStates;
    pad[BindingTargets::kAccept] = &keyState_->padButtons[KeyState::kPadA];
    pad[BindingTargets::kBack] = &keyState_->padButtons[KeyState::kPadB];
    pad[BindingTargets::kLeft] = &keyState_->padButtons[KeyState::kPadLeft];
    pad[BindingTargets::kRight] = &keyState_->padButtons[KeyState::kPadRight];
    pad[BindingTargets::kUp] = &keyState_->padButtons[KeyState::kPadUp];
    pad[BindingTargets::kDown] = &keyState_->padButtons[KeyState::kPadDown];
}

void KeyConfiguration::CreatePreloadAxes() {
    // No frame has polled yet: poll the pad here, so that a connected pad is seen.
    keyState_->PollPads();
    // Axes created earlier stay in the list and go on being updated; only the pointers in
    // bindingTargets move to the new ones. With a pad, keyboardAxis keeps its earlier axis.
    if (keyState_->padConnected) {
        CreateAxis<X360Analog>(1);
        bindingTargets.pointingAxis = CreateAxis<X360Analog>(0);
    } else {
        bindingTargets.pointingAxis =
            CreateAxis<MouseAnalog>(kPreloadMouseAxisScale, kPreloadMouseAxisScale);
        bindingTargets.keyboardAxis = CreateAxis<KBAnalog>(dik::kD, dik::kW, dik::kA, dik::kS);
    }
}

void KeyConfiguration::UpdatePad() {
    const KeyState& k = *keyState_;
    if (!k.padConnected) {
        return;
    }
    // Moves are posted on every frame the stick stays past the threshold, and a diagonal posts two
    // of them.
    if (k.leftStickY > kPadWalkThreshold) {
        messageHandler.PostCommand(Command::MoveForward, worldData.localPlayer);
    }
    if (k.leftStickY < -kPadWalkThreshold) {
        messageHandler.PostCommand(Command::MoveBack, worldData.localPlayer);
    }
    if (k.leftStickX < -kPadWalkThreshold) {
        messageHandler.PostCommand(Command::MoveLeft, worldData.localPlayer);
    }
    if (k.leftStickX > kPadWalkThreshold) {
        messageHandler.PostCommand(Command::MoveRight, worldData.localPlayer);
    }
}

void KeyConfiguration::Update() {
    // An action may add a binding, which this same pass then reaches, but it must not empty the
    // list while the loop stands on its node.
    for (const Binding& binding : bindings) {
        if (binding.target != nullptr && *binding.target == binding.wanted && binding.action) {
            binding.action();
        }
    }
    UpdatePad();
    for (const std::unique_ptr<Analog>& axis : axes) {
        axis->Update();
        if (axis->magnitude > kAxisFlagMagnitude) {
            axis->left = AdvanceKeyState(axis->left, axis->x < -kAxisFlagThreshold);
            axis->right = AdvanceKeyState(axis->right, axis->x > kAxisFlagThreshold);
            axis->up = AdvanceKeyState(axis->up, axis->y > kAxisFlagThreshold);
            axis->down = AdvanceKeyState(axis->down, axis->y < -kAxisFlagThreshold);
        } else {
            axis->left = LetGoKeyState(axis->left);
            axis->right = LetGoKeyState(axis->right);
            axis->up = LetGoKeyState(axis->up);
            axis->down = LetGoKeyState(axis->down);
        }
    }
    // The look of the frame in mouse counts: the mouse scaled by its sensitivity plus the right
    // stick, with the fractions left over from earlier frames. At sensitivity 1 without a pad
    // it is the mouse movement itself.
    float padX = 0;
    float padY = 0;
    if (keyState_->padConnected) {
        // Takes the raw stick values, because PadLook applies its own radial dead zone and
        // KeyState's floats have already been through a per-axis one.
        PadLook(keyState_->padBuffer.thumbRX, keyState_->padBuffer.thumbRY, look.padDeadZone, padX,
                padY);
    }
    const float padCounts = kPadLookCounts * look.padSensitivity;
    const float wantX = static_cast<float>(keyState_->mouseX) * look.mouseSensitivity +
                        padX * padCounts + lookRemainderX_;
    float wantY = static_cast<float>(keyState_->mouseY) * look.mouseSensitivity + padY * padCounts;
    if (look.invert) {
        wantY = -wantY;
    }
    // Added after the flip: the remainder was taken from an already inverted value, and flipping
    // it again would turn the leftover the wrong way.
    wantY += lookRemainderY_;
    const int32_t lookX = WholeCounts(wantX);
    const int32_t lookY = WholeCounts(wantY);
    // At sensitivity 0.5, a movement of 3 wants 1.5, sends 2 and carries -0.5; the next 3 wants
    // 1.5 - 0.5 = 1 and sends 1, so 6 counts turn into exactly 3.
    lookRemainderX_ = std::clamp(wantX - static_cast<float>(lookX), -1.0f, 1.0f);
    lookRemainderY_ = std::clamp(wantY - static_cast<float>(lookY), -1.0f, 1.0f);
    Message message;
    // No local player (-1) travels as 255.
    message.player = static_cast<uint8_t>(worldData.localPlayer);
    message.code = CommandCode(Command::Look);
    // Whatever LookDelta cuts off is dropped, since the remainders were taken before this clamp.
    message.a = LookDelta(lookX);
    message.b = LookDelta(lookY);
    message.c = 0;
    messageHandler.Post(message);
}
