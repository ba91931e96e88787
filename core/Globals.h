#pragma once
// Every mutable global of the game, in one list. Each is defined in its own subsystem, beside
// its class; game/ResetGlobals puts every one back into its constructed state (tests).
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
//   frontend/  settingsScreen, settingsChangedHook, pauseMenu, the notice shown (ResetNotice)
//   graphics/  renderStats
//   match/     followCamera, stageRegistry, matchCameraHooks, matchRequest, matchStartHook,
//              matchFeedback
//   replay/    the recorder and the playback (ResetReplayState)
//   game/      the replay screen's state, the video a replay is making, and whether frames are
//              drawn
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
