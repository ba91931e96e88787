#pragma once
// The game's version, from the project's build files: `tamo --version` prints it, replays and the
// package carry it.
inline constexpr const char* kGameVersion = TAMO_VERSION;
