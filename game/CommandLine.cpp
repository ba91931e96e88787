/*
 * Turns the program's arguments into a filled options record or an exit status, with CLI11 doing
 * the parsing. Options write straight into the fields they are registered with, while the
 * screenshot requests and the frame size land in local strings that are taken apart after the
 * parse. Rules that span several options are checked last. These later checks throw the library's
 * own validation error, so bad syntax and bad combinations end in the same handler.
 */
#include "game/CommandLine.h"

#include <CLI/CLI.hpp>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Version.h"

// A field whose option is absent keeps the default its struct gives it. After an error the options
// may be half filled, because fields are written before the later checks run, so a caller must
// look at exitStatus before using them.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv) {
    ParsedCommandLine parsed;
    CommandLine& o = parsed.options;
    CLI::App app{"Tamo: fighters on planetoids with their own gravity.", "tamo"};
    app.add_option("--data", o.dataDir, "data directory (holds Assets/ and Graphics/)")
        ->check(CLI::ExistingDirectory);
    app.add_option("--config-dir", o.configDir,
                   "keep settings, logs and replays in DIR instead of the XDG directories");
    app.set_version_flag("--version", std::string("tamo ") + kGameVersion);
    app.add_flag("--headless", o.game.headless,
                 "no window, GPU, audio or real input; test backends; virtual clock");
    app.add_flag("--realtime", o.game.realtime, "with --headless: the real clock");
    app.add_option("--frames", o.game.frames, "end after N frames, as if the window had closed")
        ->check(CLI::PositiveNumber);
    // The target is an optional, so --seed 0 stays distinct from no seed at all.
    app.add_option("--seed", o.seed, "seed the random generator with N instead of the clock");
    app.add_flag("--windowed", o.game.windowed,
                 "windowed this run, whatever the configuration says");
    app.add_flag("--uncapped", o.game.uncapped, "no pacing of the frame rate");
    app.add_flag("--audio", o.game.audio,
                 "with --headless: still open the audio device (SDL_AUDIODRIVER picks it)");
    app.add_option("--match", o.game.match, "start a match inside the first frame: dm or tm")
        ->check(CLI::IsMember({"dm", "tm"}));
    app.add_option("--stage", o.game.stage,
                   "stage file for --match (default: the placement file's first stage)");
    app.add_option("--bots", o.game.bots, "bot count for --match (default 7)")
        ->check(CLI::Range(0, 7));
    app.add_option("--bot-skill", o.game.botSkill,
                   "skill of the bots for --match: 1 Novice, 2 Cadet, 3 Regular (default), "
                   "4 Veteran, 5 Ace")
        ->check(CLI::Range(1, 5));
    app.add_flag("--autopilot", o.game.autopilot, "the local player is steered by a bot brain");
    app.add_flag("--scores", o.game.scores,
                 "show the match's progress while it runs and print the final scores at exit");
    app.add_flag("--profile", o.game.profile,
                 "print the profiler's report of the frame's parts at exit (real times, also "
                 "with --headless)");
    app.add_option("--script", o.game.script, "scripted input, a line per event")
        ->check(CLI::ExistingFile);
    app.add_option("--dump", o.game.dump, "write the world state as JSON to FILE at exit");
    // CLI11 keeps a reference to this vector and fills it during parse, so it must stay alive
    // until then; frameSize below is used the same way.
    std::vector<std::string> screenshots;
    // A vector option would otherwise go on taking the arguments that follow it. With extra
    // arguments off, each --screenshot takes one value, and repeating the option adds another
    // request.
    app.add_option("--screenshot", screenshots, "N:PNG: save the back buffer of frame N as PNG")
        ->allow_extra_args(false);
    app.add_flag("--host", o.game.host, "ask to host a network game at start");
    app.add_flag("--join", o.game.join, "ask to join a network game at start");
    app.add_option("--broadcast", o.game.broadcast,
                   "destination of every broadcast datagram (default 255.255.255.255; with "
                   "--headless 127.255.255.255)");
    app.add_option("--replay", o.game.replay,
                   "play a replay: in a window, or with --headless --verify check it")
        ->check(CLI::ExistingFile);
    app.add_flag("--verify", o.game.verify,
                 "with --replay: re-simulate as fast as possible, check every recorded "
                 "checksum, print ok or the first frame that differs");
    app.add_option("--frames-out", o.game.framesOut,
                   "with --replay: write the frames as PNG into DIR");
    app.add_option("--video", o.game.video,
                   "with --replay: pipe the frames to the ffmpeg program, making the H.264 video "
                   "OUT");
    app.add_option("--every", o.game.framesEvery,
                   "with --frames-out or --video: every Nth frame (default 1)")
        ->check(CLI::PositiveNumber);
    std::string frameSize;
    app.add_option("--frame-size", frameSize,
                   "with --frames-out or --video: WxH of the pictures (default the screen's)");
    app.add_option("--check-stage", o.checkStage,
                   "load Assets/Map Data/FILE as a match would, print ok or the error, and exit");
    // The hand-written checks stand inside the try because ValidationError is a ParseError and has
    // to reach the last handler. The version and help exceptions derive from ParseError too, so
    // their handlers must stay ahead of it, or --help would end with status 2.
    try {
        app.parse(argc, argv);
        for (const std::string& request : screenshots) {
            // The first colon splits the request, so the path may hold more of them:
            // "120:out/a:b.png" gives frame 120 and path "out/a:b.png". A colon at either end
            // means that the frame or the path is missing.
            const size_t colon = request.find(':');
            ScreenshotRequest shot;
            if (colon == std::string::npos || colon == 0 || colon + 1 == request.size()) {
                throw CLI::ValidationError("--screenshot", "expected N:PNG, got " + request);
            }
            try {
                size_t used = 0;
                shot.frame = std::stoll(request.substr(0, colon), &used);
                // stoll stops quietly at the first character that is no digit. For "12x:a.png" it
                // uses 2 characters while the colon is at 3, so the request is refused; frames
                // count from 1.
                if (used != colon || shot.frame < 1) {
                    // Thrown only to reach the handler just below. The invalid_argument and
                    // out_of_range that stoll throws are logic errors as well, so text, overflow
                    // and zero all give the same message.
                    throw std::invalid_argument("frame");
                }
            } catch (const std::logic_error&) {
                throw CLI::ValidationError("--screenshot", "bad frame number in " + request);
            }
            shot.path = request.substr(colon + 1);
            o.game.screenshots.push_back(shot);
        }
        if (!frameSize.empty()) {
            const size_t x = frameSize.find('x');
            try {
                size_t used = 0;
                // Without an x, find returns npos and substr yields the whole text, so "640"
                // parses here and is refused by the npos test that follows.
                o.game.frameWidth = std::stoi(frameSize.substr(0, x), &used);
                if (x == std::string::npos || used != x) {
                    throw std::invalid_argument("size");
                }
                o.game.frameHeight = std::stoi(frameSize.substr(x + 1), &used);
                // The height must use up everything after the x. "1280x720" has 8 characters with
                // the x at 4, so 8 - 4 - 1 = 3 must be used. Both sides must lie between 16 and
                // 8192, ends included.
                if (used != frameSize.size() - x - 1 || o.game.frameWidth < 16 ||
                    o.game.frameHeight < 16 || o.game.frameWidth > 8192 ||
                    o.game.frameHeight > 8192) {
                    throw std::invalid_argument("size");
                }
            } catch (const std::logic_error&) {
                throw CLI::ValidationError("--frame-size", "expected WxH, got " + frameSize);
            }
        }
        // Checked by hand because any one of the three needs --replay; the error is filed under
        // --verify, but its text names them all.
        const bool replayOnly = o.game.verify || !o.game.framesOut.empty() || !o.game.video.empty();
        if (replayOnly && o.game.replay.empty()) {
            throw CLI::ValidationError("--verify",
                                       "--verify, --frames-out and --video need --replay");
        }
        if (!o.game.replay.empty() && (!o.game.match.empty() || o.game.host || o.game.join)) {
            throw CLI::ValidationError("--replay", "--replay excludes --match, --host and --join");
        }
        if (o.game.host && o.game.join) {
            throw CLI::ValidationError("--host", "--host and --join exclude each other");
        }
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << "\n";
        parsed.exitStatus = 0;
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
