#pragma once
#include "core/Initializer.h"

// Keyboard, mouse and pad state with edge detection.
class KeyState : public Initializer {
  public:
    void initialize() override;
    void destroy() override;

    void PollKeyboard();
    void PollMouse();
    void PollPads();
    // Gives the keyboard and mouse back and releases the input system.
    void Release();
};

extern KeyState keyState;
