#include "core/Random.h"

namespace {
// Constant-initialised, so it is valid before any dynamic initialisation seeds it.
constinit uint32_t randomState = 1;
constinit bool seedLocked = false;
}  // namespace

int GameRand() {
    randomState = randomState * 214013u + 2531011u;
    return static_cast<int>((randomState >> 16) & 0x7FFFu);
}

void GameSrand(uint32_t seed) {
    if (!seedLocked) {
        randomState = seed;
    }
}

void LockSeed(uint32_t seed) {
    randomState = seed;
    seedLocked = true;
}

void UnlockSeed() {
    seedLocked = false;
}

uint32_t GetRandomState() {
    return randomState;
}

void SetRandomState(uint32_t state) {
    randomState = state;
}
