#pragma once
// Lifetime timers on the world's objects: a timed object fades its look out and, when its time
// is up, is queued for removal, so the frame loop's next flush takes it out of the world.
#include <cstdint>

#include "core/Timers.h"
#include "mapdata/GameObject.h"

// A world object as a timer's target.
class ObjectTimerTarget : public TimerTarget {
  public:
    explicit ObjectTimerTarget(const ObjectReference& object) : reference(object) {}
    uint64_t Serial() const override { return reference.serial; }
    // Sets the look's alpha; an object without a look has nothing to fade.
    void SetFade(float alpha) override;
    // Queues the object for removal.
    void Expire() override;

    ObjectReference reference;
};

// Starts a fade timer of `ticks` ticks on `object`, found by identity in the world's live-object
// list; no timer when the object is not listed there.
void AddFadeTimer(int32_t ticks, GameObject* object);
// Starts a fade timer on the object a live-object reference (as spawning returns it) names.
void AddFadeTimerAt(int32_t ticks, const ObjectReference& reference);
// Deletes every timer of `object`; its object stays in the world as it is. Other timers keep
// their order and counts.
void CancelTimers(const GameObject* object);
// The object a timer limits; every timer of the game is started on a world object here.
const ObjectReference& TimedObject(const Lifetimer& timer);
