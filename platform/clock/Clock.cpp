/*
 * Holds two separate process-wide clocks, each created on first use, so replacing the active one
 * leaves profiling untouched.
 */
#include "platform/clock/Clock.h"

namespace platform {

namespace {
std::unique_ptr<Clock>& Slot() {
    static std::unique_ptr<Clock> clock = std::make_unique<SteadyClock>();
    return clock;
}
std::unique_ptr<Clock>& ProfilingSlot() {
    static std::unique_ptr<Clock> clock = std::make_unique<SteadyClock>();
    return clock;
}
}  // namespace

Clock& ProfilingClock() {
    return *ProfilingSlot();
}

void SetProfilingClock(std::unique_ptr<Clock> clock) {
    ProfilingSlot() = std::move(clock);
}

Clock& ActiveClock() {
    return *Slot();
}

void SetActiveClock(std::unique_ptr<Clock> clock) {
    // Destroys the previous clock, so a reference obtained earlier from ActiveClock() must not be
    // used afterwards.
    Slot() = std::move(clock);
}

uint32_t TimeGetTime() {
    return ActiveClock().Milliseconds();
}

}  // namespace platform
