/*
 * Records matches as a header, a starting world and one entry per frame, and plays them back by
 * putting the recorded commands and times in place of the live ones. AfterNetwork comes first in a
 * frame and FrameEnd last; both go to the playback half while player.active is set and to the
 * recording half otherwise. Recording fills recorder.current in the first call and writes it in
 * the second. Playback queues a frame's commands in the first, then compares checksums and moves
 * the clock in the second. OnMatchStart saves or restores the random state that a started match
 * depends on.
 */
#include "replay/Replay.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "core/UserDirs.h"
#include "core/Version.h"
#include "frontend/Screens.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "platform/clock/Clock.h"

namespace replay {

namespace {

// A chunk is written once this many frames or this many milliseconds have gathered, so a crash
// loses at most about a second.
constexpr size_t kFlushFrames = 60;
constexpr uint32_t kFlushMs = 1000;
// Commands the message handler applies.
constexpr int32_t kFirstCode = 1;
constexpr int32_t kLastCode = 12;

// Gives every frame of a playback the time its recording read.
class ReplayClock final : public platform::Clock {
  public:
    explicit ReplayClock(uint32_t now) : now_(now) {}
    uint32_t Milliseconds() override { return now_; }
    // Microseconds of the recorded time, as the headless virtual clock counts them.
    int64_t PerformanceCounter() override { return int64_t{now_} * 1000; }
    // Matches the counter's unit: a time of 5016 ms counts 5016000, which is 5.016 seconds. The
    // counter widens to 64 bits before multiplying, as a 32-bit product would wrap after about 71
    // minutes.
    int64_t PerformanceFrequency() override { return 1000000; }
    void Set(uint32_t now) { now_ = now; }

