#pragma once
// Frame-counting lifetime timers. A timer limits the life of one world object: each frame it
// counts down one tick, fades the object's look out over its last ticks, and when it runs out
// queues the object for removal; the frame loop's next flush takes the object out of the world.
//
// A frame uses them in this order: game code starts timers (AddFadeTimer, AddFadeTimerAt) and
// cancels them before reusing an object (CancelTimers); frame loop step 8 runs UpdateTimers; a
// match end and process exit drop every timer with ClearTimers.
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>

#include "mapdata/GameObject.h"

// A timer that limits one object's life in frames.
class Lifetimer {
  public:
    virtual ~Lifetimer() = default;
    // Advances by one tick; true when the timer has run out.
    virtual bool Update() = 0;
    // Ticks left.
    virtual int32_t Remaining() const = 0;
    // A constant that identifies the class.
    virtual int32_t Kind() const = 0;
    // The object whose life the timer limits.
    virtual const ObjectReference& Target() const = 0;
};

// A lifetime timer that also fades its object's look out: over the last 120 ticks, or over its
// whole life when it is shorter, alpha falls linearly to 0 on the tick it expires.
class Fadetimer : public Lifetimer {
  public:
    static constexpr int32_t kKind = 3;
    // Ticks over which the look fades out, at most.
    static constexpr int32_t kFadeTicks = 120;

    Fadetimer(const ObjectReference& object, int32_t ticks)
        : target(object), total(ticks), remaining(ticks) {}

    // Counts one tick down and sets the look's alpha once inside the fade span. The target
    // must still be in the world; the timer list checks that before calling.
    bool Update() override;
    int32_t Remaining() const override { return remaining; }
    int32_t Kind() const override { return kKind; }
    const ObjectReference& Target() const override { return target; }

    ObjectReference target;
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
};

extern TimerList timerList;

// Starts a fade timer of `ticks` ticks on `object`, found by identity in the world's live-object
// list; no timer when the object is not listed there.
void AddFadeTimer(int32_t ticks, GameObject* object);
// Starts a fade timer on the object a live-object reference (as spawning returns it) names.
void AddFadeTimerAt(int32_t ticks, const ObjectReference& reference);
// Deletes every timer of `object`; its object stays in the world as it is. Other timers keep
// their order and counts.
void CancelTimers(const GameObject* object);
// Frame loop step 8: advances every timer in order; expired ones queue their objects for
// removal, in timer order, and are deleted. A timer whose object has already been queued by
// another timer is deleted without touching or queuing the object again.
void UpdateTimers();
// Deletes every timer without queuing any removal.
void ClearTimers();
