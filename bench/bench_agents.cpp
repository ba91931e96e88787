// The agent update as the world step runs it: eight agents with full bodies (six parts on
// springs, five links each) on the shipped test stage, standing and walking.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "agents/Agent.h"
#include "core/Random.h"
#include "game/Game.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/support/NullWorld.h"

namespace {

constexpr int kAgents = 8;

// Sets up the process once; later calls return at once. The window is static so that it outlives
// this call, and the working directory stays changed for the whole run.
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
    GameSrand(1);
}

// Ends any earlier match and reloads the stage, so each run begins with eight newly added agents.
void SeatAgents() {
    EndMatch();
    GameParser parser;
    ObjectManager::initializeRoutine(parser, "test_world.xml", objectManager, worldData, false);
    worldData.matchState = MatchState::Deathmatch;
    for (int i = 0; i < kAgents; ++i) {
        worldData.AddAgent()->Respawn();
    }
}

// Setup stays outside the timed loop. One iteration updates all eight agents, so a reported 80
// microseconds would mean 10 per agent.
void BM_AgentUpdateEightFullBodies(benchmark::State& state) {
    EnsureWorld();
    SeatAgents();
    const bool walking = state.range(0) != 0;
    for (auto _ : state) {
        for (int i = 0; i < kAgents; ++i) {
            Agent& agent = *worldData.agents[i];
            if (walking) {
                // Set before every update, so walking does not depend on the input surviving the
                // previous one.
                agent.moveInput = Vector3D(1.0f, 1.0f, 0.0f);
            }
            agent.Update();
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(walking ? "walking" : "standing");
    EndMatch();
}
// Argument 0 measures standing, 1 walking.
BENCHMARK(BM_AgentUpdateEightFullBodies)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
