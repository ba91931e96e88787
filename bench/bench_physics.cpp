// The physics step with a match's mix of bodies, the height fields of the shipped planetoids,
// and a bounded soak of every shipped stage.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/GameException.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/WorldData.h"
#include "physics/CollisionTree.h"
#include "physics/HeightField.h"
#include "physics/PhysicsEngine.h"
#include "platform/gfx/x_mesh_loader.h"
#include "platform/window/headless_window.h"

namespace {

// The position in this list is the index used by LoadedPlanetoid and the height field benchmark,
// whose range 0 to 4 has to follow the list's length. The first two also serve as the planetoids
// of BuildMatch.
const char* const kPlanetoids[] = {"planet_egg.x", "planet_crater1.x", "planet_crater2.x",
                                   "planet_rock.x", "planet_lava.x"};

std::string DataPath(const std::string& relative) {
    return std::string(TAMO_BENCH_STAGED_DATA) + "/" + relative;
}

// What is kept for each planetoid: the mesh as input for timing height fields, and a finished
// field and tree for the bodies of BuildMatch. The tree's unique_ptr means a Planetoid can be
// moved but not copied.
struct Planetoid {
    platform::gfx::MeshData mesh;
    HeightField field;
    std::unique_ptr<CollisionTreeNode> tree;
};

// Loads all the planetoids on the first call, whichever index is asked for. The vector never
// changes afterwards, so references to its elements, and pointers to their height fields, stay
// valid until the program ends. The callers ask before their timed loops, which keeps loading out
// of the figures.
const Planetoid& LoadedPlanetoid(int index) {
    static std::vector<Planetoid> planetoids = [] {
        std::vector<Planetoid> all;
        for (const char* name : kPlanetoids) {
            Planetoid p;
            p.mesh = platform::gfx::LoadXMeshFile(DataPath(std::string("Assets/") + name));
            p.field = BuildHeightField(p.mesh, 60.0f, 16.0f);
            // The tree the build compiled for this mesh, as the shipped stages load it.
            std::string tree = std::string("Assets/") + name;
            // Replaces the two characters ".x", so "Assets/planet_egg.x" becomes
            // "Assets/planet_egg.tree".
            tree.replace(tree.size() - 2, 2, ".tree");
            p.tree = LoadCollisionTree(DataPath(tree));
            all.push_back(std::move(p));
        }
        return all;
    }();
    return planetoids[static_cast<size_t>(index)];
}

// A match's mix: two planetoids with trees and height fields, then in turn body parts on
// springs, projectiles, inert particles and loose rolling objects.
void BuildMatch(PhysicsEngine& engine, int count) {
    // A fixed seed places the bodies the same way in every run, so that figures can be compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int p = 0; p < 2; ++p) {
        const Planetoid& source = LoadedPlanetoid(p);
        BodyHandle body = engine.AddBody();
        body->state.position = Vector3D(70.0f * static_cast<float>(p), 0, 0);
        body->state.mass = 256000;
        engine.SetGravity(body, PGravNode());
        CollisionNode collision(BoundingSphere(Vector3D(), 1.6f), 16.0f, nullptr);
        // Each body gets a tree of its own, while the cached planetoid keeps the original for the
        // next engine.
        collision.tree = CopyCollisionTree(source.tree.get());
        engine.SetCollision(body, collision);
        engine.SetFriction(body, FrictionNode{nullptr, false, 0.4f});
        PlatformingNode landmark(PlatformingNode::kLandmark);
        landmark.boundingSphere = BoundingSphere(Vector3D(), 26.0f);
        // Unlike the tree, the height field is shared and not copied. That works because the
        // cached planetoids outlive every engine built here; the cast is needed as they are handed
        // out as const.
        landmark.heightField = const_cast<HeightField*>(&source.field);
        engine.SetPlatforming(body, landmark, true);
    }
    // The count includes the two planetoids. With 50, i runs from 2 to 49, which gives twelve
    // bodies of each kind.
    for (int i = 2; i < count; ++i) {
        BodyHandle body = engine.AddBody();
        Vector3D around(unit(random), unit(random), unit(random));
        // Puts the body 24 units from a planetoid's centre, within the landmark's radius of 26.
        // Odd i goes to the planetoid at x = 70, and as the kind also follows from i, springs and
        // particles surround the first planetoid, projectiles and rollers the second.
        body->state.position = normalized(around) * 24.0f + Vector3D(i % 2 ? 70.0f : 0.0f, 0, 0);
        switch (i % 4) {
            case 0: {  // a body part held on a spring
                body->state.mass = 2;
                SHONode spring;
                spring.K = 40;
                spring.damping = 6;
                // The anchor lies half a unit away from the body, so the spring is already pulling
                // at the first step.
                spring.anchorPt = body->state.position + Vector3D(0, 0.5f, 0);
                engine.SetOscillator(body, spring);
                engine.SetCollision(body,
                                    CollisionNode(BoundingSphere(Vector3D(), 0.6f), 1, nullptr));
                break;
            }
            case 1:  // a projectile
                body->state.mass = 0.1f;
                body->state.velocity = Vector3D(unit(random), unit(random), unit(random)) * 80.0f;
                engine.SetCollision(body,
                                    CollisionNode(BoundingSphere(Vector3D(), 0.2f), 1, nullptr));
                break;
            case 2:  // an inert particle
                body->state.mass = 0.01f;
                // Given no collision, gravity or platforming node, so it is the cheapest kind in
                // the mix.
                body->inert = true;
                body->state.velocity = Vector3D(unit(random), unit(random), unit(random)) * 10.0f;
                break;
            default:  // a loose object rolling on the planetoids
                body->state.mass = 2;
                engine.SetGravity(body, PGravNode());
                engine.SetCollision(body,
                                    CollisionNode(BoundingSphere(Vector3D(), 0.5f), 1, nullptr));
                engine.SetFriction(body, FrictionNode{nullptr, false, 0.4f});
                // Rollers are the only small bodies with gravity, collision, friction and
                // platforming together, which lets them land on the planetoids.
                engine.SetPlatforming(body, PlatformingNode(PlatformingNode::kRoller));
                break;
        }
    }
}

