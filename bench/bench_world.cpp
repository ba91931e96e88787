// The per-frame cost of the command queue and the lifetime timers at their busiest: a frame's
// 64 commands through ProcessMessages, and 200 running fade timers through UpdateTimers.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "mapdata/GraphicsHalf.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"

namespace {

// 64 commands of eight players in a frame's posting order: fire first, then moves, pick-ups,
// jumps and the looks.
void ProcessMessages64(benchmark::State& state) {
    ResetGlobals();
    worldData.agentCount = 8;
    int applied = 0;
    messageHandler.commandTable = [&applied](const Message& message) {
        applied += message.code;
        return true;
    };
    const int codes[8] = {5, 1, 4, 5, 7, 10, 12, 2};
    for (auto _ : state) {
        for (int player = 0; player < 8; ++player) {
            for (int code : codes) {
                Message message;
                message.player = static_cast<uint8_t>(player);
                message.code = code;
                message.a = code == 5 ? 1 : 0;
                messageHandler.Post(message);
            }
        }
        benchmark::DoNotOptimize(messageHandler.ProcessMessages(worldData.agentCount));
    }
    benchmark::DoNotOptimize(applied);
    worldData.agentCount = 0;
    ResetGlobals();
}
BENCHMARK(ProcessMessages64);

// 200 timers on objects with looks; `fading` keeps them inside their last 120 ticks, where each
// update also writes an alpha.
void UpdateTimers200(benchmark::State& state) {
    const bool fading = state.range(0) != 0;
    ResetGlobals();
    for (int i = 0; i < 200; ++i) {
        auto* object = new GameObject();
        object->graphics = GfxAddObject(L"look");
        object->flags = GameObject::kGraphics;
        worldData.objects.push_back(object);
        AddFadeTimerAt(fading ? 119 : 1 << 30,
                       ObjectReference(worldData.objects, std::prev(worldData.objects.end())));
    }
    int frames = 0;
    for (auto _ : state) {
        UpdateTimers();
        if (fading && ++frames == 100) {
            // Wind the fades back before they expire, so every run measures 200 timers.
            for (auto& timer : timerList.timers) {
                static_cast<Fadetimer&>(*timer).remaining = 119;
            }
            frames = 0;
        }
    }
    state.counters["timers"] = static_cast<double>(timerList.timers.size());
    ClearTimers();
    worldData.DeleteObjects();
    ResetGlobals();
}
BENCHMARK(UpdateTimers200)->Arg(0)->Arg(1);

}  // namespace
