#pragma once
// Where the game writes what it keeps between runs. The data directory is read-only to an
// installed game, so settings, logs and replays live in the user's XDG directories:
//   config: $XDG_CONFIG_HOME/tamo (default ~/.config/tamo)       settings
//   state:  $XDG_STATE_HOME/tamo  (default ~/.local/state/tamo)  error log, desync reports
//   data:   $XDG_DATA_HOME/tamo   (default ~/.local/share/tamo)  replays
// `--config-dir DIR` puts all three in DIR (tests use it). A relative XDG variable is ignored, as
// the XDG rules ask. Without HOME and without the variables, the working directory is used.
#include <filesystem>
#include <string>

struct UserDirs {
    std::filesystem::path config;
    std::filesystem::path state;
    std::filesystem::path data;
};

// Chooses the directories from the environment, or all of them as `overrideDir` when it is not
// empty (made absolute against the working directory at the call). Call once at start, before the
// game enters its data directory.
void ChooseUserDirs(const std::string& overrideDir);

// The directories chosen; before ChooseUserDirs, those of the environment.
const UserDirs& GetUserDirs();

// Creates `dir` and its parents when missing; false (and nothing thrown) when it cannot.
bool EnsureDirectory(const std::filesystem::path& dir);
