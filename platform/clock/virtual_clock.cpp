#include "platform/clock/Clock.h"

namespace platform {

VirtualClock::VirtualClock(uint32_t startMs, bool advanceEveryFrame)
    : startMs_(startMs), advanceEveryFrame_(advanceEveryFrame) {}

uint32_t VirtualClock::Milliseconds() {
    // Frames are counted whole so 60 frames are exactly 1000 ms, not 60 times a rounded 16.
    const uint64_t elapsed = frames_ * 1000 / 60 + extraMs_;
    return static_cast<uint32_t>(startMs_ + elapsed);
}

int64_t VirtualClock::PerformanceCounter() {
    return static_cast<int64_t>(frames_ * 1000000 / 60 + extraMs_ * 1000);
}

void VirtualClock::EndFrame() {
    if (advanceEveryFrame_) {
        AdvanceFrame();
    }
}

void VirtualClock::AdvanceMs(uint32_t ms) {
    extraMs_ += ms;
}

void VirtualClock::AdvanceFrame() {
    ++frames_;
}

}  // namespace platform
