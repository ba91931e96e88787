#pragma once
#include <functional>

#include "core/Initializer.h"

class KeyState;

// Key bindings and analog axes over KeyState.
class KeyConfiguration : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // Points the configuration at its KeyState.
    void Bind(KeyState* state) { keyState_ = state; }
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
