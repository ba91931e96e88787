#pragma once
// Agents on the shipped test stage: its definitions and respawn points (no starting objects
// unless a test loads them, so nothing pulls), the null graphics device with the shared
// textures, the null audio system and the game's command table; every test starts from the
// constructed globals and a fixed seed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "agents/Agent.h"
#include "agents/Emitter.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/MatchControl.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/support/NullWorld.h"

class AgentFixture : public ::testing::Test {
  protected:
    static constexpr uint32_t kSeed = 4242;

    void SetUp() override {
        ResetGlobals();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TAMO_STAGED_DATA);
        ASSERT_TRUE(StartNullWorld(window_));
        InstallAgentCommandTable();
        // Bots here are brainless: the tests steer them by hand.
        savedBrainHooks_ = botBrainHooks;
        botBrainHooks = BotBrainHooks();
        GameSrand(kSeed);
    }

    void TearDown() override {
        EndMatch();
        botBrainHooks = savedBrainHooks_;
        pendingRemovals.entries.clear();
        soundManager.Shutdown();
        ResetGlobals();
        std::filesystem::current_path(previous_);
    }

    // Loads the stage's definitions and points; with starting objects when asked.
    static void LoadStage(const std::string& stage = "test_world.xml",
                          bool withStartingObjects = false) {
        GameParser parser;
        ObjectManager::initializeRoutine(parser, stage, objectManager, worldData,
                                         withStartingObjects);
    }

    // A seated agent with a full deathmatch body at its respawn point.
    static Agent& SeatAgent(int32_t team = -1) {
        Agent* agent = worldData.AddAgent();
        agent->team = team;
        agent->Respawn();
        return *agent;
    }

    // Runs the agent's updates until a down agent has respawned; the number of updates.
    static int WaitOutRespawn(Agent& agent) {
        int frames = 0;
        while (agent.Down() && frames < 10 * kRespawnDelay) {
            agent.Update();
            ++frames;
        }
        return frames;
    }

    static float& K(Agent& agent, int slot) { return agent.parts[slot]->physics->oscillator->K; }

    static int Plays(int sound) { return soundManager.PlayCounts()[static_cast<size_t>(sound)]; }

    platform::HeadlessWindow window_;
    std::filesystem::path previous_;
    BotBrainHooks savedBrainHooks_;
};
