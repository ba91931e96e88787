// Load times of the texture and mesh files: the preload set, a 10,000-face mesh and each mesh a
// stage loads. Run from the staged data directory (tools/bench does), or with TAMO_DATA_DIR
// pointing at it.
#include <benchmark/benchmark.h>

#include <assimp/scene.h>

#include <assimp/Importer.hpp>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Each mesh a playable stage loads: the planetoids, the capsule and the platform.
void BM_ShippedMesh(benchmark::State& state, const char* name) {
    const std::string path = DataPath(std::string("Assets/") + name);
    state.counters["faces"] = static_cast<double>(platform::gfx::LoadXMeshFile(path).faces.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::gfx::LoadXMeshFile(path));
    }
}
BENCHMARK_CAPTURE(BM_ShippedMesh, planet_crater1, "planet_crater1.x")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, planet_crater2, "planet_crater2.x")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, planet_egg, "planet_egg.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, planet_rock, "planet_rock.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, planet_lava, "planet_lava.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, capsule, "capsule.x")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ShippedMesh, platform, "platform.x")->Unit(benchmark::kMillisecond);

// The importer's own parse of the largest planetoid, without any post-processing: the part of
// a mesh load that the loader cannot shorten, to compare the whole load against.
void BM_ImporterParseOnlyLargestPlanetoid(benchmark::State& state) {
    std::ifstream in(DataPath("Assets/planet_crater1.x"), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    for (auto _ : state) {
        Assimp::Importer importer;
        if (importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, "x") == nullptr) {
            state.SkipWithError(importer.GetErrorString());
            return;
        }
    }
}
BENCHMARK(BM_ImporterParseOnlyLargestPlanetoid)->Unit(benchmark::kMillisecond);

}  // namespace
