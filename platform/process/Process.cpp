/*
 * Holds the process backend in a function-local static, so the POSIX one is built on first use,
 * whatever the static initialization order.
 */
#include "platform/process/Process.h"

namespace platform::process {

namespace {

std::unique_ptr<Processes>& Installed() {
    static std::unique_ptr<Processes> processes = CreatePosixProcesses();
    return processes;
}

}  // namespace

Processes& ActiveProcesses() {
    return *Installed();
}

// Must not be null, since ActiveProcesses dereferences it.
void SetActiveProcesses(std::unique_ptr<Processes> processes) {
    Installed() = std::move(processes);
}

}  // namespace platform::process
