// Returning every global of the game (core/Globals.h lists them) to its constructed state.
#include "agents/Agent.h"
#include "agents/BotBrain.h"
#include "agents/MatchReport.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/MessageHandler.h"
#include "core/Profiler.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "core/Timers.h"
#include "frontend/Notice.h"
#include "frontend/PauseMenu.h"
#include "frontend/Screens.h"
#include "frontend/SettingsScreen.h"
#include "game/Game.h"
#include "game/ReplaysScreen.h"
#include "game/StartUpTimes.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsManager.h"
#include "graphics/Renderer.h"
#include "input/BindingTargets.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/MatchFeedback.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/CollisionTreeCache.h"
#include "physics/PhysicsEngine.h"
#include "physics/PhysicsObjectLists.h"
#include "replay/Replay.h"
#include "sound/SoundManager.h"

// Each global is either assigned a newly constructed object or handed to its module's own reset
// function, and hooks are emptied. The order carries meaning: the random state is read before
// anything is rebuilt and restored at the very end, and the world goes while the bot hooks are
// still installed.
void ResetGlobals() {
    // Fresh timers seed the generator; a reset must not change what the next test draws.
    const uint32_t randomState = GetRandomState();
    // The playback loop tests this pointer before it posts Close or takes a message, so null
    // stands for having no window.
    mainWindow = nullptr;
    gameFlow = GameFlow();
    // Unlike the hooks further down, which end up empty, this one goes back to the game's own
    // procedure.
    SetWindowProcedure(WindowProc);

    bindingTargets = BindingTargets();
    settings = Settings();
    settingsStore = SettingsStore();
    settingsScreen = SettingsScreenState();
    settingsChangedHook = nullptr;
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
    ResetPauseMenu();
    ResetNotice();
    matchFeedback.Clear();
    camera = Camera();
    // Replay controls can make an agent of worldData the camera's subject, and those agents went
    // with the old world above.
    followCamera.Reset();
    profiler.Reset();
    physicsObjectLists = PhysicsObjectLists();
    stageRegistry = StageRegistry();
    matchRequest = MatchRequest();
    // A plain flag has no constructor to restore it, so its starting value is written out here.
    fullChargeSoundArmed = true;
    // The hooks and the bots' state go after the world, whose agents release their brains
    // through the hooks.
    botBrainHooks = BotBrainHooks();
    ResetBotBrainState();
    ResetMatchReport();
    matchCameraHooks = MatchCameraHooks();
    matchStartHook = nullptr;
    replay::ResetReplayState();
    ResetReplaysScreen();
    // A verifying replay that writes no frames returns with drawing still off, which would carry
    // over into later frames.
    SetFrameRendering(true);
    ResetStartUpTimes();
    renderStats = RenderStats();
    // Last, so that no constructor or reset above can seed or draw after it.
    SetRandomState(randomState);
}
