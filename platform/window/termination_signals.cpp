#include <signal.h>

#include <atomic>

#include "platform/window/TerminationSignals.h"

namespace platform {

namespace {

// Written from the signal handler: lock-free, nothing else.
std::atomic<bool> terminationRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnTerminationSignal(int) {
    terminationRequested.store(true);
}

}  // namespace

void InstallTerminationSignals() {
    struct sigaction action {};
    action.sa_handler = &OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESETHAND: the handler runs once, a second signal takes the default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool TakeTerminationRequest() {
    return terminationRequested.exchange(false);
}

void RequestTermination() {
    terminationRequested.store(true);
}

}  // namespace platform
