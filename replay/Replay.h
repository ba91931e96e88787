#pragma once
// Recording every match, and playing a recording back, through two points of the frame.
//
// The frame loop calls AfterNetwork between the network step and the message step (what the
// message handler is about to apply is the frame's input) and FrameEnd after the frame's end
// flags (the world checksum of every 30th frame). The match start's hook tells the recorder the
// random generator's state a match began from. Recording is always on unless a replay plays.
//
// Playback feeds a loaded replay through the same two points: the frame's world (a join), its
// match clock and its commands replace what the frame gathered, the replay clock gives every
// frame its recorded time, and the recorded checksums are compared with the world's.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/clock/Clock.h"
#include "replay/ReplayFile.h"

namespace replay {

// Replays are kept under GetUserDirs().data / "replays"; the newest this many.
inline constexpr size_t kKeptReplays = 50;

// --- Recording -------------------------------------------------------------------------------

// What the command line fixed for the run: the autopilot and a locked seed.
void ConfigureRecording(bool autopilot, std::optional<uint32_t> lockedSeed);
// Installs the match start hook; called once at start-up.
void InstallRecorder();
// The file being written, empty when no match is being recorded. A desync report names it.
std::filesystem::path CurrentReplayPath();
// The file of the last recording begun in this run (it may be closed by now).
std::filesystem::path LastReplayPath();
// Ends the recording at shutdown.
void StopRecording();
// Closes a recording still open and forgets the recorder's and the playback's state (tests);
// the clock a playback installed stays.
void ResetReplayState();

// The name of a replay begun at local time `when`: "YYYY-MM-DD_HHMMSS_<mode>_<stage>.tamoreplay",
// the stage without its extension.
std::string ReplayFileName(std::time_t when, int mode, const std::string& stage);
// Removes the oldest replays of `dir` beyond the newest `keep` (by name, which sorts by date).
void PruneReplays(const std::filesystem::path& dir, size_t keep);

// --- The frame's two points --------------------------------------------------------------------

// `caughtUp`: a network frame run in the same display frame as the one before it (a client
// catching up with its host); it is recorded with a step of 0 ms.
void AfterNetwork(bool caughtUp = false);
void FrameEnd();

// --- Playback --------------------------------------------------------------------------------

// Checks a loaded replay against this game and data directory: the game version and the stage
// file's content. Empty when it can be played; else the reason.
std::string CheckPlayable(const Replay& replay);

// Starts playing: recording off, the replay clock installed at the first frame's time, the
// match start hook setting the recorded random state. The game then starts the match (or, for
// a joined recording, the first AfterNetwork rebuilds the received world).
void BeginPlayback(Replay replay);
// Stops playing and installs the clock the game goes on with.
void EndPlayback(std::unique_ptr<platform::Clock> clock);
bool PlaybackActive();
const Replay& PlaybackReplay();
// Frames played so far (the frame now running counts once its AfterNetwork ran).
int64_t PlaybackFrame();
int64_t PlaybackFrameCount();
// True once every recorded frame has been played.
bool PlaybackFinished();
// The first frame whose world differs from the recording, and what each side held.
struct Mismatch {
    int64_t frame = 0;
    uint64_t recorded = 0;
    uint64_t replayed = 0;
};
std::optional<Mismatch> FirstMismatch();
// Checksums compared so far.
int64_t ChecksumsCompared();
// Seeking back: the match is ended by the caller and the playback returns to before frame 1,
// with the clock and the random state of the start.
void RewindPlayback();

}  // namespace replay
