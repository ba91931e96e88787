#pragma once
// The automation options of the game binary.
#include <cstdint>
#include <optional>
#include <string>

#include "game/Game.h"

struct CommandLine {
    GameOptions game;
    std::string dataDir;           // --data
    std::string configDir;         // --config-dir: settings, logs and replays all go here
    std::optional<uint32_t> seed;  // --seed
    std::string checkStage;        // --check-stage: check this stage file and exit
};

// The result of parsing: the options, or the exit status to end with at once (0 after --help,
// 2 for a bad command line; the text has been printed).
struct ParsedCommandLine {
    CommandLine options;
    std::optional<int> exitStatus;
};

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv);
