// Test backend of the input devices: plays a script of timed events. A state set at frame n
// (key, button, cursor, pad, focus) holds until changed; movements and the wheel last the one
// frame they are given in.
#include <utility>

#include "platform/input/InputDevices.h"

namespace platform {

namespace {

// The wheel reports 120 per notch.
constexpr int32_t kWheelPerNotch = 120;

// Walks the event list once with a cursor and applies events to plain state that the read methods
// copy out. This depends on the events being sorted by frame, as ParseInputScript leaves them: an
// event behind a later one would wait until that one is due.
class ScriptedInput final : public InputDevices {
  public:
    ScriptedInput(InputScript script, InputFailure failAt)
        : script_(std::move(script)), failAt_(failAt) {}

    // With a failure step set, the device stays closed, the events of frame 0 are not applied and
    // that step is returned; otherwise failAt_ is None, which is the success value.
    InputFailure Open(const Window*) override {
        open_ = failAt_ == InputFailure::None;
        // Frame 0 is the state the devices are in from the start, before the first poll.
        while (open_ && next_ < script_.events.size() && script_.events[next_].frame <= 0) {
            Apply(script_.events[next_]);
            ++next_;
        }
        return failAt_;
    }
    void Close() override { open_ = false; }

    // The movements and the wheel are cleared before the new events are applied, so they hold just
    // what this frame's events add up to. Keys, buttons, cursor and pad carry over.
    void NextFrame() override {
        ++frame_;
        moveX_ = 0;
        moveY_ = 0;
        wheel_ = 0;
        // Uses <= rather than ==, so events of an earlier frame that are still waiting are applied
        // as well and cannot block the list.
        while (next_ < script_.events.size() && script_.events[next_].frame <= frame_) {
            Apply(script_.events[next_]);
            ++next_;
        }
    }

    bool ReadKeyboard(std::array<uint8_t, 256>& keys) override {
        if (!open_) {
            return false;
        }
        keys = keys_;
        return true;
    }

    // Scripted focus events decide this; focus is held until the first FocusLost.
    bool AcquireMouse() override { return open_ && focused_; }

    // Reading clears nothing, so a second read in the same frame returns the same movement;
    // NextFrame does the reset.
    void ReadMouse(MouseState& mouse) override {
        mouse.lX = moveX_;
        mouse.lY = moveY_;
        mouse.lZ = wheel_;
        mouse.buttons = buttons_;
    }

    bool ReadPad(PadState& pad) override {
        if (!padConnected_) {
            pad = PadState();
            return false;
        }
        pad = pad_;
        return true;
    }

    void SetMouseCaptured(bool) override {}

    void CursorPosition(int32_t, int32_t, int32_t& x, int32_t& y) override {
        x = cursorX_;
        y = cursorY_;
    }

  private:
    static uint8_t DownByte(bool down) { return down ? kDownBit : 0; }

    // Sums in 64 bits and saturates, so a script of huge moves in one frame never overflows.
    static int32_t AddSaturated(int32_t total, int64_t step) {
        const int64_t sum = static_cast<int64_t>(total) + step;
        return static_cast<int32_t>(sum > INT32_MAX   ? INT32_MAX
                                    : sum < INT32_MIN ? INT32_MIN
                                                      : sum);
    }

    // Changes the state for one event. Codes and button numbers are used as array indexes without
    // a check and rely on the ranges ParseInputScript enforces; a script built in code must keep
    // to them.
    void Apply(const ScriptEvent& e) {
        using Kind = ScriptEvent::Kind;
        switch (e.kind) {
            case Kind::KeyDown:
            case Kind::KeyUp:
                keys_[static_cast<size_t>(e.a)] = DownByte(e.kind == Kind::KeyDown);
                break;
            case Kind::MouseMove:
                moveX_ = AddSaturated(moveX_, e.a);
                moveY_ = AddSaturated(moveY_, e.b);
                break;
            case Kind::MouseDown:
            case Kind::MouseUp:
                buttons_[static_cast<size_t>(e.a)] = DownByte(e.kind == Kind::MouseDown);
                break;
            case Kind::MouseAt:
                cursorX_ = e.a;
                cursorY_ = e.b;
                break;
            case Kind::MouseWheel:
                // Widened before the multiplication. At the parser's limit of 1000000 notches the
                // product is 120000000, which still fits in 32 bits; several such events in a
                // frame are caught by the saturation.
                wheel_ = AddSaturated(wheel_, static_cast<int64_t>(e.a) * kWheelPerNotch);
                break;
            case Kind::PadConnect:
                padConnected_ = true;
                break;
            case Kind::PadDisconnect:
                // An unplugged pad forgets what was held on it.
                padConnected_ = false;
                pad_ = PadState();
                break;
            case Kind::PadDown:
                // Buttons may be set while the pad is disconnected; ReadPad hides them until a
                // PadConnect.
                pad_.buttons = static_cast<uint16_t>(pad_.buttons | e.a);
                break;
            case Kind::PadUp:
                pad_.buttons = static_cast<uint16_t>(pad_.buttons & ~e.a);
                break;
            case Kind::PadStick:
                (e.a == 0 ? pad_.thumbLX : pad_.thumbRX) = static_cast<int16_t>(e.b);
                (e.a == 0 ? pad_.thumbLY : pad_.thumbRY) = static_cast<int16_t>(e.c);
                break;
            case Kind::PadTrigger:
                (e.a == 0 ? pad_.leftTrigger : pad_.rightTrigger) = static_cast<uint8_t>(e.b);
                break;
            case Kind::FocusLost:
                focused_ = false;
                break;
            case Kind::FocusGained:
                focused_ = true;
                break;
        }
    }

    InputScript script_;
    InputFailure failAt_;
    // Index of the first event not yet applied. It only moves forward: neither Close nor Open
    // rewinds it.
    size_t next_ = 0;
    // Frames started so far, so the first NextFrame plays frame 1.
    int64_t frame_ = 0;
    bool open_ = false;
    bool focused_ = true;
    std::array<uint8_t, 256> keys_{};
    std::array<uint8_t, 4> buttons_{};
    int32_t moveX_ = 0;
    int32_t moveY_ = 0;
    int32_t wheel_ = 0;
    int32_t cursorX_ = 0;
    int32_t cursorY_ = 0;
    bool padConnected_ = false;
    PadState pad_;
};

}  // namespace

// Takes the script by value and moves it in, so the device owns its events.
std::unique_ptr<InputDevices> CreateScriptedInput(InputScript script, InputFailure failAt) {
    return std::make_unique<ScriptedInput>(std::move(script), failAt);
}

}  // namespace platform
