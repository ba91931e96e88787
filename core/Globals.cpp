// Returning every global the program links (core/Globals.h lists them) to its constructed state.
#include "core/Globals.h"

#include <cstdint>

#include "core/GameFlow.h"
#include "core/Random.h"
#include "platform/window/Window.h"

namespace {

// Constant-initialised, so the registrations made while the other files are constructed find it
// ready whatever order they run in.
void (*resetSteps[static_cast<int>(ResetStep::kCount)])() = {};

// The window procedure of a program without game/'s (a suite of a lower floor): closing the
// window asks to quit, as it does in the game.
long QuitOnClose(platform::WindowMessage message) {
    if (message == platform::WindowMessage::Close || message == platform::WindowMessage::Destroy) {
        gameFlow.RequestQuit();
    }
    return 0;
}

}  // namespace

GlobalReset::GlobalReset(ResetStep step, void (*reset)()) {
    resetSteps[static_cast<int>(step)] = reset;
}

void ResetGlobals() {
    // Fresh timers seed the generator; a reset must not change what the next test draws.
    const uint32_t randomState = GetRandomState();
    mainWindow = nullptr;
    gameFlow = GameFlow();
    SetWindowProcedure(QuitOnClose);
    for (void (*reset)() : resetSteps) {
        if (reset != nullptr) {
            reset();
        }
    }
    SetRandomState(randomState);
}
