#pragma once
// The game's one random generator, with the arithmetic of the classic C runtime's rand:
// state = state * 214013 + 2531011 (32 bits), result = (state >> 16) & 0x7FFF.
// Its state is plain data so lockstep play can send it and set it.
#include <cstdint>

inline constexpr int kRandMax = 0x7FFF;

// Next value, 0 to kRandMax.
int GameRand();
// Seeds the generator, unless a fixed seed was set with LockSeed.
void GameSrand(uint32_t seed);
// Seeds the generator once and ignores every later GameSrand (the --seed option).
void LockSeed(uint32_t seed);
// Undoes LockSeed (tests).
void UnlockSeed();

uint32_t GetRandomState();
void SetRandomState(uint32_t state);
