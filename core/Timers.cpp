#include "core/Timers.h"

#include <vector>

#include "mapdata/PendingRemovals.h"
#include "match/WorldData.h"

namespace {

// Counts a new timer on its target and appends it to the list.
void Append(const ObjectReference& target, int32_t ticks) {
    timerList.targets[target.serial].timers += 1;
    timerList.timers.push_back(std::make_unique<Fadetimer>(target, ticks));
}

// Deletes one timer and forgets its target once no timer points there any more.
void Erase(std::list<std::unique_ptr<Lifetimer>>::iterator timer) {
    const uint64_t serial = (*timer)->Target().serial;
    const auto state = timerList.targets.find(serial);
    if (state != timerList.targets.end() && --state->second.timers <= 0) {
        timerList.targets.erase(state);
    }
    timerList.timers.erase(timer);
}

// Whether another timer has already queued this timer's object: then the object has left, or
// is about to leave, the world and must not be touched.
bool TargetQueued(const Lifetimer& timer) {
    const auto state = timerList.targets.find(timer.Target().serial);
    return state != timerList.targets.end() && state->second.queued;
}

}  // namespace

bool Fadetimer::Update() {
    remaining -= 1;
    if (remaining < kFadeTicks) {
        const int32_t span = total < kFadeTicks ? total : kFadeTicks;
        GameObject& object = *target;
        if (object.HasGraphics()) {
            // A timer started with no ticks expires at once, fully faded, without a 0 span.
            object.graphics->second.alpha =
                span > 0 ? static_cast<float>(remaining) / static_cast<float>(span) : 0.0f;
        }
    }
    return remaining <= 0;
}

void AddFadeTimer(int32_t ticks, GameObject* object) {
    if (object == nullptr) {
        return;
    }
    std::list<GameObject*>& objects = worldData.objects;
    for (auto element = objects.begin(); element != objects.end(); ++element) {
        if (*element == object) {
            Append(ObjectReference(objects, element), ticks);
            return;
        }
    }
}

void AddFadeTimerAt(int32_t ticks, const ObjectReference& reference) {
    if (reference.list == nullptr) {
        return;
    }
    Append(reference, ticks);
}

void CancelTimers(const GameObject* object) {
    if (object == nullptr) {
        return;
    }
    // By serial, so a timer whose object has gone is compared without touching it.
    const uint64_t serial = object->Serial();
    for (auto timer = timerList.timers.begin(); timer != timerList.timers.end();) {
        const auto next = std::next(timer);
        if ((*timer)->Target().serial == serial) {
            Erase(timer);
        }
        timer = next;
    }
}

void UpdateTimers() {
    if (timerList.timers.empty()) {
        return;
    }
    std::vector<std::list<std::unique_ptr<Lifetimer>>::iterator> expired;
    for (auto timer = timerList.timers.begin(); timer != timerList.timers.end(); ++timer) {
        Lifetimer& lifetimer = **timer;
        if (TargetQueued(lifetimer)) {
            expired.push_back(timer);
            continue;
        }
        if (lifetimer.Update()) {
            pendingRemovals.Queue(lifetimer.Target());
            timerList.targets[lifetimer.Target().serial].queued = true;
            expired.push_back(timer);
        }
    }
    for (const auto& timer : expired) {
        Erase(timer);
    }
}

void ClearTimers() {
    timerList.timers.clear();
    timerList.targets.clear();
}
