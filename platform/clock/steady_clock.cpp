/*
 * Takes both the millisecond timer and the performance counter from the monotonic
 * std::chrono::steady_clock.
 */
#include <chrono>
#include <thread>

#include "platform/clock/Clock.h"

namespace platform {

uint32_t SteadyClock::Milliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Narrowing keeps the count modulo 2^32, which wraps about every 49.7 days.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

int64_t SteadyClock::PerformanceCounter() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

int64_t SteadyClock::PerformanceFrequency() {
    // Must match the nanosecond unit PerformanceCounter returns.
    return 1000000000;
}

void SteadyClock::Idle() {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

}  // namespace platform
