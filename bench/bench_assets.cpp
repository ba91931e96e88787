// Load times of the texture and mesh files: the preload set and a 10,000-face mesh. Run from the
// staged data directory (tools/bench does), or with TAMO_DATA_DIR pointing at it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/gfx/dds_reader.h"
#include "platform/gfx/x_mesh_loader.h"

namespace {

std::string DataPath(const std::string& name) {
    const char* dir = std::getenv("TAMO_DATA_DIR");
    return (dir ? std::string(dir) + "/" : std::string()) + name;
}

void BM_PreloadSet(benchmark::State& state) {
    for (auto _ : state) {
        for (const char* texture : {"Assets/Reticle.dds", "Assets/CoordinateSphere.dds",
                                    "Assets/EnvCubemap.dds", "Assets/whiteParticle.dds"}) {
            benchmark::DoNotOptimize(platform::gfx::LoadDdsFile(DataPath(texture)));
        }
        for (const char* mesh : {"Assets/ball.x", "Assets/cube.x"}) {
            benchmark::DoNotOptimize(platform::gfx::LoadXMeshFile(DataPath(mesh)));
        }
    }
}
BENCHMARK(BM_PreloadSet)->Unit(benchmark::kMillisecond);

void BM_Mesh10kFaces(benchmark::State& state) {
    const std::string path = TAMO_BENCH_MESH;
    state.counters["faces"] = static_cast<double>(platform::gfx::LoadXMeshFile(path).faces.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::gfx::LoadXMeshFile(path));
    }
}
BENCHMARK(BM_Mesh10kFaces)->Unit(benchmark::kMillisecond);

void BM_LargestPlanetoid(benchmark::State& state) {
    const std::string path = DataPath("Assets/planet_crater1.x");
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::gfx::LoadXMeshFile(path));
    }
}
BENCHMARK(BM_LargestPlanetoid)->Unit(benchmark::kMillisecond);

}  // namespace
