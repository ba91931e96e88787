// Every long-lived global of the game, defined in this one translation unit so that they are
// constructed in this order before main runs and destroyed in the reverse order after it.
#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/MessageHandler.h"
#include "core/Profiler.h"
#include "core/Random.h"
#include "core/Timers.h"
#include "frontend/Screens.h"
#include "game/Game.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsManager.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/CollisionTreeCache.h"
#include "physics/PhysicsEngine.h"
#include "physics/PhysicsObjectLists.h"
#include "sound/SoundManager.h"

// The game flow and the window: plain values, constant-initialised before any object below.
platform::Window* mainWindow = nullptr;
GameFlow gameFlow;
// Loops that wait outside the frame loop answer the window through the game's procedure.
[[maybe_unused]] const bool windowProcedureInstalled = (SetWindowProcedure(WindowProc), true);

BindingTargets bindingTargets;          // 1
WorldData worldData;                    // 2, builds matchClock (first random seed)
PhysicsEngine physicsEngine;            // 3
GraphicsManager graphicsManager;        // 4
SoundManager soundManager;              // 5
KeyState keyState;                      // 6
KeyConfiguration keyConfiguration;      // 7
ObjectManager objectManager;            // 8
MessageHandler messageHandler;          // 9
NetworkingManager networkingManager;    // 10, with its ConnectionManager
CollisionTreeCache collisionTreeCache;  // 11
GameTimer frameClock;                   // 12, seeds the random generator again
PendingRemovalQueues pendingRemovals;   // 13
TimerList timerList;                    // 14
Screens screens;                        // 15
Camera camera;                          // 16
CHWProfile profiler;                    // 17, calibrates at construction
PhysicsObjectLists physicsObjectLists;  // 18

void ResetGlobals() {
    // Fresh timers seed the generator; a reset must not change what the next test draws.
    const uint32_t randomState = GetRandomState();
    mainWindow = nullptr;
    gameFlow = GameFlow();

    bindingTargets = BindingTargets();
    worldData = WorldData();
    physicsEngine = PhysicsEngine();
    graphicsManager = GraphicsManager();
    soundManager = SoundManager();
    keyState = KeyState();
    keyConfiguration = KeyConfiguration();
    objectManager = ObjectManager();
    messageHandler = MessageHandler();
    networkingManager = NetworkingManager();
    collisionTreeCache = CollisionTreeCache();
    frameClock = GameTimer();
    pendingRemovals = PendingRemovalQueues();
    timerList = TimerList();
    screens = Screens();
    camera = Camera();
    followCamera.Reset();
    profiler.Reset();
    physicsObjectLists = PhysicsObjectLists();
    stageRegistry = StageRegistry();
    matchRequest = MatchRequest();
    fullChargeSoundArmed = true;
    SetRandomState(randomState);
}
