/*
 * Checks the millisecond and high-resolution readings of a frame-driven clock, a hand-driven clock
 * and a steady clock.
 */
#include <gtest/gtest.h>

#include "platform/clock/Clock.h"

TEST(VirtualClock, SixtyFramesMakeExactlyOneSecond) {
    platform::VirtualClock clock(100);
    for (int i = 0; i < 60; ++i) {
        clock.EndFrame();
    }
    // The start value 100 counts here but not in the counter below. Adding a rounded 16 ms per
    // frame would give 1060.
    EXPECT_EQ(clock.Milliseconds(), 1100u);
    EXPECT_EQ(clock.PerformanceCounter(), 1000000);
    EXPECT_EQ(clock.PerformanceFrequency(), 1000000);
    clock.EndFrame();
    EXPECT_EQ(clock.Milliseconds(), 1116u);  // 1016.67 ms rounds down
}

TEST(VirtualClock, HandDrivenClockIgnoresFrameEndsAndWraps) {
    platform::VirtualClock clock(0xFFFFFFFFu, false);
    clock.EndFrame();
    EXPECT_EQ(clock.Milliseconds(), 0xFFFFFFFFu);
    clock.AdvanceMs(2);
    // 0xFFFFFFFF + 2 wraps in 32 bits to 1.
    EXPECT_EQ(clock.Milliseconds(), 1u);
}

TEST(SteadyClock, NeverRunsBackwards) {
    platform::SteadyClock clock;
    const int64_t first = clock.PerformanceCounter();
    const int64_t second = clock.PerformanceCounter();
    EXPECT_LE(first, second);
    EXPECT_EQ(clock.PerformanceFrequency(), 1000000000);
}
