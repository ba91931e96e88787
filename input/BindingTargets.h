#pragma once
// The table of what the bindings and the menus read: two axis slots (the keyboard axis and the
// pointing axis), then the edge states the menus watch. Start-up fills it before the bindings
// are registered; the local human agent is given a reference to it.
#include <array>
#include <cstdint>

class Analog;

struct BindingTargets {
    static constexpr int kSlotCount = 9;
    // Slots 2 to 8, read by the menus.
    static constexpr int kAccept = 2;  // RETURN
    static constexpr int kSecond = 3;  // the left mouse button
    static constexpr int kBack = 4;    // BACKSPACE
    static constexpr int kLeft = 5;    // LEFT
    static constexpr int kRight = 6;   // RIGHT
    static constexpr int kUp = 7;      // UP
    static constexpr int kDown = 8;    // DOWN

    Analog* keyboardAxis = nullptr;  // slot 0
    Analog* pointingAxis = nullptr;  // slot 1
    // Edge states by slot; slots 0 and 1 stay empty here.
    std::array<const int32_t*, kSlotCount> states{};
    // A second back key beside slot 4: ESCAPE, so every screen with a back answers both.
    const int32_t* backAlternate = nullptr;
    // The pad's buttons for the same slots (A accepts, B goes back, the d-pad moves), read
    // beside the keys so that a pad drives every menu.
    std::array<const int32_t*, kSlotCount> padStates{};

    // The edge state of the second back key; 0 (up) when there is none.
    int32_t ReadBackAlternate() const { return backAlternate != nullptr ? *backAlternate : 0; }

    // The edge state in slot 2 to 8; 0 (up) for an empty slot or any other number. A pad
    // button that went down this frame reads pressed whatever the key does.
    int32_t Read(int slot) const {
        if (slot < kAccept || slot >= kSlotCount) {
            return 0;
        }
        const int32_t* pad = padStates[static_cast<size_t>(slot)];
        if (pad != nullptr && *pad == 1) {
            return 1;
        }
        if (states[static_cast<size_t>(slot)] == nullptr) {
            return 0;
        }
        return *states[static_cast<size_t>(slot)];
    }
};

extern BindingTargets bindingTargets;
