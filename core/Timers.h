#pragma once
// Frame-counting lifetime timers. A timer limits the life of one target: each frame it counts
// down one tick, fades the target out over its last ticks, and when it runs out tells the target
// it has expired. The target is opaque here; the world's objects are the game's targets
// (match/ObjectTimers.h), which queue themselves for removal on expiry.
//
// A frame uses them in this order: game code starts timers (AddTimer) and cancels them before
// reusing a target (CancelTimersOf); frame loop step 8 runs UpdateTimers; a match end and process
// exit drop every timer with ClearTimers.
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <utility>

// What a timer limits the life of.
class TimerTarget {
  public:
    virtual ~TimerTarget() = default;
    // Identifies the target, also after it has left the world.
    virtual uint64_t Serial() const = 0;
    // Sets the target's look to this opacity, 1 opaque to 0 gone. Only while the target is
    // still in the world: the timer list checks that before calling.
    virtual void SetFade(float alpha) = 0;
    // The timer ran out: the target leaves the world (at the next removal flush).
    virtual void Expire() = 0;
};

// A timer that limits one target's life in frames.
class Lifetimer {
  public:
    virtual ~Lifetimer() = default;
    // Advances by one tick; true when the timer has run out.
    virtual bool Update() = 0;
    // Ticks left.
    virtual int32_t Remaining() const = 0;
    // A constant that identifies the class.
    virtual int32_t Kind() const = 0;
    // The target whose life the timer limits.
    virtual const TimerTarget& Target() const = 0;
    // Tells the target that its time is up.
    virtual void ExpireTarget() = 0;
};

// A lifetime timer that also fades its object's look out: over the last 120 ticks, or over its
// whole life when it is shorter, alpha falls linearly to 0 on the tick it expires.
class Fadetimer : public Lifetimer {
  public:
    static constexpr int32_t kKind = 3;
    // Ticks over which the look fades out, at most.
    static constexpr int32_t kFadeTicks = 120;

    Fadetimer(std::unique_ptr<TimerTarget> object, int32_t ticks)
        : target(std::move(object)), total(ticks), remaining(ticks) {}

    // Counts one tick down and sets the target's fade once inside the fade span.
    bool Update() override;
    int32_t Remaining() const override { return remaining; }
    int32_t Kind() const override { return kKind; }
    const TimerTarget& Target() const override { return *target; }
    void ExpireTarget() override { target->Expire(); }

    std::unique_ptr<TimerTarget> target;
    int32_t total = 0;
    int32_t remaining = 0;
};

// Every running timer in creation order; it owns them.
struct TimerList {
    std::list<std::unique_ptr<Lifetimer>> timers;
    // Per target serial: how many timers point at it, and whether one of them has already
    // queued it for removal. Looked up, never iterated, so it keeps no order the game sees.
    struct TargetState {
        int32_t timers = 0;
        bool queued = false;
    };
    std::unordered_map<uint64_t, TargetState> targets;
    // How many of those states are queued: while none is, no timer needs its target looked up.
    int32_t queuedTargets = 0;
};

extern TimerList timerList;

// Starts a fade timer of `ticks` ticks on `target`, after every running timer.
void AddTimer(int32_t ticks, std::unique_ptr<TimerTarget> target);
// Deletes every timer of the target with this serial; the target stays as it is. Other timers
// keep their order and counts.
void CancelTimersOf(uint64_t serial);
// Frame loop step 8: advances every timer in order; expired ones expire their targets, in
// timer order, and are deleted. A timer whose target has already expired through another timer
// is deleted without touching or expiring the target again.
void UpdateTimers();
// Deletes every timer without queuing any removal.
void ClearTimers();
