#pragma once
// The program's spine: start-up in its fixed order, the frame loop, the window procedure and
// shutdown. RunGame is the whole life of the game; the pieces are public for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/Window.h"

// A back buffer to save as PNG at the end of the given frame (1 is the first frame).
struct ScreenshotRequest {
    int64_t frame = 0;
    std::string path;
};

struct GameOptions {
    bool headless = false;   // test backends for every platform piece, virtual clock
    bool realtime = false;   // with headless: keep the real clock
    bool audio = false;      // with headless: still open the audio device
    int64_t frames = -1;     // end after this many frames, as if the window had been closed
    bool windowed = false;   // windowed whatever the configuration says; the file is not changed
    bool uncapped = false;   // no pacing of Present
    std::string match;       // "dm" or "tm": start that match inside the first frame
    std::string stage;       // stage file for the match; empty: the placement file's first
    int bots = 7;            // bot count for the match
    int botSkill = 3;        // skill level (1 Novice to 5 Ace) of the match's bots
    bool autopilot = false;  // the local player is steered by a bot brain as well
    bool scores = false;     // match progress on stderr, the final score table on stdout
    bool profile = false;    // the profiler's report (real times) on the debug output at exit
    std::string script;      // scripted input file
    std::string dump;        // write the world state as JSON here at exit
    std::vector<ScreenshotRequest> screenshots;
    bool host = false;      // the networking manager's host request at start
    bool join = false;      // the networking manager's join request at start
    std::string broadcast;  // destination of broadcasts; empty: the default for the mode
    std::string replay;     // play this replay instead of starting the title
    bool verify = false;    // with replay: check every recorded checksum, print the outcome
    std::string framesOut;  // with replay: write frames as PNG into this directory
    std::string video;      // with replay: pipe the frames to ffmpeg, making this video
    int framesEvery = 1;    // with framesOut or video: every Nth frame
    int frameWidth = 0;     // with framesOut or video: the picture size (0: the back buffer's)
    int frameHeight = 0;
};

// Start-up, frame loop and shutdown; returns 0, or 1 when start-up failed (the error is on
// standard error and, when the window exists, in a message box).
int RunGame(const GameOptions& options);

// Plays the replay of options.replay (already checked by the caller): 0, or with verify 1 when
// a world differed from the recording; 1 when start-up failed.
int RunReplay(const GameOptions& options);

// The frame loop of a replay (core/ReplayRun.cpp); returns the frames run.
int64_t RunPlaybackLoop(const GameOptions& options);

// Whether RunFrame draws and shows the frame (the replay's fast frames are not drawn).
void SetFrameRendering(bool on);

// Start-up steps 1 to 10; the window is created through the given backend.
void StartUp(const GameOptions& options, platform::Window& window);
// One pass of the frame loop, steps 1 to 14.
void RunFrame();
// Runs frames until the game flow's quit request; a GameException ends the loop through
// HandleError. Returns the number of frames that ran.
int64_t RunFrameLoop(int64_t frameLimit);
// Shutdown steps 1 to 10.
void ShutDown();

// The window procedure: Close destroys the window, Destroy ends the program; both set
// the game flow's quit request and go on to the device framework.
long WindowProc(platform::WindowMessage message);

// The Escape binding: during a match with no screen over it, asks for the pause menu (opened at
// the end of the frame). Without a match, or with a screen up (which takes Escape as its back),
// it does nothing.
void EscapeAction();

// Puts the settings in force into every subsystem at once: the look, the volumes, the match
// lens, the bindings and the window size. The bot skill and count apply to the next match.
void ApplySettings();
// The settings screen's change: applied at once and written to the settings file.
void SettingsChanged();
// The match lens for a horizontal field of view in degrees (the default gives 1 radian).
float MatchFieldOfView(int horizontalDegrees);
