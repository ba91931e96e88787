#include "core/Timers.h"

#include <vector>

#include "core/Globals.h"

// The global instance (core/Globals.h).
TimerList timerList TAMO_GLOBAL(kTimerList);

namespace {
const GlobalReset timerListReset(ResetStep::kTimerList, [] { timerList = TimerList(); });
}  // namespace

namespace {

// Deletes one timer and forgets its target once no timer points there any more.
void Erase(std::list<std::unique_ptr<Lifetimer>>::iterator timer) {
    const uint64_t serial = (*timer)->Target().Serial();
    const auto state = timerList.targets.find(serial);
    if (state != timerList.targets.end() && --state->second.timers <= 0) {
        if (state->second.queued) {
            --timerList.queuedTargets;
        }
        timerList.targets.erase(state);
    }
    timerList.timers.erase(timer);
}

// Whether another timer has already queued this timer's object: then the object has left, or
// is about to leave, the world and must not be touched.
bool TargetQueued(const Lifetimer& timer) {
    const auto state = timerList.targets.find(timer.Target().Serial());
    return state != timerList.targets.end() && state->second.queued;
}

}  // namespace

bool Fadetimer::Update() {
    remaining -= 1;
    if (remaining < kFadeTicks) {
        const int32_t span = total < kFadeTicks ? total : kFadeTicks;
        // A timer started with no ticks expires at once, fully faded, without a 0 span.
        target->SetFade(span > 0 ? static_cast<float>(remaining) / static_cast<float>(span) : 0.0f);
    }
    return remaining <= 0;
}

void AddTimer(int32_t ticks, std::unique_ptr<TimerTarget> target) {
    timerList.targets[target->Serial()].timers += 1;
    timerList.timers.push_back(std::make_unique<Fadetimer>(std::move(target), ticks));
}

void CancelTimersOf(uint64_t serial) {
    // By serial, so a timer whose target has gone is compared without touching it.
    for (auto timer = timerList.timers.begin(); timer != timerList.timers.end();) {
        const auto next = std::next(timer);
        if ((*timer)->Target().Serial() == serial) {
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
        if (timerList.queuedTargets > 0 && TargetQueued(lifetimer)) {
            expired.push_back(timer);
            continue;
        }
        if (lifetimer.Update()) {
            lifetimer.ExpireTarget();
            TimerList::TargetState& state = timerList.targets[lifetimer.Target().Serial()];
            if (!state.queued) {
                state.queued = true;
                ++timerList.queuedTargets;
            }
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
    timerList.queuedTargets = 0;
}
