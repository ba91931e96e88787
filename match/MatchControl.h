#pragma once
// The start and end of a match, and the registry of playable stages the menus choose from.
//
// The title menu reads the placement file into the registry (SetStages); its match buttons and
// the --match option both go through StartSinglePlayerGame, which starts the match with
// StartMatch. The frame loop calls EndMatch when the match end is pending, and at shutdown.
#include <cstdint>
#include <string>
#include <vector>

#include "match/MatchState.h"

// The stage files (names under "Assets/Map Data/") a match may be played on, in placement-file
// order.
struct StageRegistry {
    std::vector<std::string> stageNames;

    int32_t Count() const { return static_cast<int32_t>(stageNames.size()); }
    // Replaces every entry.
    void SetStages(std::vector<std::string> names) { stageNames = std::move(names); }
    void Clear() { stageNames.clear(); }
};

extern StageRegistry stageRegistry;

// Fills the registry from the stage part of a placement file: after its 64 layout numbers, a
// count N and up to N names; reading stops early at the end or at a bad token, and the registry
// holds the names read. Returns false, leaving the registry alone, when the file cannot be
// opened.
bool LoadStageRegistry(const std::string& placementFile = "Assets/Menus/Placement.txt");

// A stage chosen the menus' way: entry GameRand() % count. Raises GameException "There are no
// stages in the registry" (place "StartSinglePlayerGame") when the registry is empty.
std::string ChooseStage();

// The registry's first stage; the same exception when it is empty.
std::string FirstStage();

// The title menu's match buttons: asks for the active menu to close and starts a match of mode
// (0 deathmatch, 1 team match) against botCount bots on stageFile.
void StartSinglePlayerGame(MatchState mode, const std::string& stageFile, int botCount = 7);

// Loads the stage, seats the local player (player 0) and at most seven bots, sets up the
// heads-up display and the follow camera, starts the match clock and the match music. A stage
// error raises GameException with the match mode already set and the stage partly loaded.
void StartMatch(MatchState mode, const std::string& stageFile, int botCount);

// Called first thing in StartMatch with its arguments (the replay recorder notes the random
// generator's state a match starts from); null: nothing.
extern void (*matchStartHook)(MatchState mode, const std::string& stageFile, int botCount);

// Releases everything the match made (timers, effects, agents, objects, bodies, draw records)
// and recreates the labels; matchState back to None. Harmless twice in a row and after a start
// that failed half-way.
void EndMatch();

// The follow camera's share of the match start and end, filled in by the camera code; while
// unset the match runs without a follow camera.
struct MatchCameraHooks {
    // Creates the camera bodies, follows the local player's agent, makes the view active.
    void (*start)() = nullptr;
    // Forgets the subject and removes the camera bodies when they exist.
    void (*end)() = nullptr;
};
extern MatchCameraHooks matchCameraHooks;

// A match asked for on the command line (--match, --stage, --bots), started by
// StartRequestedMatch inside the first frame.
struct MatchRequest {
    bool pending = false;
    MatchState mode = MatchState::Deathmatch;
    std::string stage;  // empty: the registry's first stage
    int bots = 7;
};
extern MatchRequest matchRequest;

// Records the request of the options: match "dm" or "tm" (anything else asks for nothing).
void RequestMatch(const std::string& match, const std::string& stage, int bots);
// Starts the pending request once, through StartSinglePlayerGame; nothing when none is pending.
// Errors are raised like any other error of a frame.
void StartRequestedMatch();