  private:
    uint32_t now_;
};

// What OnMatchStart saw, kept until the next RecordAfterNetwork, which either builds a header from
// it or drops it.
struct PendingStart {
    int mode = 0;
    std::string stage;
    int bots = 0;
    uint32_t randomState = 0;
    int32_t pickupCountdown = 0;
};

// Recording state that lives across frames. While recording is true, either unopened holds a
// header and no file exists yet, or the writer has a file open.
struct Recorder {
    bool autopilot = false;
    std::optional<uint32_t> lockedSeed;
    std::optional<PendingStart> pendingStart;
    ReplayWriter writer;
    std::filesystem::path path;
    // Outlives the recording, unlike path, which CloseRecording clears.
    std::filesystem::path lastPath;
    bool recording = false;
    Frame current;
    int64_t frames = 0;
    uint32_t lastTime = 0;
    uint32_t lastFlush = 0;
    // The rebuild count at the last AfterNetwork; a different count now means the world was
    // rebuilt in between.
    uint64_t lastRebuilds = 0;
    // The agent count at the last recorded frame end; a change by the next AfterNetwork makes that
    // frame carry a whole world.
    int32_t lastAgentCount = 0;
    // Scores of the last frame still in the match, written when the recording closes.
    std::vector<int32_t> lastScores;
    // A match's header until the end of its first frame: the world is kept as that frame
    // leaves it, once the title scene it started from is gone.
    std::optional<ReplayHeader> unopened;
};

// Playback state; assigning a fresh Player ends playback, because active starts false.
struct Player {
    bool active = false;
    Replay replay;
    int64_t frame = 0;  // frames whose AfterNetwork ran
    // Not owned: the active clock slot owns it, so it is valid only between BeginPlayback and
    // EndPlayback.
    ReplayClock* clock = nullptr;
    uint32_t now = 0;
    // Set once the recorded random state has been restored, so a later match start does not
    // restore it again.
    bool startSeen = false;
    std::optional<Mismatch> mismatch;
    int64_t compared = 0;
};

Recorder recorder;
Player player;

std::string ModeName(int mode) {
    return mode == 1 ? "tm" : "dm";
}

// Uses the same world pass the network code builds, so the replay holds what RebuildWorld takes. A
// negative local player is passed as 0.
WorldImage TakeWorld() {
    NetworkingManager::WorldPass pass = networkingManager.BuildWorldPass(
        std::max<int32_t>(worldData.localPlayer, 0), networkingManager.MachineId());
    WorldImage image;
    image.setup = pass.setup;
    image.list = std::move(pass.list);
    image.extras = std::move(pass.extras);
    image.end = pass.end;
    return image;
}

// The reverse of TakeWorld. It copies rather than moves, so the image is still there after a
// rewind. An image holds a whole pass, hence both flags are set.
NetworkingManager::WorldPass PassOf(const WorldImage& image) {
    NetworkingManager::WorldPass pass;
    pass.haveSetup = true;
    pass.complete = true;
    pass.setup = image.setup;
    pass.list = image.list;
    pass.extras = image.extras;
    pass.end = image.end;
    return pass;
}

// The result must fit in 64 characters with its terminator; the formats used here give 17 and 19.
std::string LocalTimeText(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

// Runs at a match start. Recording takes the random state here, before the frame goes on drawing
// from it; playback puts the same state back at the same point.
void OnMatchStart(MatchState mode, const std::string& stage, int bots) {
    if (player.active) {
        // The playback's own match start: from the recorded generator state.
        if (!player.startSeen && !player.replay.header.joined) {
            SetRandomState(player.replay.header.randomState);
            // The start does not set the pickup countdown: the frames before it (a title
            // shown for a while, a match seeked back from) have counted it down.
            worldData.pickupCountdown = player.replay.header.pickupCountdown;
            player.startSeen = true;
        }
        return;
    }
    recorder.pendingStart = PendingStart{static_cast<int>(mode), stage, bots, GetRandomState(),
                                         worldData.pickupCountdown};
}

// Does nothing when no recording runs, so callers need not check first.
void CloseRecording(EndReason reason) {
    if (!recorder.recording) {
        return;
    }
    recorder.writer.Close(reason, recorder.lastScores);
    recorder.recording = false;
    recorder.path.clear();
}

// Opens the file and resets the frame counters. On failure recording stays false, and the match
// goes on without a replay.
void BeginRecording(const ReplayHeader& header) {
    recorder.recording = false;
    const std::filesystem::path dir = GetUserDirs().data / "replays";
    if (!EnsureDirectory(dir)) {
        std::fprintf(stderr, "tamo: cannot create %s; this match is not recorded\n", dir.c_str());
        return;
    }
    const std::string name = ReplayFileName(std::time(nullptr), header.mode, header.stage);
    std::filesystem::path path = dir / name;
    // Two games started in the same second: the later one gets a number.
    for (int n = 2; !recorder.writer.Open(path, header); ++n) {
        std::error_code error;
        // A failed open is taken as a name clash only if the file exists. Any other failure gives
        // up at once, and so does a clash on number 99.
        if (!std::filesystem::exists(path, error) || n > 99) {
            std::fprintf(stderr, "tamo: cannot write %s; this match is not recorded\n",
                         path.c_str());
            return;
        }
        // The number goes between stem and extension: after NAME.tamoreplay comes
        // NAME_2.tamoreplay, then NAME_3.tamoreplay.
        const std::string stem = name.substr(0, name.size() - std::string(".tamoreplay").size());
        path = dir / (stem + "_" + std::to_string(n) + ".tamoreplay");
    }
    recorder.path = path;
    recorder.lastPath = path;
    recorder.recording = true;
    recorder.frames = 0;
    // Playback starts its clock at the header's startTime, so the first time step has to count
    // from there too.
    recorder.lastTime = header.startTime;
    recorder.lastFlush = header.startTime;
    // Pruned after the new file is open, so that it counts among the kept ones.
    PruneReplays(dir, kKeptReplays);
}

// With joined false, recorder.pendingStart must be set. The world and its checksum are left for
// the caller to fill in.
ReplayHeader StartHeader(bool joined) {
    ReplayHeader header;
    header.gameVersion = kGameVersion;
    header.joined = joined;
    // A client that joins a running match has no start to go by, so the values come from the game
    // as it stands.
    if (joined) {
        header.stage = objectManager.stageName;
        header.mode = static_cast<int32_t>(worldData.matchState);
        header.bots = 0;
        header.randomState = GetRandomState();
    } else {
        header.stage = recorder.pendingStart->stage;
        header.mode = recorder.pendingStart->mode;
        header.bots = recorder.pendingStart->bots;
        header.randomState = recorder.pendingStart->randomState;
        header.pickupCountdown = recorder.pendingStart->pickupCountdown;
    }
    // A stage file that cannot be hashed is recorded as 0; CheckPlayable compares this value with
    // the hash of the stage it finds.
    header.stageHash = HashFile("Assets/Map Data/" + header.stage).value_or(0);
    header.autopilot = recorder.autopilot;
    header.seedLocked = recorder.lockedSeed.has_value();
    header.seed = recorder.lockedSeed.value_or(0);
    if (const char* rules = std::getenv("TAMO_BOT_RULES")) {
        header.botRules = rules;
    }
    header.startTime = platform::TimeGetTime();
    header.localPlayer = worldData.localPlayer;
    header.recordedAt = LocalTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
    return header;
}

std::vector<Command> QueuedCommands() {
    // Sorted as a copy, so recording does not disturb the live queue. The sort is stable: commands
    // with the same code keep their arrival order.
    std::vector<Message> queue = messageHandler.queue;
    // The order the message handler applies them in.
    std::stable_sort(queue.begin(), queue.end(),
                     [](const Message& x, const Message& y) { return x.code < y.code; });
    std::vector<Command> commands;
    commands.reserve(queue.size());
    for (const Message& message : queue) {
        // Only codes 1 to 12 are kept, which also makes the narrowing to uint8_t below lossless.
        if (message.code < kFirstCode || message.code > kLastCode) {
            continue;
        }
        commands.push_back(Command{message.player, static_cast<uint8_t>(message.code), message.a,
                                   message.b, message.c});
    }
    return commands;
}

// Decides whether a recording begins, then collects the frame's inputs. It has to run before the
// message handler empties the queue, or the commands would be lost.
void RecordAfterNetwork() {
    const bool inMatch = InMatch(worldData.matchState);
    const bool rebuilt = networkingManager.WorldRebuilds() != recorder.lastRebuilds;
    bool begun = false;
    // A match started here. Any earlier recording is closed, and the file waits for
    // RecordFrameEnd, which adds the world to the header.
    if (recorder.pendingStart && inMatch) {
        CloseRecording(EndReason::MatchEnded);
        recorder.unopened = StartHeader(false);
        recorder.recording = true;
        recorder.frames = 0;
        recorder.lastTime = recorder.unopened->startTime;
        recorder.lastFlush = recorder.unopened->startTime;
        begun = true;
    } else if (!recorder.recording && inMatch && rebuilt &&
               networkingManager.Role() == NetworkingManager::kClient) {
        // A client whose world was just rebuilt has joined a match. The world is complete already,
        // so the file is opened right away.
        ReplayHeader header = StartHeader(true);
        header.world = TakeWorld();
        header.startChecksum = networkingManager.WorldChecksum();
        BeginRecording(header);
        begun = true;
    }
    // Dropped even when no match is running, so an old start cannot be taken for a later one.
    recorder.pendingStart.reset();
    // Updated even while idle, so an old rebuild is not mistaken for a fresh join.
    recorder.lastRebuilds = networkingManager.WorldRebuilds();
    if (!recorder.recording) {
        return;
    }
    const uint32_t now = platform::TimeGetTime();
    recorder.current = Frame();
    // The first frame has no step, as the header's startTime already gives its time.
    recorder.current.timeStep = begun ? 0 : now - recorder.lastTime;
    recorder.lastTime = now;
    // Rebuilds and agent changes do not come from the commands, so the frame carries the resulting
    // world. The first frame needs none because the header has it.
    if (!begun && (rebuilt || worldData.agentCount != recorder.lastAgentCount)) {
        recorder.current.world = TakeWorld();
    }
    if (worldData.networkElapsedMs >= 0) {
        // A network game's match time counts network frames, not the clock: played back as
        // a clock standing at that time, so the match ends on the same frame.
        recorder.current.matchClock =
            MatchClockState{static_cast<int32_t>(worldData.networkElapsedMs), 0};
    } else if (networkingManager.Role() == NetworkingManager::kClient) {
        // Stored as time since the start, so playback can rebuild it from its own clock: a start
        // of 1000 at time 5000 is kept as 4000.
        recorder.current.matchClock =
            MatchClockState{worldData.matchClock.offset, now - worldData.matchClock.start};
    }
    recorder.current.commands = QueuedCommands();
}

// Finishes the frame that RecordAfterNetwork began. The frame that ends the match is written too,
// before the file is closed.
void RecordFrameEnd() {
    if (!recorder.recording) {
        return;
    }
    if (recorder.unopened) {
        // First frame of a started match: the header gets the world as this frame leaves it.
        // PlayFrameEnd compares startChecksum at the same point.
        ReplayHeader header = std::move(*recorder.unopened);
        recorder.unopened.reset();
        header.world = TakeWorld();
        header.startChecksum = networkingManager.WorldChecksum();
        BeginRecording(header);
        // The file could not be opened, so nothing more is written for this match.
        if (!recorder.recording) {
            return;
        }
    }
    ++recorder.frames;
    if (recorder.frames % kChecksumEvery == 0) {
        recorder.current.checksum = networkingManager.WorldChecksum();
    }
    recorder.writer.AddFrame(recorder.current);
    recorder.lastAgentCount = worldData.agentCount;
    // Not updated once the match is over, so the scores saved are those of the last frame in play.
    if (InMatch(worldData.matchState)) {
        recorder.lastScores.assign(worldData.scores.begin(),
                                   worldData.scores.begin() + worldData.agentCount);
    }
    if (!InMatch(worldData.matchState)) {
        CloseRecording(EndReason::MatchEnded);
        return;
    }
    const uint32_t now = platform::TimeGetTime();
    // Whichever limit comes first. Unsigned subtraction survives the clock's wrap: from 4294967000
    // to 200 is 496 ms, so no flush yet.
    if (recorder.writer.PendingFrames() >= kFlushFrames || now - recorder.lastFlush >= kFlushMs) {
        recorder.writer.Flush();
        recorder.lastFlush = now;
    }
}

// The world at the start: as the join left it, or as the match's first frame left it.
void CompareStart() {
    const uint64_t sum = networkingManager.WorldChecksum();
    ++player.compared;
    // Only the first mismatch is kept, since one difference usually causes those after it. It is
    // reported as frame 1, as frames count from 1 there.
    if (sum != player.replay.header.startChecksum && !player.mismatch) {
        player.mismatch = Mismatch{1, player.replay.header.startChecksum, sum};
    }
}

// Sets up the next recorded frame for the game to run. Past the last one it changes nothing.
void PlayAfterNetwork() {
    if (PlaybackFinished()) {
        return;
    }
    const Replay& replay = player.replay;
    const Frame& frame = replay.frames[static_cast<size_t>(player.frame)];
    if (player.frame == 0) {
        // A joined recording has no match start to play, so any open menu is closed and the world
        // is built straight from the header.
        if (replay.header.joined) {
            if (gameFlow.activeMenu != nullptr) {
                CloseTitleMenu();
                gameFlow.activeMenu = nullptr;
            }
            gameFlow.Cancel(FlowRequest::CloseMenu);
            networkingManager.RebuildWorld(PassOf(replay.header.world), replay.header.localPlayer);
            CompareStart();
        }
    }
    if (frame.world) {
        // The match clock is carried across the rebuild; a recorded clock for this frame is
        // applied afterwards and takes precedence.
        const GameTimer clock = worldData.matchClock;
        networkingManager.RebuildWorld(PassOf(*frame.world), worldData.localPlayer);
        worldData.matchClock = clock;
    }
    if (frame.matchClock) {
        worldData.matchClock.offset = frame.matchClock->offset;
        // With 4000 ms recorded and the replay clock at 5000, the start becomes 1000, as it was
        // when recorded.
        worldData.matchClock.start = platform::TimeGetTime() - frame.matchClock->sinceStart;
    }
    // Live commands are thrown away, so only recorded ones reach the message handler, in the order
    // they were saved.
    messageHandler.queue.clear();
    for (const Command& command : frame.commands) {
        Message message;
        message.player = command.player;
        message.code = command.code;
        message.a = command.a;
        message.b = command.b;
        message.c = command.c;
        messageHandler.queue.push_back(message);
    }
    // From here until the next call, the running frame is player.frame - 1; PlayFrameEnd relies on
    // that.
    ++player.frame;
}

void PlayFrameEnd() {
    // No frame has been set up yet, so there is nothing to compare.
    if (player.frame == 0) {
        return;
    }
    const Replay& replay = player.replay;
    const Frame& frame = replay.frames[static_cast<size_t>(player.frame - 1)];
    // Counterpart of the header finished in RecordFrameEnd; a joined replay was compared before
    // its first frame ran.
    if (player.frame == 1 && !replay.header.joined) {
        CompareStart();
    }
    if (frame.checksum) {
        const uint64_t sum = networkingManager.WorldChecksum();
        ++player.compared;
        if (sum != *frame.checksum && !player.mismatch) {
            player.mismatch = Mismatch{player.frame, *frame.checksum, sum};
        }
    }
    // Moves the clock to the coming frame's time before that frame begins. With a start of 5000
    // and steps 0, 16 and 17, the frames see 5000, 5016 and 5033.
    if (static_cast<size_t>(player.frame) < replay.frames.size()) {
        player.now += replay.frames[static_cast<size_t>(player.frame)].timeStep;
        player.clock->Set(player.now);
    }
}

}  // namespace

// Takes effect with the next header; one already built keeps its values.
void ConfigureRecording(bool autopilot, std::optional<uint32_t> lockedSeed) {
    recorder.autopilot = autopilot;
    recorder.lockedSeed = lockedSeed;
}

void InstallRecorder() {
    matchStartHook = OnMatchStart;
}

// Empty during a started match's first frame too, since its file is opened only when that frame
// ends.
std::filesystem::path CurrentReplayPath() {
    return recorder.recording ? recorder.path : std::filesystem::path();
}

std::filesystem::path LastReplayPath() {
    return recorder.lastPath;
}

void StopRecording() {
    CloseRecording(EndReason::Quit);
}

// Closes the file before clearing, because closing still needs the last scores.
void ResetReplayState() {
    CloseRecording(EndReason::Quit);
    // The writer is closed now; everything else goes back to its start.
    recorder.autopilot = false;
    recorder.lockedSeed.reset();
    recorder.pendingStart.reset();
    recorder.path.clear();
    recorder.lastPath.clear();
    recorder.current = Frame();
    recorder.frames = 0;
    recorder.lastTime = 0;
    recorder.lastFlush = 0;
    recorder.lastRebuilds = 0;
    recorder.lastAgentCount = 0;
    recorder.lastScores.clear();
    recorder.unopened.reset();
    player = Player();
}

namespace {
// Defined below recorder and player, so both are already constructed when this is.
const GlobalReset replayReset(ResetStep::kReplay, ResetReplayState);
}  // namespace

// Date and time come first, so names sort by age, which PruneReplays relies on. Mode 1 with a
// stage file called "Old Town.map" ends in _tm_Old-Town.tamoreplay.
std::string ReplayFileName(std::time_t when, int mode, const std::string& stage) {
    std::string name = std::filesystem::path(stage).stem().string();
    for (char& c : name) {
        // Tested byte by byte, so a two-byte UTF-8 letter becomes two dashes.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!plain) {
            c = '-';
        }
    }
    return LocalTimeText(when, "%Y-%m-%d_%H%M%S") + "_" + ModeName(mode) + "_" + name +
           ".tamoreplay";
}

void PruneReplays(const std::filesystem::path& dir, size_t keep) {
    std::error_code error;
    std::vector<std::filesystem::path> files;
    // With the error code given, a directory that cannot be opened yields no entries instead of
    // throwing.
    for (const auto& entry : std::filesystem::directory_iterator(dir, error)) {
        if (entry.path().extension() == ".tamoreplay") {
            files.push_back(entry.path());
        }
    }
    if (files.size() <= keep) {
        return;
    }
    std::sort(files.begin(), files.end());
    // Removes from the oldest on: with 5 files and keep 3, k takes 0 and 1. Adding rather than
    // subtracting avoids unsigned underflow. A file that cannot be removed is skipped.
    for (size_t k = 0; k + keep < files.size(); ++k) {
        std::filesystem::remove(files[k], error);
    }
}

void AfterNetwork() {
    if (player.active) {
        PlayAfterNetwork();
    } else {
        RecordAfterNetwork();
    }
}

void FrameEnd() {
    if (player.active) {
        PlayFrameEnd();
    } else {
        RecordFrameEnd();
    }
}

// Returns an empty string when the replay can be played, or else the end of a sentence whose
// subject the caller supplies. The version is compared first.
std::string CheckPlayable(const Replay& replay) {
    const ReplayHeader& header = replay.header;
    if (header.gameVersion != kGameVersion) {
        return "was recorded by tamo " + header.gameVersion + "; this is tamo " + kGameVersion;
    }
    const std::optional<uint64_t> hash = HashFile("Assets/Map Data/" + header.stage);
    if (!hash) {
        return "needs the stage " + header.stage + ", which this game lacks";
    }
    // The same commands on a changed stage would lead to a different match.
    if (*hash != header.stageHash) {
        return "was recorded on another version of the stage " + header.stage +
               " (its content differs)";
    }
    if (replay.frames.empty()) {
        return "holds no whole frame";
    }
    return {};
}

void BeginPlayback(Replay replay) {
    CloseRecording(EndReason::Quit);
    player = Player();
    player.active = true;
    player.replay = std::move(replay);
    player.now = player.replay.header.startTime;
    auto clock = std::make_unique<ReplayClock>(player.now);
    // The raw pointer is taken before ownership passes to the active clock, so that PlayFrameEnd
    // can still set the time.
    player.clock = clock.get();
    platform::SetActiveClock(std::move(clock));
    matchStartHook = OnMatchStart;
}

// Player is cleared first, so no pointer to the replay clock remains when the given clock takes
// its place.
void EndPlayback(std::unique_ptr<platform::Clock> clock) {
    player = Player();
    platform::SetActiveClock(std::move(clock));
}

bool PlaybackActive() {
    return player.active;
}

const Replay& PlaybackReplay() {
    return player.replay;
}

int64_t PlaybackFrame() {
    return player.frame;
}

int64_t PlaybackFrameCount() {
    return static_cast<int64_t>(player.replay.frames.size());
}

// False when no playback is active, even though both counts are then 0.
bool PlaybackFinished() {
    return player.active && player.frame >= PlaybackFrameCount();
}

std::optional<Mismatch> FirstMismatch() {
    return player.mismatch;
}

int64_t ChecksumsCompared() {
    return player.compared;
}

// Needs an active playback, as it uses the replay clock. Clearing startSeen lets the next match
// start restore the random state again; the first mismatch and the comparison count are kept.
void RewindPlayback() {
    player.frame = 0;
    player.startSeen = false;
    player.now = player.replay.header.startTime;
    player.clock->Set(player.now);
}

}  // namespace replay
