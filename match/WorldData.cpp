#include "match/WorldData.h"

#include "mapdata/GameObject.h"
#include "mapdata/ObjectManager.h"

void WorldData::initialize() {
    matchState = 2;
}

void WorldData::destroy() {}

void WorldData::WorldStep() {
    // The agents and the rest of the match come first once they exist; then every body's
    // position and orientation reach its draw records.
    objectManager.CopyPhysicsToGraphics(*this);
}

void WorldData::DeleteObjects() {
    for (GameObject* object : objects) {
        delete object;
    }
    objects.clear();
    for (GameObject* object : networkObjects) {
        delete object;
    }
    networkObjects.clear();
}
