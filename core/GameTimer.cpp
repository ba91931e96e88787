/*
 * Measures time since initialize; constructing a timer also reseeds the random generator, so
 * resetting frameClock does too.
 */
#include "core/GameTimer.h"

#include "core/Globals.h"
#include "core/Random.h"
#include "platform/clock/Clock.h"

// The global instance (core/Globals.h).
GameTimer frameClock TAMO_GLOBAL(kFrameClock);

namespace {
const GlobalReset frameClockReset(ResetStep::kFrameClock, [] { frameClock = GameTimer(); });
}  // namespace

GameTimer::GameTimer() : created(platform::TimeGetTime()) {
    GameSrand(created);
}

void GameTimer::initialize() {
    running = true;
    start = platform::TimeGetTime();
}

void GameTimer::destroy() {
    running = false;
}

uint32_t GameTimer::Elapsed() const {
    // Unsigned subtraction survives a clock wrap: start 0xFFFFFFF0 and now 0x10 give 32.
    return platform::TimeGetTime() - start + static_cast<uint32_t>(offset);
}
