#pragma once
// The game's bindings: the one place where a key, a mouse button or a pad button is tied to a
// command, a network request or the Escape action.
#include <array>
#include <functional>
#include <string>

#include "core/Settings.h"

class KeyConfiguration;
class KeyState;

// Preload: the twelve bindings in their firing order over the default keys; onEscape runs on
// the frame Escape goes down.
void RegisterDefaultBindings(KeyConfiguration& configuration, KeyState& keys,
                             std::function<void()> onEscape);
// The same twelve over the inputs the player chose (by BoundCommand; "NONE" binds nothing),
// then the pad's: the right trigger fires arm 1 and the left one arm 2 while held, A charges
// and its release jumps, X picks up, Start leaves the match as Escape does.
void RegisterBindings(KeyConfiguration& configuration, KeyState& keys,
                      const std::array<std::string, kBoundCommandCount>& inputs,
                      std::function<void()> onEscape);
// Replaces the global configuration's bindings by those of inputs, with the Escape action of
// the last registration.
void RebindKeys(const std::array<std::string, kBoundCommandCount>& inputs);
