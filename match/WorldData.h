#pragma once
// The global match state: the agents (at most eight, by player number), their scores, the
// match clock, the object lists, the stage's respawn and weapon-spawn points and the particle
// effects.
//
// Start-up calls initialize (labels made, no match); a match start loads a stage into the lists
// and seats agents with AddAgent; every frame WorldStep runs the world; a match end releases
// what the match made and recreates the labels (CreateLabels); shutdown calls destroy.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "core/GameTimer.h"
#include "core/Initializer.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/StageWorld.h"
#include "match/MatchState.h"
#include "math/Vector3D.h"

class Agent;
class Emitter;
class FollowCamera;
class GameObject;

// The clock text of a match clock: the remaining part of 300 seconds as "m:ss" ("5:00",
// "4:59", "0:07"); empty once the time is up. The elapsed time is taken in unsigned 32-bit
// arithmetic, so the millisecond clock's wrap is harmless; the remainder is signed, so a clock
// past its end never shows a wrapped number.
std::wstring MatchTimeText(const GameTimer& clock);
// The same for an elapsed time in milliseconds.
std::wstring MatchTimeText(uint32_t elapsedMs);

class WorldData : public Initializer, public StageWorld {
  public:
    static constexpr int kMaxAgents = 8;
    // Frames until the first weapon pickups, then between later ones.
    static constexpr int32_t kFirstPickupDelay = 30;
    static constexpr int32_t kPickupInterval = 1800;

    WorldData() = default;
    WorldData(const WorldData&) = delete;
    WorldData& operator=(const WorldData&) = delete;
    WorldData(WorldData&&) = default;
    // Releases what this one still holds (effects, agents, objects), then takes the other's.
    // Used to return the global to its constructed state while the other managers still live.
    WorldData& operator=(WorldData&& other) noexcept;
    // Releases nothing: at process exit the managers the agents refer to are already gone.
    ~WorldData() override = default;

    // No agents, the eight player labels and the timer label made (hidden), no local player,
    // no match, the first pickups 30 frames away.
    void initialize() override;
    // Releases the stage bounds and deletes every agent. Runs after the graphics manager is
    // gone, so it touches no label or other draw record.
    void destroy() override;

    // Seats a new agent with the next player number and returns it; none (and no change) when
    // eight agents are seated already.
    Agent* AddAgent();
    // Deletes every seated agent and clears its slot; agentCount 0. Scores stay.
    void DeleteAgents();
    // Makes the eight player labels and the timer label anew in the graphics manager (empty,
    // hidden, at their places) and clears every agent slot (without deleting) and score.
    void CreateLabels();

    // Frame loop step 10: agents, positions to graphics, score lines, the clock and the end of
    // the match, the follow camera, effects, weapon pickups.
    void WorldStep();

    // Step 4 of the world step alone: the clock label, the clock restart while fewer than two
    // agents exist, and the game-over screen once time is up.
    void UpdateMatchClock();
    // Step 7 alone: counts down and spawns weapon arms at the weapon-spawn points.
    void UpdateWeaponPickups();
    // The outcome for the local player by the match mode, scores and teams.
    bool LocalPlayerWins() const;
    // The match time gone (ms): the network game's count of frames when one is set, else the
    // match clock's.
    uint32_t MatchElapsed() const;
    // The match's 300 seconds are over: scores no longer change.
    bool TimeIsUp() const;

    // Deletes every live and network object and empties both lists.
    void DeleteObjects();

    // Frames until the next weapon pickups appear; counts only while two agents exist.
    int32_t pickupCountdown = kFirstPickupDelay;
    // Particle effects; an element is destroyed when it is erased.
    std::list<std::shared_ptr<Emitter>> effects;

    int32_t agentCount = 0;
    // World steps begun; what is gathered once a step (the bots' loose arms) is kept by it.
    uint64_t worldSteps = 0;
    // Owning; index = player number.
    std::array<Agent*, kMaxAgents> agents{};
    // The player steered at this machine; -1 none.
    int32_t localPlayer = -1;
    // The view of a match, set up by the match start; WorldStep follows with it while set.
    FollowCamera* followCamera = nullptr;
    std::array<int32_t, kMaxAgents> scores{};
    // The score lines and the clock line of the heads-up display; valid while labelsCreated.
    std::array<TextHandle, kMaxAgents> playerLabels{};
    TextHandle timerLabel{};
    bool labelsCreated = false;

    MatchState matchState = MatchState::None;
    GameTimer matchClock;
    // In a network game, the match time every machine derives from the shared network frame
    // (ms); -1 outside one, where the match clock counts.
    int64_t networkElapsedMs = -1;
};

extern WorldData worldData;
