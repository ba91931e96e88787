#pragma once
// Bots on the shipped test stage with its planetoids: the agent fixture with the bot brains
// installed, every rule of ours off unless a test turns it on, and a frame step that runs the
// world the way the frame loop does.
#include <cmath>

#include "agents/BotBrain.h"
#include "core/MessageHandler.h"
#include "match/ObjectTimers.h"
#include "tests/agents/AgentFixture.h"

class BotFixture : public AgentFixture {
  public:
    // The test stage's planetoids: the egg at the origin, two cratered ones beside it.
    static inline const Vector3D kEggTop{0.0f, 24.0f, 0.0f};
    static inline const Vector3D kCrater1Top{44.0f, 25.4f, 0.0f};

    void SetUp() override {
        AgentFixture::SetUp();
        InstallBotBrains();
        botPlayRules = NoRules();
        strafeInterval = 60;
    }

    void TearDown() override {
        AgentFixture::TearDown();
        botBrainHooks = BotBrainHooks();
        botPlayRules = BotPlayRules();
        strafeInterval = 60;
        SetAutopilot(false);
    }

    static BotPlayRules NoRules() {
        BotPlayRules rules;
        rules.jumpCone = false;
        rules.clearShot = false;
        rules.leadTarget = false;
        rules.upgradeOnly = false;
        return rules;
    }

    // The stage with its planetoids.
    static void LoadPlanetoids() { LoadStage("test_world.xml", true); }

    // A seated agent (a bot when asked) with a full body, dropped at `at`.
    static Agent& Seat(bool bot, int32_t team, const Vector3D& at) {
        Agent* agent = worldData.AddAgent();
        agent->team = team;
        agent->SetBot(bot);
        agent->Respawn();
        agent->body->state.position = at;
        return *agent;
    }

    // One frame as the frame loop runs it from the message queue to the world step.
    static void Frame() {
        messageHandler.ProcessMessages(worldData.agentCount);
        objectManager.FlushPendingRemovals();
        physicsEngine.Step(60.0f);
        UpdateTimers();
        objectManager.FlushPendingRemovals();
        worldData.WorldStep();
    }

    // Frames until every agent stands on ground (at most `limit`); true when they all do.
    static bool Settle(int limit = 240) {
        for (int frame = 0; frame < limit; ++frame) {
            bool all = true;
            for (int i = 0; i < worldData.agentCount; ++i) {
                all = all && worldData.agents[i]->Walker().onGround;
            }
            if (all) {
                return true;
            }
            Frame();
        }
        return false;
    }

    static const PHYObject* Home(const Agent& agent) { return agent.Walker().currentLandmark; }
};
