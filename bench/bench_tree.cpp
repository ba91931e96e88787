// Collision trees: compiling a planetoid's collision mesh, reading each shipped tree file, and the
// sweeps the collision detector runs against the deepest tree.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeBuilder.h"
#include "platform/gfx/x_mesh_loader.h"

namespace {

const std::string kAssets = std::string(TAMO_BENCH_STAGED_DATA) + "/Assets/";
const char* const kTrees[] = {"planet_egg",  "planet_crater1", "planet_crater2",
                              "planet_rock", "planet_lava",    "platform"};
// The collision mesh whose tree is the deepest of the shipped ones.
const std::string kLargestMesh = kAssets + "planet_egg_collision.x";

const platform::gfx::MeshData& LargestMesh() {
    static const platform::gfx::MeshData mesh = platform::gfx::LoadXMeshFile(kLargestMesh);
    return mesh;
}

CollisionTreeNode* LargestTree() {
    static const auto tree = BuildCollisionTree(LargestMesh().positions, LargestMesh().faces);
    return tree.get();
}

MovingSphere Sphere(const Vector3D& center, const Vector3D& motion, float radius) {
    MovingSphere s;
    s.center = center;
    s.motion = motion;
    s.radius = radius;
    return s;
}

// Fighter-sized spheres on the planetoid at scale 20: `height` above the mean surface, moving
// `motion` per step along the surface normal (negative: towards the centre).
std::vector<MovingSphere> Spheres(float height, float motion, float sideways) {
    std::mt19937 random(1);
    std::normal_distribution<float> normal;
    std::vector<MovingSphere> spheres;
    for (int i = 0; i < 256; ++i) {
        const Vector3D dir = normalized(Vector3D(normal(random), normal(random), normal(random)));
        const Vector3D side = normalized(cross(dir, Vector3D(0.3f, 0.9f, 0.1f)));
        spheres.push_back(Sphere(dir * (20 + height), dir * motion + side * sideways, 1));
    }
    return spheres;
}

void BM_CompileLargestPlanetoid(benchmark::State& state) {
    const auto& mesh = LargestMesh();
    for (auto _ : state) {
        auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
        benchmark::DoNotOptimize(tree.get());
    }
    state.counters["faces"] = static_cast<double>(mesh.faces.size());
    state.counters["nodes"] = CountCollisionTreeNodes(LargestTree());
    state.counters["depth"] = CollisionTreeDepth(LargestTree());
}
BENCHMARK(BM_CompileLargestPlanetoid)->Unit(benchmark::kMillisecond)->Iterations(3);

// Reading one shipped tree file from the disk, as a stage load does.
void BM_ReadTreeFile(benchmark::State& state) {
    const std::string path = kAssets + kTrees[state.range(0)] + ".tree";
    for (auto _ : state) {
        auto tree = LoadCollisionTree(path);
        benchmark::DoNotOptimize(tree.get());
    }
    state.SetLabel(kTrees[state.range(0)]);
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    state.counters["bytes"] = static_cast<double>(file.tellg());
}
BENCHMARK(BM_ReadTreeFile)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One sweep per iteration, cycling through the sphere set.
void RunSweeps(benchmark::State& state, const std::vector<MovingSphere>& spheres) {
    CollisionTreeNode* tree = LargestTree();
    std::size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        hits += sweepSphere(tree, 20, spheres[i]).IsHit() ? 1 : 0;
        i = (i + 1) % spheres.size();
    }
    state.counters["hitRate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// A body resting on the ground: within a radius of the surface, barely moving.
void BM_SweepResting(benchmark::State& state) {
    static const auto spheres = Spheres(1.05f, -0.01f, 0.0f);
    RunSweeps(state, spheres);
}
BENCHMARK(BM_SweepResting);

// A falling body meeting the surface within the step.
void BM_SweepFalling(benchmark::State& state) {
    static const auto spheres = Spheres(3.0f, -4.0f, 0.0f);
    RunSweeps(state, spheres);
}
BENCHMARK(BM_SweepFalling);

// A body rolling along the ground.
void BM_SweepRolling(benchmark::State& state) {
    static const auto spheres = Spheres(1.2f, -0.02f, 0.3f);
    RunSweeps(state, spheres);
}
BENCHMARK(BM_SweepRolling);

// A projectile passing far from the planetoid.
void BM_SweepFarAway(benchmark::State& state) {
    static const auto spheres = Spheres(30.0f, 0.0f, 2.0f);
    RunSweeps(state, spheres);
}
BENCHMARK(BM_SweepFarAway);

}  // namespace
