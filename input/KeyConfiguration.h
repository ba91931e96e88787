#pragma once
#include <functional>

#include "core/Initializer.h"

class KeyState;

// Key bindings and analog axes over KeyState.
class KeyConfiguration : public Initializer {
  public:
    // Points the configuration at the global KeyState.
    void initialize() override;
    void destroy() override {}

    // Creates the keyboard axis and the mouse axis and stores them in the binding targets.
    void CreateAnalogAxes();
    // Fills the binding targets with the keyboard-and-mouse defaults.
    void FillDefaultTargets();
    // Fires bindings, updates the axes, posts the local player's look message.
    void Update();
    // Registers every default binding; onEscape runs on the frame Escape goes down.
    void RegisterDefaultBindings(std::function<void()> onEscape);
    // Empties the bindings and the list of axes.
    void Clear();

  private:
    KeyState* keyState_ = nullptr;
    std::function<void()> onEscape_;
};

extern KeyConfiguration keyConfiguration;
