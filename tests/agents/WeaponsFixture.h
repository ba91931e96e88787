#pragma once
// A world with the shipped test stage's definitions (no starting objects, so nothing pulls),
// on the null graphics device with the shared textures preloaded and the null audio system
// started; every test begins from the constructed globals and a fixed random seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "agents/Emitter.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/support/NullWorld.h"

class WeaponsFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kSeed = 12345;

    void SetUp() override {
        ResetGlobals();
        previous_ = std::filesystem::current_path();
        // The device, the stage and the sounds are read from the staged data, read only.
        std::filesystem::current_path(TAMO_STAGED_DATA);
        ASSERT_TRUE(StartNullWorld(window_));
        GameParser parser;
        ObjectManager::initializeRoutine(parser, "test_world.xml", objectManager, worldData, false);
        GameSrand(kSeed);
    }

    void TearDown() override {
        ClearTimers();
        worldData.effects.clear();
        worldData.DeleteAgents();
        worldData.DeleteObjects();
        pendingRemovals.entries.clear();
        soundManager.Shutdown();
        ResetGlobals();
        std::filesystem::current_path(previous_);
    }

    // A live instance of the definition, at a place, with its user data set as the game sets
    // it for parts and projectiles.
    static GameObject* Spawn(const std::string& name, const Vector3D& at) {
        const ObjectReference reference = objectManager.SpawnObject(worldData, name);
        GameObject* object = &*reference;
        if (object->physics.IsSet()) {
            object->physics->state.position = at;
            object->physics->userData = object;
        }
        return object;
    }

    // One frame of what the frame loop does for timers and effects: timers, the removal flush,
    // the effects' updates and the removal of finished ones.
    static void RunEffectsFrame() {
        UpdateTimers();
        objectManager.FlushPendingRemovals();
        for (auto& effect : worldData.effects) {
            effect->Update();
        }
        worldData.effects.remove_if([](const EffectEntry& e) { return e->finished; });
    }

    static int CountObjects(const std::string& name) {
        int n = 0;
        for (const GameObject* object : worldData.objects) {
            n += object->name == name ? 1 : 0;
        }
        return n;
    }

    static int ShotSoundsPlayed() {
        const auto& counts = soundManager.PlayCounts();
        return counts[kSoundLowPowerShot] + counts[kSoundMediumPowerShot] +
               counts[kSoundHighPowerShot];
    }

    platform::HeadlessWindow window_;
    std::filesystem::path previous_;
};
