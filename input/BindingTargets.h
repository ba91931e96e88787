#pragma once
#include <array>

// The table of key-state slots that bindings point into; zeroed at construction.
struct BindingTargets {
    std::array<void*, 256> slots{};
};

extern BindingTargets bindingTargets;