void BM_Step(benchmark::State& state) {
    // The engine works on these lists, so they are declared first and outlive it. Using its own
    // lists keeps this benchmark apart from the global physics world that the soak uses.
    PhysicsObjectLists lists;
    PhysicsEngine engine(lists);
    BuildMatch(engine, static_cast<int>(state.range(0)));
    // Let the world settle into its usual state first.
    for (int i = 0; i < 120; ++i) {
        engine.Step(60.0f);
    }
    for (auto _ : state) {
        engine.Step(60.0f);
    }
    // Gives the library the body count as N, from which Complexity() fits how the step's cost
    // grows.
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Step)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond)->Complexity();

void BM_HeightField(benchmark::State& state) {
    const Planetoid& source = LoadedPlanetoid(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Builds the field anew from the cached mesh with the same arguments as LoadedPlanetoid,
        // so the work timed is the work done at loading.
        benchmark::DoNotOptimize(BuildHeightField(source.mesh, 60.0f, 16.0f));
    }
    state.SetLabel(kPlanetoids[state.range(0)]);
}
BENCHMARK(BM_HeightField)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

bool Finite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// 100,000 steps of a shipped stage loaded through the real loader, with extra loose objects
// dropped around each planetoid; fails when any position or velocity stops being finite.
void BM_StageSoak(benchmark::State& state, const char* stage) {
    // The loader opens the stage and its media by relative paths, so the working directory has to
    // be the staged data.
    if (chdir(TAMO_BENCH_STAGED_DATA) != 0) {
        state.SkipWithError("no staged data directory");
        return;
    }
    platform::HeadlessWindow window;
    UseNullGraphicsBackend(true);
    if (graphicsManager.InitializeDevice(true, &window) != 0) {
        state.SkipWithError("no null graphics device");
        return;
    }
    // Holds the first failure, from loading or from the soak. It is reported only at the very end,
    // so that the clean-up below runs in either case and the next stage starts from an empty
    // world.
    std::string error;
    try {
        GameParser parser;
        ObjectManager::initializeRoutine(parser, stage, objectManager, worldData, true);
    } catch (const GameException& e) {
        error = e.message;
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        // A copy of the list, so that adding bodies in the loop can't disturb the walk over the
        // landmarks.
        std::vector<BodyHandle> landmarks(physicsObjectLists.landmarks.begin(),
                                          physicsObjectLists.landmarks.end());
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        for (BodyHandle landmark : landmarks) {
            for (int i = 0; i < 6; ++i) {
                BodyHandle ball = physicsEngine.AddBody();
                Vector3D dir = normalized(Vector3D(unit(random), unit(random), unit(random)));
                // Starts each ball 4 units outside the landmark's sphere, in a random direction:
                // with a radius of 26 it would be 30 from the centre.
                ball->state.position = landmark->state.position +
                                       dir * (landmark->platforming->boundingSphere.radius + 4);
                ball->state.velocity = Vector3D(unit(random), unit(random), unit(random)) * 5.0f;
                ball->state.mass = 2;
                physicsEngine.SetGravity(ball, PGravNode());
                physicsEngine.SetCollision(
                    ball, CollisionNode(BoundingSphere(Vector3D(), 0.5f), 1, nullptr));
                physicsEngine.SetFriction(ball, FrictionNode{nullptr, false, 0.4f});
                physicsEngine.SetPlatforming(ball, PlatformingNode(PlatformingNode::kRoller));
            }
        }
        for (auto _ : state) {
            // The whole soak is one benchmark iteration, and the error test ends it early once a
            // check has failed.
            for (int step = 0; step < 100000 && error.empty(); ++step) {
                physicsEngine.Step(60.0f);
                // Checks after steps 999, 1999 and so on up to 99999, so the final state is
                // covered while the scan stays cheap. The step in the message is where the failure
                // was noticed; it may have begun up to 999 steps earlier.
                if (step % 1000 == 999) {
                    for (const PHYObject& body : physicsObjectLists.bodies) {
                        if (!Finite(body.state.position) || !Finite(body.state.velocity)) {
                            error = "a body's state stopped being finite at step " +
                                    std::to_string(step);
                            break;
                        }
                    }
                }
            }
        }
        int resting = 0;
        for (const PHYObject& body : physicsObjectLists.bodies) {
            // Counts rollers on the ground at the end, the stage's own as well as the dropped
            // balls. Bodies may have no platforming node, so that is tested first.
            resting += body.platforming && body.platforming->kind == PlatformingNode::kRoller &&
                               body.platforming->onGround
                           ? 1
                           : 0;
        }
        state.counters["bodies"] = static_cast<double>(physicsObjectLists.bodies.size());
        state.counters["grounded_rollers"] = resting;
    }
    // The list holds plain pointers, so clearing it alone would leak the objects.
    for (GameObject* object : worldData.objects) {
        delete object;
    }
    worldData.objects.clear();
    worldData.respawnPoints.clear();
    worldData.weaponSpawns.clear();
    physicsEngine.ClearBodies();
    objectManager.destroy();
    // Destroyed before the function returns, because the device was given a pointer to the local
    // window.
    graphicsManager.destroy();
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
    }
}
// One iteration is already the full 100,000 steps; without the fixed count the library would
// choose how often to repeat it, and each repeat would carry on from the same world.
BENCHMARK_CAPTURE(BM_StageSoak, test_world, "test_world.xml")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StageSoak, ring_world, "ring_world.xml")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_StageSoak, lava_world, "lava_world.xml")
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
