/*
 * Pins down the random sequence and the game timer, which depend on shared state: the generator's
 * state, its seed lock and the active clock. Constructing a GameTimer reseeds the generator from
 * that clock unless a seed is locked. The generator's tests therefore unlock the seed first, and
 * tests that install a virtual clock put a SteadyClock back at the end.
 */
#include <gtest/gtest.h>

#include "core/GameTimer.h"
#include "core/Random.h"
#include "platform/clock/Clock.h"

TEST(Random, FollowsTheClassicRuntimeSequence) {
    // The classic runtime's rand after srand(1) starts 41, 18467, 6334, 26500, 19169.
    UnlockSeed();
    GameSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) {
        EXPECT_EQ(GameRand(), value);
    }
}

TEST(Random, StaysInRangeAndItsStateCanBeSentAndRestored) {
    UnlockSeed();
    GameSrand(123456789u);
    for (int i = 0; i < 1000; ++i) {
        const int value = GameRand();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, kRandMax);
    }
    // This one 32-bit value is the whole state, so restoring it replays the same numbers.
    const uint32_t saved = GetRandomState();
    const int a = GameRand();
    const int b = GameRand();
    SetRandomState(saved);
    EXPECT_EQ(GameRand(), a);
    EXPECT_EQ(GameRand(), b);
}

TEST(Random, GameTimerSeedsWithItsCreationTimeUnlessTheSeedIsLocked) {
    platform::SetActiveClock(std::make_unique<platform::VirtualClock>(5000, false));
    UnlockSeed();
    GameTimer timer;
    EXPECT_EQ(timer.created, 5000u);
    EXPECT_EQ(GetRandomState(), 5000u);

    LockSeed(42);
    GameTimer later;
    EXPECT_EQ(GetRandomState(), 42u);
    UnlockSeed();
    platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
}

TEST(GameTimerTest, ElapsedTimeSurvivesTheClockWrapAndDestroyDoesNotFreezeIt) {
    auto clock = std::make_unique<platform::VirtualClock>(0xFFFFFFF0u, false);
    platform::VirtualClock* virtualClock = clock.get();
    platform::SetActiveClock(std::move(clock));
    GameTimer timer;
    timer.initialize();
    EXPECT_TRUE(timer.running);
    // From 0xFFFFFFF0, 40 ms leads past zero to 24; unsigned subtraction still gives 40.
    virtualClock->AdvanceMs(40);  // past the wrap
    EXPECT_EQ(timer.Elapsed(), 40u);
    timer.destroy();
    EXPECT_FALSE(timer.running);
    virtualClock->AdvanceMs(10);
    EXPECT_EQ(timer.Elapsed(), 50u);
    // The offset is added to the elapsed time: 50 - 20 = 30.
    timer.offset = -20;
    EXPECT_EQ(timer.Elapsed(), 30u);
    platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
}
