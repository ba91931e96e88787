// Particle effects as a match runs them: eight agents' worth of link streams (five links of 15
// particles each), a volley of projectile trails, and hit bursts, updated as the world step
// does (every effect in list order, finished ones removed) on the shipped test stage's "Ball".
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <list>
#include <memory>
#include <vector>

#include "agents/Emitter.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "game/Game.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "tests/support/NullWorld.h"

namespace {

constexpr int kAgents = 8;
constexpr int kLinksPerAgent = 5;

// The world the effects live in: the null device, the preloaded particle texture and the
// stage's definitions, set up once for every benchmark of the program.
void EnsureWorld() {
    static bool ready = false;
    if (ready) {
        return;
    }
    ready = true;
    std::filesystem::current_path(TAMO_BENCH_STAGED_DATA);
    static platform::HeadlessWindow window;
    if (!StartNullWorld(window)) {
        std::abort();
    }
    GameParser parser;
    ObjectManager::initializeRoutine(parser, "test_world.xml", objectManager, worldData, false);
    GameSrand(1);
}

void ClearWorld() {
    ClearTimers();
    objectManager.FlushPendingRemovals();
    worldData.effects.clear();
    worldData.DeleteObjects();
    pendingRemovals.entries.clear();
}

void UpdateEffects() {
    UpdateTimers();
    objectManager.FlushPendingRemovals();
    for (auto& effect : worldData.effects) {
        effect->Update();
    }
    worldData.effects.remove_if([](const EffectEntry& e) { return e->finished; });
}

// Points the links and trails follow, standing in for part and projectile bodies.
struct Points {
    std::vector<Vector3D> parts;
    std::vector<Vector3D> torsos;
    std::vector<float> strengths;
    std::list<Vector3D> shots;
};

void AddLinks(Points& points) {
    points.parts.resize(kAgents * kLinksPerAgent);
    points.torsos.resize(kAgents);
    points.strengths.assign(kAgents * kLinksPerAgent, 450.0f);
    for (int a = 0; a < kAgents; ++a) {
        points.torsos[static_cast<size_t>(a)] = Vector3D(10.0f * a, 0, 0);
        for (int l = 0; l < kLinksPerAgent; ++l) {
            const size_t i = static_cast<size_t>(a * kLinksPerAgent + l);
            points.parts[i] = Vector3D(10.0f * a + 1.6f, 1.0f - 0.5f * l, 0.2f);
            EffectHandle link = AddEffect(
                Emitter::CreateStream(60, 15, LinkMotion, L"PointParticle", &points.parts[i],
                                      &points.torsos[static_cast<size_t>(a)]));
            (*link)->strengthSource = &points.strengths[i];
        }
    }
}

// Eight agents' links once every link has all 15 particles: the steady cost of a match frame.
void BM_LinksSteady(benchmark::State& state) {
    EnsureWorld();
    Points points;
    AddLinks(points);
    for (int frame = 0; frame < 60; ++frame) {
        UpdateEffects();
    }
    for (auto _ : state) {
        UpdateEffects();
    }
    state.counters["particles"] = static_cast<double>(worldData.objects.size());
    ClearWorld();
}
BENCHMARK(BM_LinksSteady)->Unit(benchmark::kMicrosecond);

// The links plus a volley of trails (one new projectile a frame, each trail removed with its
// projectile after 100 frames) and a hit burst every other frame.
void BM_LinksTrailsAndBursts(benchmark::State& state) {
    EnsureWorld();
    Points points;
    AddLinks(points);
    std::list<EffectHandle> trails;
    int frame = 0;
    for (auto _ : state) {
        points.shots.emplace_back(0.0f, 2.0f, static_cast<float>(frame % 50));
        trails.push_back(AddEffect(Emitter::CreateStream(5, 5, TrailMotion, L"PointParticle",
                                                         &points.shots.back(), nullptr)));
        if (trails.size() > 100) {
            trails.front().Erase();
            trails.pop_front();
            points.shots.pop_front();
        }
        if (frame % 2 == 0) {
            AddEffect(Emitter::CreateBurst(1, 3, 5.0f, 6.2831855f, 3.1415927f, L"PointParticle",
                                           Vector3D(1, 2, 3), Vector3D(0, 1, 0),
                                           Vector3D(0.9f, 0.2f, 0)));
        }
        UpdateEffects();
        ++frame;
    }
    state.counters["objects"] = static_cast<double>(worldData.objects.size());
    trails.clear();
    ClearWorld();
}
BENCHMARK(BM_LinksTrailsAndBursts)->Unit(benchmark::kMicrosecond);

}  // namespace
