#pragma once
#include <cstdint>

#include "core/Initializer.h"

// A millisecond stopwatch on the system's millisecond clock. Its elapsed time,
// now - start + offset in unsigned 32-bit arithmetic, is computed by its readers and stays
// right across the clock's wrap; running does not freeze it.
class GameTimer : public Initializer {
  public:
    // Reads the clock into created and seeds the random generator with the same value.
    GameTimer();
    // Starts (or restarts) the timer: running, start = now.
    void initialize() override;
    // Stops the timer: running = false, nothing else.
    void destroy() override;

    // now - start + offset, wrapping.
    uint32_t Elapsed() const;

    int32_t offset = 0;
    uint32_t created = 0;
    uint32_t start = 0;
    bool running = false;
};

// The program clock, started at start-up and stopped at shutdown; the network paces its frames
// by it.
extern GameTimer frameClock;
