#pragma once
// The match state of the world: which match is being played.
#include <cstdint>

// The match being played, by its mode, or none. The numbers are those of the dump and the wire.
enum class MatchState : int32_t {
    Deathmatch = 0,
    TeamMatch = 1,
    None = 2,
};

// Whether a match of either mode is being played.
constexpr bool InMatch(MatchState state) {
    return state == MatchState::Deathmatch || state == MatchState::TeamMatch;
}
