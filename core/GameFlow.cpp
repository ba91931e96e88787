/*
 * Holds the shared flow state and passes window messages to one replaceable procedure.
 */
#include "core/GameFlow.h"

// Plain values, constant-initialised before any manager (core/Globals.h).
GameFlow gameFlow;
platform::Window* mainWindow = nullptr;

namespace {

WindowProcedure& InstalledProcedure() {
    static WindowProcedure procedure = nullptr;
    return procedure;
}

}  // namespace

// Passing null uninstalls the procedure; messages then return 0 again.
void SetWindowProcedure(WindowProcedure procedure) {
    InstalledProcedure() = procedure;
}

long DispatchWindowMessage(platform::WindowMessage message) {
    const WindowProcedure procedure = InstalledProcedure();
    return procedure != nullptr ? procedure(message) : 0;
}
