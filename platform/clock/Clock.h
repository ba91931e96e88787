#pragma once
// The system clocks the game reads: a millisecond timer that wraps at 2^32 and a
// high-resolution performance counter.
//
// Real backend: the steady clock. Test backend: a virtual clock that advances 1000/60 ms for
// every frame the loop ends (headless runs) or only when a test moves it.
#include <cstdint>
#include <memory>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping in unsigned 32-bit arithmetic.
    virtual uint32_t Milliseconds() = 0;
    // Ticks of the performance counter and how many of them make a second.
    virtual int64_t PerformanceCounter() = 0;
    virtual int64_t PerformanceFrequency() = 0;
    // Called by the frame loop once at the end of every frame.
    virtual void EndFrame() {}
    // Called by a wait that found nothing to do on this pass: the steady clock gives the
    // processor away for about 0.2 ms, so machines waiting on the network do not spin a core
    // each; a virtual clock returns at once (its time moves only by frames or by hand).
    virtual void Idle() {}
};

// The clock every reader uses; a steady clock until another is installed.
Clock& ActiveClock();
// Installs a clock for the whole process (the previous one is destroyed).
void SetActiveClock(std::unique_ptr<Clock> clock);

// The clock the profiler reads: the steady clock even in headless runs (whose active clock is
// virtual), so a profile shows real times; tests install their own.
Clock& ProfilingClock();
void SetProfilingClock(std::unique_ptr<Clock> clock);

// Shorthand for ActiveClock().Milliseconds().
uint32_t TimeGetTime();

class SteadyClock final : public Clock {
  public:
    uint32_t Milliseconds() override;
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override;
    void Idle() override;
};

class VirtualClock final : public Clock {
  public:
    // startMs lets tests put the clock right before the 32-bit wrap.
    explicit VirtualClock(uint32_t startMs = 0, bool advanceEveryFrame = true);
    uint32_t Milliseconds() override;
    // Microseconds of virtual time, so profiling stays deterministic.
    int64_t PerformanceCounter() override;
    int64_t PerformanceFrequency() override { return 1000000; }
    void EndFrame() override;

    // Moves the clock by whole milliseconds.
    void AdvanceMs(uint32_t ms);
    // Moves the clock by one frame of 1000/60 ms.
    void AdvanceFrame();

  private:
    uint32_t startMs_;
    bool advanceEveryFrame_;
    uint64_t frames_ = 0;   // whole frames elapsed
    uint64_t extraMs_ = 0;  // milliseconds added by AdvanceMs
};

}  // namespace platform
