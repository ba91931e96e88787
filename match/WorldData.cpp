#include "match/WorldData.h"

void WorldData::initialize() {
    matchState = 2;
}

void WorldData::destroy() {}

void WorldData::WorldStep() {}
