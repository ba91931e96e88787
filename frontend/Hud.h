#pragma once
// The heads-up display of a match: a tinted full-screen picture and one score line per agent in
// the upper right corner (the clock line belongs to the world data). Both are ordinary records
// of the graphics manager.
//
// A match start calls SetUpHud once the agents exist; the world step calls UpdateScoreLines
// every frame; the match end empties the sprite list, which removes the picture.
#include <array>
#include <cstdint>
#include <string>

class WorldData;

// Loads "HUDPicture" and adds the sprite "HUD" that shows it over the whole screen.
void SetUpHud();

// Writes the eight player labels from the agents, scores, teams, local player and match mode:
// "Player #n: s" in a deathmatch; red agents on labels 0 to 3 as "RED #n:  s" and blue ones on
// labels 4 to 7 as "BLUE #n: s" in a team match; nothing shown without a match. The local
// player's line uses "ScoreFont2", the others "ScoreFont".
void UpdateScoreLines(WorldData& world);

// A score as shown: base 10, at most five characters with the sign; beyond that range it stops
// at 99999 or -9999.
std::wstring ScoreText(int32_t score);

// Colours of the score lines, as bytes red, green, blue; the teams' come from the player's
// palette (TeamColoursOf).
inline constexpr std::array<uint8_t, 3> kPlainScoreColour{255, 255, 255};
// The heads-up picture's panel behind the score lines: 6 % grey at 74 % over dark space, tinted.
inline constexpr std::array<uint8_t, 3> kHudPanelColour{16, 22, 26};
