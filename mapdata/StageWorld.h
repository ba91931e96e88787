#pragma once
// The part of the world a stage file fills: its bounds, the object lists and the stage's
// respawn and weapon-spawn points. The match's WorldData is one; a stage load writes into it
// through this part alone.
#include <cstdint>
#include <list>

#include "math/Vector3D.h"

class GameObject;

// The stage volume and its grid resolution, as the stage's parameter section gives them.
struct StageBounds {
    Vector3D minVals;
    Vector3D maxVals;
    int32_t resolution = 0;
};

class StageWorld {
  public:
    // The bounds of the stage loaded last.
    StageBounds stageBounds;
    // Objects replicated by the network game; owning.
    std::list<GameObject*> networkObjects;
    // The live objects of the world; owning.
    std::list<GameObject*> objects;
    // Where agents reappear, and where weapon pickups appear, in stage-file order.
    std::list<Vector3D> respawnPoints;
    std::list<Vector3D> weaponSpawns;
};
