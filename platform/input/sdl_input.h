#pragma once
// Real backend of the input devices on SDL2.
//
// The keyboard, the mouse buttons, the mouse movement, the wheel and the focus are gathered by
// an SDL event watch, which sees every event as it is queued: the window's pump keeps only
// window events and drops the rest. Keys map from SDL scancodes to key codes through a
// 256-entry table; a key without a code never reads down. Pad 0 is the first attached SDL game
// controller, opened again when one is plugged in.
#include <SDL.h>

#include "platform/input/InputDevices.h"

namespace platform {

// The key code of an SDL scancode; 0 (no key) for scancodes without one.
int KeyCodeOfScancode(SDL_Scancode scancode);

// The SDL backend bound to the given SDL window instead of the main window's (tests run it on
// a window of their own); null binds it to the window Open is given.
std::unique_ptr<InputDevices> CreateSdlInputFor(SDL_Window* window);

}  // namespace platform
