#include "match/MatchControl.h"

#include <fstream>

#include "agents/Agent.h"
#include "core/GameException.h"
#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "frontend/Hud.h"
#include "frontend/HudFeedback.h"
#include "frontend/Menu.h"
#include "frontend/PauseMenu.h"
#include "graphics/GraphicsManager.h"
#include "input/BindingTargets.h"
#include "mapdata/GameObject.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchFeedback.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "sound/SoundManager.h"

StageRegistry stageRegistry;
MatchCameraHooks matchCameraHooks;
MatchRequest matchRequest;
void (*matchStartHook)(MatchState mode, const std::string& stageFile, int botCount) = nullptr;

namespace {
const GlobalReset matchRequestsReset(ResetStep::kMatchRequests, [] {
    stageRegistry = StageRegistry();
    matchRequest = MatchRequest();
});
const GlobalReset matchHooksReset(ResetStep::kMatchHooks, [] {
    matchCameraHooks = MatchCameraHooks();
    matchStartHook = nullptr;
});
}  // namespace

namespace {

// A match has at most one local player and seven bots.
constexpr int kMaxBots = 7;

[[noreturn]] void NoStages() {
    throw GameException{"There are no stages in the registry", "StartSinglePlayerGame"};
}

}  // namespace

bool LoadStageRegistry(const std::string& placementFile) {
    if (!std::ifstream(placementFile)) {
        return false;
    }
    // The menu's reading of the file fills the registry; its layout is not needed here.
    MenuPlacementOptions().Load(placementFile);
    return true;
}

std::string ChooseStage() {
    if (stageRegistry.Count() == 0) {
        NoStages();
    }
    return stageRegistry.stageNames[static_cast<size_t>(GameRand() % stageRegistry.Count())];
}

std::string FirstStage() {
    if (stageRegistry.Count() == 0) {
        NoStages();
    }
    return stageRegistry.stageNames.front();
}

void StartSinglePlayerGame(MatchState mode, const std::string& stageFile, int botCount) {
    gameFlow.Request(FlowRequest::CloseMenu);
    StartMatch(mode, stageFile, botCount);
}

void StartMatch(MatchState mode, const std::string& stageFile, int botCount) {
    matchFeedback.Clear();
    if (matchStartHook != nullptr) {
        matchStartHook(mode, stageFile, botCount);
    }
    // 1, 2. The mode, then the stage with its starting objects.
    worldData.matchState = mode;
    gameFlow.screen = Screen::Match;
    GameParser parser;
    ObjectManager::initializeRoutine(parser, stageFile, objectManager, worldData, true);

    // 3. The local player; its team and bot flag come before the respawn that colours its body.
    worldData.localPlayer = 0;
    Agent* local = worldData.AddAgent();
    if (local != nullptr) {
        local->team = mode == MatchState::Deathmatch ? -1 : 1;
        local->SetBot(false);
        local->Respawn();
        local->inputSource = &bindingTargets;
    }

    // 4. The bots: a team match alternates red and blue, starting with red.
    for (int i = 0; i < botCount && i < kMaxBots; ++i) {
        Agent* bot = worldData.AddAgent();
        if (bot == nullptr) {
            break;
        }
        bot->team = mode == MatchState::Deathmatch ? -1 : i % 2;
        bot->SetBot(true);
        bot->Respawn();
    }

    // 5 to 8. The heads-up display and the match camera.
    SetUpHud();
    if (matchCameraHooks.start != nullptr) {
        matchCameraHooks.start();
    }
    worldData.matchClock.initialize();
    worldData.networkElapsedMs = -1;
    soundManager.Play(kMusicCrappySpaceTechno);
}

void EndMatch() {
    // 1 to 3. Timers go first so none of them queues a removal, then the queue, then effects
    // (which delete their stream particles while the object list still holds them).
    ClearTimers();
    objectManager.FlushPendingRemovals();
    worldData.effects.clear();

    // 4. Agents, while their bodies and the reticles are still listed.
    worldData.DeleteAgents();
    worldData.localPlayer = -1;
    worldData.agentCount = 0;

    // 5. Network objects, then live objects.
    for (GameObject* object : worldData.networkObjects) {
        delete object;
    }
    worldData.networkObjects.clear();
    for (GameObject* object : worldData.objects) {
        delete object;
    }
    worldData.objects.clear();

    // 6. The follow camera's bodies.
    if (matchCameraHooks.end != nullptr) {
        matchCameraHooks.end();
    }

    // 7. Draw records, then every body with its components and the landmark list.
    ForgetPauseMenu();
    ForgetHudFeedback();
    graphicsManager.EmptyObjects();
    graphicsManager.EmptyBillboards();
    graphicsManager.EmptyTexts();
    graphicsManager.EmptySprites();
    physicsEngine.ClearBodies();

    // 8, 9. No agents, no match, the labels anew.
    worldData.agentCount = 0;
    worldData.matchState = MatchState::None;
    worldData.CreateLabels();
    matchFeedback.Clear();
}

void RequestMatch(const std::string& match, const std::string& stage, int bots) {
    if (match != "dm" && match != "tm") {
        matchRequest = MatchRequest();
        return;
    }
    matchRequest.pending = true;
    matchRequest.mode = match == "dm" ? MatchState::Deathmatch : MatchState::TeamMatch;
    matchRequest.stage = stage;
    matchRequest.bots = bots;
}

void StartRequestedMatch() {
    if (!matchRequest.pending) {
        return;
    }
    matchRequest.pending = false;
    std::string stage = matchRequest.stage;
    if (stage.empty()) {
        // The title menu has read the placement file by now; read it here when it has not.
        if (stageRegistry.Count() == 0) {
            LoadStageRegistry();
        }
        stage = FirstStage();
    }
    StartSinglePlayerGame(matchRequest.mode, stage, matchRequest.bots);
    if (gameFlow.activeMenu == nullptr) {
        // No menu to close: the request must not close the next menu shown.
        gameFlow.Cancel(FlowRequest::CloseMenu);
    }
}
