#include "input/KeyConfiguration.h"

#include <algorithm>
#include <cmath>

#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "input/BindingTargets.h"
#include "input/KeyState.h"
#include "match/WorldData.h"

// The global instance (core/Globals.h).
BindingTargets bindingTargets TAMO_GLOBAL(kBindingTargets);
KeyConfiguration keyConfiguration TAMO_GLOBAL(kKeyConfiguration);

namespace {

// An axis whose magnitude is at most this reads as centred: its four flags are let go.
constexpr float kAxisFlagMagnitude = 0.3f;
// Beyond this on one axis a direction flag counts as down.
constexpr float kAxisFlagThreshold = 0.707f;
// Both keyboard axes held: the diagonal keeps the length of one.
constexpr float kDiagonalScale = 0.70710678f;

bool KeyDown(const KeyState& state, int code) {
    const int32_t s = state.keys[static_cast<size_t>(code)];
    return s == kKeyPressed || s == kKeyHeld;
}

float Length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

}  // namespace

void KBAnalog::Update() {
    x = static_cast<float>(static_cast<int>(KeyDown(*keyState, plusX_)) -
                           static_cast<int>(KeyDown(*keyState, minusX_)));
    y = static_cast<float>(static_cast<int>(KeyDown(*keyState, plusY_)) -
                           static_cast<int>(KeyDown(*keyState, minusY_)));
    if (x != 0 && y != 0) {
        x *= kDiagonalScale;
        y *= kDiagonalScale;
    }
    magnitude = 1.0f;
}

void MouseAnalog::Update() {
    x = static_cast<float>(keyState->mouseX) / scaleX_;
    y = -static_cast<float>(keyState->mouseY) / scaleY_;
    magnitude = Length(x, y);
}

void X360Analog::Update() {
    x = stick_ == 0 ? keyState->leftStickX : keyState->rightStickX;
    y = stick_ == 0 ? keyState->leftStickY : keyState->rightStickY;
    magnitude = Length(x, y);
}

int16_t LookDelta(int32_t movement) {
    return static_cast<int16_t>(std::clamp<int32_t>(movement, INT16_MIN, INT16_MAX));
}

void KeyConfiguration::initialize() {
    keyState_ = &keyState;
}

void KeyConfiguration::destroy() {
    bindings.clear();
    axes.clear();
}

void KeyConfiguration::Bind(const int32_t* target, int32_t wanted, std::function<void()> action) {
    bindings.push_back(Binding{target, wanted, std::move(action)});
}

void KeyConfiguration::BindKey(int keyCode, std::function<void()> action) {
    Bind(&keyState_->keys[static_cast<size_t>(keyCode)], kKeyPressed, std::move(action));
}

Analog* KeyConfiguration::AddAxis(std::unique_ptr<Analog> axis) {
    Analog* added = axis.get();
    const bool listed =
        std::any_of(axes.begin(), axes.end(),
                    [&](const std::unique_ptr<Analog>& a) { return a.get() == added; });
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
}

void KeyConfiguration::CreatePreloadAxes() {
    // No frame has polled yet: poll the pad here, so that a connected pad is seen.
    keyState_->PollPads();
    if (keyState_->padConnected) {
        CreateAxis<X360Analog>(1);
        bindingTargets.pointingAxis = CreateAxis<X360Analog>(0);
    } else {
        bindingTargets.pointingAxis =
            CreateAxis<MouseAnalog>(kPreloadMouseAxisScale, kPreloadMouseAxisScale);
        bindingTargets.keyboardAxis = CreateAxis<KBAnalog>(dik::kD, dik::kW, dik::kA, dik::kS);
    }
}

void KeyConfiguration::Update() {
    for (const Binding& binding : bindings) {
        if (binding.target != nullptr && *binding.target == binding.wanted && binding.action) {
            binding.action();
        }
    }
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
    Message look;
    // No local player (-1) travels as 255.
    look.player = static_cast<uint8_t>(worldData.localPlayer);
    look.code = CommandCode(Command::Look);
    look.a = LookDelta(keyState_->mouseX);
    look.b = LookDelta(keyState_->mouseY);
    look.c = 0;
    messageHandler.Post(look);
}
