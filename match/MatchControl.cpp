#include "match/MatchControl.h"

#include "match/WorldData.h"

void EndMatch() {
    worldData.matchState = 2;
}
