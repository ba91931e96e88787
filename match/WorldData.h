#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "core/GameTimer.h"
#include "core/Initializer.h"
#include "math/Vector3D.h"

class GameObject;
class Emitter;

// The stage volume and its grid resolution, as the stage's parameter section gives them.
struct StageBounds {
    Vector3D minVals;
    Vector3D maxVals;
    int32_t resolution = 0;
};

// The global match state: agents, scores, the match clock, object lists and pickups.
class WorldData : public Initializer {
  public:
    void initialize() override;
    void destroy() override;

    // Frame loop step 10: agents, positions to graphics, HUD texts, clock, camera, effects.
    void WorldStep();

    // Deletes every live and network object and empties both lists.
    void DeleteObjects();

    // The bounds of the stage loaded last.
    StageBounds stageBounds;
    // Objects replicated by the network game; owning.
    std::list<GameObject*> networkObjects;
    // The live objects of the world; owning.
    std::list<GameObject*> objects;
    // Where agents reappear, and where weapon pickups appear, in stage-file order.
    std::list<Vector3D> respawnPoints;
    std::list<Vector3D> weaponSpawns;
    // Particle effects; an element is destroyed when it is erased.
    std::list<std::shared_ptr<Emitter>> effects;

    GameTimer matchClock;
    // 0 deathmatch, 1 team match, 2 no match.
    int matchState = 2;
};

extern WorldData worldData;
