#pragma once
// The game's default key bindings: the one place where a key is tied to a command, a network
// request or the Escape action.
#include <functional>

class KeyConfiguration;
class KeyState;

// Preload: the twelve bindings in their firing order over the given keys; onEscape runs on the
// frame Escape goes down.
void RegisterDefaultBindings(KeyConfiguration& configuration, KeyState& keys,
                             std::function<void()> onEscape);
