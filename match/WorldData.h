#pragma once
#include "core/GameTimer.h"
#include "core/Initializer.h"

// The global match state: agents, scores, the match clock, object lists and pickups.
class WorldData : public Initializer {
  public:
    void initialize() override;
    void destroy() override;

    // Frame loop step 10: agents, positions to graphics, HUD texts, clock, camera, effects.
    void WorldStep();

    GameTimer matchClock;
    // 0 deathmatch, 1 team match, 2 no match.
    int matchState = 2;
};

extern WorldData worldData;
