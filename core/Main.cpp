// The process entry point: reads the automation options, finds the data directory and runs
// the game.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/CommandLine.h"
#include "core/Game.h"
#include "core/GameException.h"
#include "core/Random.h"
#include "mapdata/StageChecker.h"

namespace {

// --data, else the working directory when it holds Assets/, else the build's staged data.
bool EnterDataDirectory(const std::string& dataDir) {
    std::error_code error;
    if (!dataDir.empty()) {
        std::filesystem::current_path(dataDir, error);
        return !error;
    }
    if (std::filesystem::is_directory("Assets", error)) {
        return true;
    }
#ifdef TAMO_STAGED_DATA_DIR
    if (std::filesystem::is_directory(TAMO_STAGED_DATA_DIR, error)) {
        std::filesystem::current_path(TAMO_STAGED_DATA_DIR, error);
        return !error;
    }
#endif
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(argc, argv);
    if (parsed.exitStatus) {
        return *parsed.exitStatus;
    }
    const CommandLine& options = parsed.options;
    if (!EnterDataDirectory(options.dataDir)) {
        std::fprintf(stderr, "tamo: cannot enter the data directory %s\n", options.dataDir.c_str());
        return 1;
    }
    if (!options.checkStage.empty()) {
        return CheckStage(options.checkStage, std::cout);
    }
    if (options.seed) {
        LockSeed(*options.seed);
    }
    try {
        return RunGame(options.game);
    } catch (const GameException& error) {
        // Raised where nothing catches it: an error log that cannot be opened.
        std::fprintf(stderr, "%s\n%s\n", error.message, error.place);
        return 1;
    } catch (const std::exception& error) {
        // Exception types the game itself does not catch (resource and container errors).
        std::fprintf(stderr, "tamo: %s\n", error.what());
        return 1;
    }
}
