#include "core/GameFlow.h"

namespace {

WindowProcedure& InstalledProcedure() {
    static WindowProcedure procedure = nullptr;
    return procedure;
}

}  // namespace

void SetWindowProcedure(WindowProcedure procedure) {
    InstalledProcedure() = procedure;
}

long DispatchWindowMessage(platform::WindowMessage message) {
    const WindowProcedure procedure = InstalledProcedure();
    return procedure != nullptr ? procedure(message) : 0;
}
