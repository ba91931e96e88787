#pragma once
// The replay file: a match kept as what it started from and the commands of every frame.
//
// Layout: the magic "TAMORPLY", a little-endian u32 format version, then chunks. A chunk is
// u32 raw size, u32 packed size, u32 CRC-32 of the packed bytes, u32 CRC-32 of those twelve
// bytes, and the bytes packed with zlib. The first chunk is the header; every later one holds
// whole frame records, about a second of them, so a crash loses at most the chunk being filled.
//
// Frame records, one tag byte each: a frame (time step, the commands applied, in order), a
// world checksum (after every 30th frame), a world (rebuilt by a network join), a match clock
// (set by the host's frame end) and the end of the recording.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/MessageHandler.h"
#include "network/Packet.h"

namespace replay {

inline constexpr char kMagic[8] = {'T', 'A', 'M', 'O', 'R', 'P', 'L', 'Y'};
inline constexpr uint32_t kFormatVersion = 1;
// A world checksum is kept after every 30th frame.
inline constexpr int64_t kChecksumEvery = 30;

// The world as the network transfer sends it: setup, snapshot packets, extras, end.
struct WorldImage {
    Packet setup;
    std::vector<Packet> list;
    std::vector<Packet> extras;
    Packet end;
};

struct ReplayHeader {
    std::string gameVersion;
    std::string stage;         // file name under "Assets/Map Data/"
    uint64_t stageHash = 0;    // XXH64 of the stage file's bytes
    int32_t mode = 0;          // 0 deathmatch, 1 team match
    int32_t bots = 0;          // bots asked for at the match start
    bool autopilot = false;    // the local player was steered by a bot brain
    bool seedLocked = false;   // --seed: later reseeds from the clock did nothing
    bool joined = false;       // the recording began with a world received at a join
    std::string botRules;      // TAMO_BOT_RULES of the recording run; empty when unset
    uint32_t seed = 0;         // the locked seed, 0 without one
    uint32_t randomState = 0;  // at the match start (or after the join's rebuild)
    uint32_t startTime = 0;    // the clock (ms) in the first frame
    int32_t localPlayer = 0;
    int32_t pickupCountdown = 0;  // before the match start (the start does not set it)
    std::string recordedAt;       // local time "YYYY-MM-DD HH:MM:SS"
    WorldImage world;             // the world at the start or at the join
    uint64_t startChecksum = 0;
};

// One command as the message handler applies it.
struct Command {
    uint8_t player = 0;
    uint8_t code = 0;
    int16_t a = 0;
    int16_t b = 0;
    int16_t c = 0;
    bool operator==(const Command&) const = default;
};

struct MatchClockState {
    int32_t offset = 0;
    uint32_t sinceStart = 0;  // the clock's now minus its start
};

struct Frame {
    uint32_t timeStep = 0;  // ms since the previous frame (0 for the first and one caught up)
    std::vector<Command> commands;
    std::optional<WorldImage> world;  // rebuilt before this frame's commands
    std::optional<MatchClockState> matchClock;
    std::optional<uint64_t> checksum;  // the world at the end of this frame
};

enum class EndReason : uint8_t { Quit = 1, MatchEnded = 2 };

struct Replay {
    ReplayHeader header;
    std::vector<Frame> frames;
    std::optional<EndReason> end;      // absent: the recording was cut short
    std::vector<int32_t> finalScores;  // of the seated players, at the end
    bool cutShort = false;             // bytes after the last whole chunk were dropped
};

// Writes a replay as it is played: the header at Open, then frames; Flush writes the frames
// gathered so far as one chunk and flushes the file.
class ReplayWriter {
  public:
    ReplayWriter() = default;
    ~ReplayWriter();
    ReplayWriter(const ReplayWriter&) = delete;
    ReplayWriter& operator=(const ReplayWriter&) = delete;

    // Creates the file (never replacing one) and writes the header; false when it cannot.
    bool Open(const std::filesystem::path& path, const ReplayHeader& header);
    bool IsOpen() const { return file_ != nullptr; }
    void AddFrame(const Frame& frame);
    // Frames gathered since the last flush.
    size_t PendingFrames() const { return pendingFrames_; }
    void Flush();
    // Writes the end record with the seated players' last scores and closes the file.
    void Close(EndReason reason, const std::vector<int32_t>& scores = {});

  private:
    void WriteChunk(const std::vector<uint8_t>& raw);
    std::FILE* file_ = nullptr;
    std::vector<uint8_t> pending_;
    size_t pendingFrames_ = 0;
};

// Why a file cannot be played.
struct LoadError {
    std::string reason;
};

// Reads a whole replay. Errors (not a replay, another format version, a damaged chunk, a
// header cut short) leave `error` set; a body cut short keeps the whole chunks before the cut.
std::optional<Replay> LoadReplay(const std::filesystem::path& path, LoadError& error);

// Reads only the header (the replay list).
std::optional<ReplayHeader> LoadReplayHeader(const std::filesystem::path& path, LoadError& error);

// Encodings, public for tests.
std::vector<uint8_t> EncodeHeader(const ReplayHeader& header);
bool DecodeHeader(const std::vector<uint8_t>& raw, ReplayHeader& header);
void EncodeFrame(const Frame& frame, std::vector<uint8_t>& out);

// XXH64 of a file's bytes; nullopt when it cannot be read.
std::optional<uint64_t> HashFile(const std::filesystem::path& path);

}  // namespace replay
