// The process entry point: reads the automation options, finds the data directory and runs
// the game.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "core/GameException.h"
#include "core/Random.h"
#include "core/UserDirs.h"
#include "game/CommandLine.h"
#include "game/Game.h"
#include "game/StageChecker.h"
#include "platform/ProgramPath.h"
#include "platform/input/InputDevices.h"
#include "platform/window/TerminationSignals.h"
#include "replay/Replay.h"

namespace {

// --data, else the working directory when it holds Assets/, else the data installed beside the
// program (an installed game: /usr/games/tamo reads /usr/share/games/tamo, wherever the tree was
// unpacked), else the build's staged data.
bool EnterDataDirectory(const std::string& dataDir) {
    std::error_code error;
    if (!dataDir.empty()) {
        std::filesystem::current_path(dataDir, error);
        return !error;
    }
    if (std::filesystem::is_directory("Assets", error)) {
        return true;
    }
#ifdef TAMO_INSTALLED_DATA_FROM_BIN
    const std::filesystem::path programDir = platform::ProgramDirectory();
    if (!programDir.empty()) {
        const std::filesystem::path installed = programDir / TAMO_INSTALLED_DATA_FROM_BIN;
        if (std::filesystem::is_directory(installed / "Assets", error)) {
            std::filesystem::current_path(installed, error);
            return !error;
        }
    }
#endif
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
    // Files named on the command line (the script, the dump, the screenshots) are named from
    // where the game was started, so they are made absolute before it enters its data folder.
    GameOptions game = options.game;
    const auto fromStart = [](std::string& path) {
        if (path.empty()) {
            return;
        }
        std::error_code error;
        const std::filesystem::path absolute = std::filesystem::absolute(path, error);
        if (!error) {
            path = absolute.string();
        }
    };
    fromStart(game.script);
    fromStart(game.dump);
    fromStart(game.replay);
    fromStart(game.framesOut);
    fromStart(game.video);
    for (ScreenshotRequest& shot : game.screenshots) {
        fromStart(shot.path);
    }
    ChooseUserDirs(options.configDir);
    if (!EnterDataDirectory(options.dataDir)) {
        std::fprintf(stderr, "tamo: cannot enter the data directory %s\n", options.dataDir.c_str());
        return 1;
    }
    if (!options.checkStage.empty()) {
        return CheckStage(options.checkStage, std::cout);
    }
    if (!game.replay.empty()) {
        platform::InstallTerminationSignals();
        try {
            return RunReplay(game);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "tamo: %s\n", error.what());
            return 1;
        }
    }
    if (options.seed) {
        LockSeed(*options.seed);
    }
    replay::ConfigureRecording(game.autopilot, options.seed);
    // The input script is checked before start-up: a bad line is a bad command line.
    if (!game.script.empty()) {
        platform::InputScript script;
        std::string error;
        if (!platform::LoadInputScript(game.script, script, error)) {
            std::fprintf(stderr, "tamo: %s\n", error.c_str());
            return 2;
        }
    }
    // Interrupted or killed, the game ends as when its window is closed.
    platform::InstallTerminationSignals();
    try {
        return RunGame(game);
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
