// Collision trees: compiling the largest planetoid mesh, reading its tree file, and the sweeps
// the collision detector runs against it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeBuilder.h"
#include "platform/gfx/x_mesh_loader.h"

namespace {

// The planetoid with the most faces among the shipped meshes.
const std::string kLargestMesh = std::string(TAMO_BENCH_STAGED_DATA) + "/Assets/planet_crater1.x";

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

void BM_ReadLargestTreeFile(benchmark::State& state) {
    std::ostringstream out;
    WriteCollisionTree(out, *LargestTree());
    const std::string text = out.str();
    for (auto _ : state) {
        std::istringstream in(text);
        auto tree = ReadCollisionTree(in);
        benchmark::DoNotOptimize(tree.get());
    }
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadLargestTreeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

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
