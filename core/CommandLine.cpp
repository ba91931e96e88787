/*
 * Binds each flag to a field of the result, so CLI11 fills the options in place while it parses.
 * The exit status is written only when help was asked for (0) or the arguments were bad (2).
 */
#include "core/CommandLine.h"

#include <CLI/CLI.hpp>
#include <iostream>

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    CommandLine& o = parsed.options;
    CLI::App app{"Tamo: fighters on planetoids with their own gravity.", "tamo"};
    app.add_option("--data", o.dataDir, "data directory (holds Assets/ and Graphics/)")
        ->check(CLI::ExistingDirectory);
    app.add_flag("--headless", o.game.headless,
                 "no window, GPU, audio or real input; test backends; virtual clock");
    app.add_flag("--realtime", o.game.realtime, "with --headless: the real clock");
    // The check runs during the parse, so --frames 0 or -5 ends as a parse error with status 2.
    app.add_option("--frames", o.game.frames, "end after N frames, as if the window had closed")
        ->check(CLI::PositiveNumber);
    app.add_option("--seed", o.seed, "seed the random generator with N instead of the clock");
    app.add_flag("--windowed", o.game.windowed,
                 "windowed this run, whatever the configuration says");
    app.add_flag("--uncapped", o.game.uncapped, "no pacing of the frame rate");
    app.add_option("--check-stage", o.checkStage,
                   "load Assets/Map Data/FILE as a match would, print ok or the error, and exit");
    // CallForHelp derives from ParseError, so its handler has to come first; otherwise --help
    // would go to standard error with status 2.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        parsed.exitStatus = 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << "tamo: " << error.what() << "\n"
                  << "Run with --help for more information.\n";
        parsed.exitStatus = 2;
    }
    return parsed;
}
