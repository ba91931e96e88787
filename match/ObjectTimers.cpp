/*
 * Ties the generic timers to world objects: each timer's target holds a reference to its object,
 * through which it sets the alpha and finally queues the removal. Nothing is deleted here.
 */
#include "match/ObjectTimers.h"

#include <list>
#include <memory>

#include "mapdata/PendingRemovals.h"
#include "match/WorldData.h"

void ObjectTimerTarget::SetFade(float alpha) {
    GameObject& object = *reference;
    if (object.HasGraphics()) {
        object.graphics->second.alpha = alpha;
    }
}

void ObjectTimerTarget::Expire() {
    pendingRemovals.Queue(reference);
}

void AddFadeTimer(int32_t ticks, GameObject* object) {
    if (object == nullptr) {
        return;
    }
    std::list<GameObject*>& objects = worldData.objects;
    // The walk is needed because the reference is built from a position in the list, which the
    // bare pointer does not give.
    for (auto element = objects.begin(); element != objects.end(); ++element) {
        if (*element == object) {
            AddTimer(ticks, std::make_unique<ObjectTimerTarget>(ObjectReference(objects, element)));
            return;
        }
    }
}

void AddFadeTimerAt(int32_t ticks, const ObjectReference& reference) {
    if (reference.list == nullptr) {
        return;
    }
    AddTimer(ticks, std::make_unique<ObjectTimerTarget>(reference));
}

void CancelTimers(const GameObject* object) {
    if (object == nullptr) {
        return;
    }
    CancelTimersOf(object->Serial());
}

const ObjectReference& TimedObject(const Lifetimer& timer) {
    // The cast is unchecked, so it holds only while the timer's target is an ObjectTimerTarget.
    return static_cast<const ObjectTimerTarget&>(timer.Target()).reference;
}
