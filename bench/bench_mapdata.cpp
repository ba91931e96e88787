// Load time of each shipped stage through the real loader on the null graphics device, run from
// the staged data directory (TAMO_DATA_DIR, or the working directory when it holds Assets/).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/WorldData.h"
#include "physics/CollisionTreeCache.h"
#include "physics/PhysicsEngine.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/window/headless_window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace {

void EnterDataDirectory() {
    if (const char* data = std::getenv("TAMO_DATA_DIR")) {
        std::filesystem::current_path(data);
    }
}

// The stage's text without its platforming elements, so that no height field is built.
std::string WithoutSurfaces(const std::string& text) {
    std::string out = text;
    for (size_t at; (at = out.find("<platforming>")) != std::string::npos;) {
        const size_t end = out.find("</platforming>", at);
        out.erase(at, end + std::string("</platforming>").size() - at);
    }
    return out;
}

void LoadStage(benchmark::State& state, const char* stage, bool surfaces) {
    EnterDataDirectory();
    ResetGlobals();
    platform::Framework().Reset();
    const std::filesystem::path data = std::filesystem::current_path();
    // One scratch folder per process, so that runs side by side never remove each other's.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("tamo-bench-mapdata-" + std::to_string(getpid()));
    if (!surfaces) {
        // A copy of the stage in a scratch working directory; media still come from the data.
        std::ifstream in(data / "Assets" / "Map Data" / stage);
        std::stringstream text;
        text << in.rdbuf();
        std::filesystem::create_directories(scratch / "Assets" / "Map Data");
        std::ofstream(scratch / "Assets" / "Map Data" / stage) << WithoutSurfaces(text.str());
        // Collision trees and their binary copies are read relative to the working directory:
        // link them in.
        for (const auto& entry : std::filesystem::directory_iterator(data / "Assets")) {
            const std::filesystem::path link = scratch / "Assets" / entry.path().filename();
            const std::filesystem::path extension = entry.path().extension();
            if ((extension == ".tree" || extension == ".treebin") &&
                !std::filesystem::exists(link)) {
                std::filesystem::create_symlink(entry.path(), link);
            }
        }
        std::filesystem::current_path(scratch);
        platform::Framework().SetSearchRoot(data);
    }
    platform::HeadlessWindow window;
    UseNullGraphicsBackend(true);
    if (graphicsManager.InitializeDevice(true, &window) != 0) {
        state.SkipWithError("null graphics device not created (no Graphics/tamoTestFx.fx?)");
        return;
    }
    for (auto _ : state) {
        GameParser parser;
        ObjectManager::initializeRoutine(parser, stage, objectManager, worldData, true);
        state.PauseTiming();
        for (GameObject* object : worldData.objects) {
            delete object;
        }
        worldData.objects.clear();
        physicsEngine.ClearBodies();
        objectManager.destroy();
        graphicsManager.EmptyObjects();
        GraphicsManagerProbe(graphicsManager).meshes.clear();
        GraphicsManagerProbe(graphicsManager).textures.clear();
        collisionTreeCache.Empty();  // every load reads its trees again
        state.ResumeTiming();
    }
    graphicsManager.destroy();
    ResetGlobals();
    std::filesystem::current_path(data);
    if (!surfaces) {
        std::filesystem::remove_all(scratch);
    }
}

BENCHMARK_CAPTURE(LoadStage, menu_world, "menu_world.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, menu_world_without_surfaces, "menu_world.xml", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, test_world, "test_world.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, test_world_without_surfaces, "test_world.xml", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, ring_world, "ring_world.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, ring_world_without_surfaces, "ring_world.xml", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, lava_world, "lava_world.xml", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(LoadStage, lava_world_without_surfaces, "lava_world.xml", false)
    ->Unit(benchmark::kMillisecond);

}  // namespace
