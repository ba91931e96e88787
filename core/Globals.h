#pragma once
// Every mutable global of the game, in one list. Each is defined in its own subsystem, beside
// its class, together with the reset step that puts it back into its constructed state;
// ResetGlobals runs the steps (tests).
//
// The managers are constructed in the order of their rank below, whatever order the linker
// puts their files in, and destroyed in the reverse order after main returns (TAMO_GLOBAL):
//    1 bindingTargets      input/       the menu slots and axes the bindings read
//    2 worldData           match/       the world; its match clock takes the first random seed
//    3 physicsEngine       physics/
//    4 graphicsManager     graphics/
//    5 soundManager        sound/
//    6 keyState            input/
//    7 keyConfiguration    input/
//    8 objectManager       mapdata/
//    9 messageHandler      core/
//   10 networkingManager   network/     with its connection manager
//   11 collisionTreeCache  physics/
//   12 frameClock          core/        seeds the random generator again
//   13 pendingRemovals     mapdata/
//   14 timerList           core/
//   15 screens             frontend/
//   16 camera              graphics/    the menu camera
//   17 profiler            core/        calibrates at construction
//   18 physicsObjectLists  physics/
// Plain values, constant-initialised before any of them: gameFlow and mainWindow (core/).
// The other mutable globals, constructed after the managers in no fixed order, none reading
// another at construction:
//   agents/    fullChargeSoundArmed, botBrainHooks, strafeInterval, botPlayRules, botRecords, and
//              the bot brains' (the skill of new bots among them) and the match report's own
//              counters and switches
//   core/      settings, settingsStore (core/Settings: the player's settings and their file)
//   frontend/  settingsScreen, settingsChangedHook, pauseMenu, the notice shown (ResetNotice), the
//              display's feedback records (hud)
//   graphics/  renderStats
//   match/     followCamera, stageRegistry, matchCameraHooks, matchRequest, matchStartHook,
//              matchFeedback
//   replay/    the recorder and the playback (ResetReplayState)
//   game/      the replay screen's state, the video a replay is making, whether frames are
//              drawn, and the start-up's times
// ResetGlobals also puts these back. Kept across resets on purpose: the random generator's
// state and seed lock (core/Random: a reset must not change what the next test draws), the
// command table (installed at start-up by agents/), the frame trace sink (core/FrameTrace, set
// by the test that reads it), the chosen user directories (core/UserDirs), the backend choices
// (sound/'s audio backend, graphics/'s screenshot requests, made by the run's options), the
// network's pump clock and the profiler's calibration. The window procedure (game/) is
// installed again by each reset.

// The construction rank of a manager.
enum class GlobalRank : int {
    kBindingTargets = 1,
    kWorldData,
    kPhysicsEngine,
    kGraphicsManager,
    kSoundManager,
    kKeyState,
    kKeyConfiguration,
    kObjectManager,
    kMessageHandler,
    kNetworkingManager,
    kCollisionTreeCache,
    kFrameClock,
    kPendingRemovals,
    kTimerList,
    kScreens,
    kCamera,
    kProfiler,
    kPhysicsObjectLists,
};

// Placed after a manager's name in its definition: constructs it at its rank. Priorities up to
// 100 belong to the compiler's own runtime.
#define TAMO_GLOBAL(rank) __attribute__((init_priority(1000 + static_cast<int>(GlobalRank::rank))))

// The steps of ResetGlobals, in the order they run. Each subsystem registers its own steps in the
// file that defines the globals (a GlobalReset), so a program resets exactly the globals it
// links: a suite of the lower floors resets those without linking the game. The order matters
// where one global's destruction reaches another: the world's agents release their brains
// through the bots' hooks, so those are put back after the world.
enum class ResetStep : int {
    kWindowProcedure,     // game/      its window procedure installed again
    kBindingTargets,      // input/
    kSettings,            // core/      settings, settingsStore
    kSettingsScreen,      // frontend/  settingsScreen, settingsChangedHook
    kWorldData,           // match/
    kPhysicsEngine,       // physics/
    kGraphicsManager,     // graphics/
    kSoundManager,        // sound/
    kKeyState,            // input/
    kKeyConfiguration,    // input/
    kObjectManager,       // mapdata/
    kMessageHandler,      // core/
    kNetworkingManager,   // network/
    kCollisionTreeCache,  // physics/
    kFrameClock,          // core/
    kPendingRemovals,     // mapdata/
    kTimerList,           // core/
    kScreens,             // frontend/
    kPauseMenu,           // frontend/
    kNotice,              // frontend/
    kHudFeedback,         // frontend/  the display's feedback records
    kMatchFeedback,       // match/
    kCamera,              // graphics/
    kFollowCamera,        // match/
    kProfiler,            // core/
    kPhysicsObjectLists,  // physics/
    kMatchRequests,       // match/     stageRegistry, matchRequest
    kAgentHooks,          // agents/    fullChargeSoundArmed, botBrainHooks
    kBotBrains,           // agents/    the bot brains' state
    kMatchReport,         // agents/
    kMatchHooks,          // match/     matchCameraHooks, matchStartHook
    kReplay,              // replay/    the recorder and the playback
    kReplaysScreen,       // game/
    kFrameRendering,      // game/
    kStartUpTimes,        // game/      the start-up's step times
    kRenderStats,         // graphics/
    kCount
};

// Registers `reset` as the given step of ResetGlobals. Defined at namespace scope beside the
// globals it resets; one registration per step.
struct GlobalReset {
    GlobalReset(ResetStep step, void (*reset)());
};

// Puts the game flow, the main window and every registered global back into their constructed
// state, keeping the random generator's state (tests). Until a step installs another, the window
// procedure asks to quit when the window closes.
void ResetGlobals();
