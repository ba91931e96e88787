#pragma once
// Key bindings and analog axes over KeyState.
//
// Start-up points the configuration at KeyState (initialize), creates the keyboard and mouse
// axes, fills the binding targets, and in the preload creates the axes the pad decides and
// registers the bindings. Every frame Update fires the bindings, updates the axes and posts the
// local player's look message. Shutdown empties the bindings and then the axes (destroy).
#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/Initializer.h"
#include "core/Settings.h"

class KeyState;

// Calls action once per frame while the target edge state equals wanted.
struct Binding {
    const int32_t* target = nullptr;
    int32_t wanted = 0;
    std::function<void()> action;
};

// An analog axis; Update reads KeyState into x, y and magnitude. The four edge states treat
// the axis as four buttons; KeyConfiguration::Update advances them.
class Analog {
  public:
    explicit Analog(KeyState* source) : keyState(source) {}
    virtual ~Analog() = default;
    virtual void Update() = 0;

    float x = 0;
    float y = 0;
    float magnitude = 0;
    int32_t left = 0;
    int32_t right = 0;
    int32_t up = 0;
    int32_t down = 0;
    KeyState* keyState = nullptr;
};

// Four keys as an axis: each of x and y is -1, 0 or 1 (a key counts while pressed or held),
// scaled by the square root of one half on diagonals; the magnitude is always 1.
class KBAnalog : public Analog {
  public:
    KBAnalog(KeyState* source, int plusX, int plusY, int minusX, int minusY)
        : Analog(source), plusX_(plusX), plusY_(plusY), minusX_(minusX), minusY_(minusY) {}
    void Update() override;

  private:
    int plusX_;
    int plusY_;
    int minusX_;
    int minusY_;
};

// The mouse movement of the frame divided by the scales; y turned to point down.
class MouseAnalog : public Analog {
  public:
    MouseAnalog(KeyState* source, float scaleX, float scaleY)
        : Analog(source), scaleX_(scaleX), scaleY_(scaleY) {}
    void Update() override;

  private:
    float scaleX_;
    float scaleY_;
};

// A pad stick: 0 the left, 1 the right.
class X360Analog : public Analog {
  public:
    X360Analog(KeyState* source, int stick) : Analog(source), stick_(stick) {}
    void Update() override;

  private:
    int stick_;
};

// How a look feels, from the player's settings: the mouse movement is multiplied by the
// sensitivity, the right stick turns by kPadLookCounts mouse counts a frame at full deflection
// (times its own sensitivity) outside its dead zone, and invert flips the vertical look.
struct LookFeel {
    float mouseSensitivity = 1.0f;
    bool invert = false;
    float padSensitivity = 1.0f;
    // Fraction of full deflection inside which the right stick reads centred.
    float padDeadZone = 0.15f;
};

// The right stick at full deflection: mouse counts of look a frame (2.4 radians a second).
inline constexpr float kPadLookCounts = 20.0f;
// The left stick walks in a direction when beyond this on that axis.
inline constexpr float kPadWalkThreshold = 0.5f;

// The edge state an input name of the settings watches (a key name or number, "MOUSE_LEFT",
// "MOUSE_RIGHT", "MOUSE_MIDDLE"); null for "NONE" and for names that are none of these.
const int32_t* BoundTarget(KeyState& state, const std::string& input);
// Whether the name is an input a command can be bound to, or "NONE".
bool BindableInput(const std::string& input);
// The commands bound to the same input as another one (by BoundCommand index; unbound ones
// never conflict), in command order.
std::vector<int> BindingConflicts(const std::array<std::string, kBoundCommandCount>& inputs);

// The right stick's look after the radial dead zone, rescaled so that the edge of the dead zone
// reads 0 and full deflection 1 (y up).
void PadLook(int16_t rawX, int16_t rawY, float deadZone, float& x, float& y);

class KeyConfiguration : public Initializer {
  public:
    // The keyboard axis keys (+x, +y, -x, -y) and the mouse axes' scales.
    static constexpr float kMouseAxisScale = 100.0f;
    static constexpr float kPreloadMouseAxisScale = 499.99997f;

    // Points the configuration at the global KeyState.
    void initialize() override;
    // Empties the bindings, then the axes.
    void destroy() override;

    // Appends a binding.
    void Bind(const int32_t* target, int32_t wanted, std::function<void()> action);
    // Binds the frame a key goes down.
    void BindKey(int keyCode, std::function<void()> action);
    // Appends an axis to the list unless it is there already, so that its flags advance once
    // a frame; returns it.
    Analog* AddAxis(std::unique_ptr<Analog> axis);
    // Creates an axis over the configuration's KeyState and adds it: every axis created is
    // updated every frame.
    template <class Axis, class... Args>
    Axis* CreateAxis(Args&&... args) {
        auto axis = std::make_unique<Axis>(keyState_, std::forward<Args>(args)...);
        Axis* created = axis.get();
        AddAxis(std::move(axis));
        return created;
    }

    // Start-up steps 3 and 4: the keyboard axis and the mouse axis, stored in the binding
    // targets.
    void CreateAnalogAxes();
    // Start-up step 5: the binding targets' menu slots (RETURN, the left mouse button,
    // BACKSPACE, LEFT, RIGHT, UP, DOWN).
    void FillDefaultTargets();
    // Preload: polls the pad once, then creates the pad's two stick axes when it answered,
    // else another mouse axis and keyboard axis.
    void CreatePreloadAxes();

    // Frame loop step 2: bindings, then the left stick's walk, then axes, then the look message.
    void Update();

    std::list<Binding> bindings;
    std::list<std::unique_ptr<Analog>> axes;
    LookFeel look;

  private:
    // The left stick walks: past kPadWalkThreshold on an axis it posts that axis's move. The
    // pad's buttons and triggers are ordinary bindings (game/DefaultBindings).
    void UpdatePad();

    KeyState* keyState_ = nullptr;
    // Fractions of a count a scaled look has not yet turned, carried into the next frame.
    float lookRemainderX_ = 0;
    float lookRemainderY_ = 0;
};

// The look message's 16-bit argument for a mouse movement: clamped into range.
int16_t LookDelta(int32_t movement);

extern KeyConfiguration keyConfiguration;
