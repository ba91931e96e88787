/*
 * Turns a recorded match into a compact file and back. After a magic and a format number the file
 * is a row of zlib-packed chunks, each with a checksummed head: the first holds the header, the
 * later ones runs of tagged records. Writing goes from EncodeFrame into a pending buffer, which
 * Flush packs into one chunk; loading checks and unpacks the chunks first, then decodes their
 * records in order. Nothing in the bytes names a field, so each encoder and its decoder must
 * change together. A file that ends early still loads up to its last whole chunk, while a damaged
 * one is refused.
 */
#include "replay/ReplayFile.h"

#include <xxhash.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace replay {

namespace {

// Frame record tags.
constexpr uint8_t kTagFrame = 1;
// Belongs to the frame record before it, whereas a world or match clock record belongs to the
// frame record after it.
constexpr uint8_t kTagChecksum = 2;
constexpr uint8_t kTagWorld = 3;
constexpr uint8_t kTagMatchClock = 4;
constexpr uint8_t kTagEnd = 5;

// Header bit flags.
constexpr uint8_t kFlagAutopilot = 1;
// Separate bits of one header byte: an autopilot run of a joined match is stored as 1 | 4 = 5.
constexpr uint8_t kFlagSeedLocked = 2;
constexpr uint8_t kFlagJoined = 4;

// Raw size, packed size, CRC-32 of the packed bytes, CRC-32 of these three: a damaged size is
// told from a file that ends early.
constexpr size_t kChunkHead = 16;
// No chunk of a real replay comes near this: a bound that keeps a damaged size from asking
// for gigabytes.
constexpr uint32_t kMaxChunkBytes = 64u << 20;
// A world holds at most 8 agents and a few hundred objects.
constexpr uint32_t kMaxWorldPackets = 4096;

// Appends to a vector it only refers to, so the vector must outlive it. What is already in the
// vector stays, which lets records pile up in one buffer.
class Out {
  public:
    explicit Out(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    void U8(uint8_t v) { bytes_.push_back(v); }
    // Lowest byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01.
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    void U64(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            bytes_.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    // Seven bits a byte, lowest first, the top bit set while more follow. 300 becomes AC 02: its
    // low seven bits are 2C, marked with 80, and 300 >> 7 = 2 ends it.
    void Var(uint64_t v) {
        while (v >= 0x80) {
            bytes_.push_back(static_cast<uint8_t>(v | 0x80));
            v >>= 7;
        }
        bytes_.push_back(static_cast<uint8_t>(v));
    }
    // Small signed values in one byte: zig-zag, then a varint.
    void Signed(int32_t v) {
        // The sign moves to the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3, so -64 to 63 fit one
        // byte. Without it a negative value would take five bytes.
        Var((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
    }
    void Text(const std::string& text) {
        Var(text.size());
        bytes_.insert(bytes_.end(), text.begin(), text.end());
    }
    // No length is written, as a reader takes exactly kPacketSize bytes for a packet.
    void Raw(const Packet& packet) {
        bytes_.insert(bytes_.end(), packet.bytes.begin(), packet.bytes.end());
    }
    // Both counts come ahead of the packets because nothing else marks where the list stops and
    // the extras begin.
    void World(const WorldImage& world) {
        Var(world.list.size());
        Var(world.extras.size());
        Raw(world.setup);
        for (const Packet& packet : world.list) {
            Raw(packet);
        }
        for (const Packet& packet : world.extras) {
            Raw(packet);
        }
        Raw(world.end);
    }

  private:
    std::vector<uint8_t>& bytes_;
};

// Reads from a byte range; any read past the end sets `failed` and yields zeros.
class In {
  public:
    In(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool failed = false;
    bool AtEnd() const { return at_ >= size_; }
    // A read past the end does not advance, so AtEnd stays true and callers can read a whole
    // record before looking at `failed` once.
    uint8_t U8() {
        if (at_ >= size_) {
            failed = true;
            return 0;
        }
        return data_[at_++];
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v |= static_cast<uint32_t>(U8()) << (8 * i);
        }
        return v;
    }
    uint64_t U64() {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) {
            v |= static_cast<uint64_t>(U8()) << (8 * i);
        }
        return v;
    }
    // Takes ten bytes at most, enough for 64 bits; a tenth that still asks for more is a failure.
    // At the end of the data U8 yields 0, which has no top bit, so the loop stops there with
    // `failed` already set.
    uint64_t Var() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t byte = U8();
            v |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) {
                return v;
            }
        }
        failed = true;
        return 0;
    }
    int32_t Signed() {
        const auto z = static_cast<uint32_t>(Var());
        // Undoes the zig-zag: ~(z & 1) + 1 is 0 for an even z and all ones for an odd one. For z =
        // 5 that gives 2 ^ 0xFFFFFFFF, which is -3.
        return static_cast<int32_t>((z >> 1) ^ (~(z & 1) + 1));
    }
    std::string Text() {
        const uint64_t length = Var();
        // The length comes from the file, so it is held against the bytes left before a string of
        // that size is made. Subtracting avoids the overflow that at_ + length could have.
        if (length > size_ - std::min(at_, size_)) {
            failed = true;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(data_ + at_), length);
        at_ += length;
        return text;
    }
    Packet Raw() {
        Packet packet;
        if (size_ - std::min(at_, size_) < kPacketSize) {
            failed = true;
            at_ = size_;
            return packet;
        }
        std::memcpy(packet.bytes.data(), data_ + at_, kPacketSize);
        at_ += kPacketSize;
        return packet;
    }
    // On failure `world` may be partly filled. The callers here look at `failed` afterwards and
    // not at the returned value.
    bool World(WorldImage& world) {
        const uint64_t listCount = Var();
        const uint64_t extrasCount = Var();
        // Checked before the first packet is read, so a wrong count cannot make the vectors grow
        // without end; the loops below also stop at the first short read.
        if (failed || listCount > kMaxWorldPackets || extrasCount > kMaxWorldPackets) {
            failed = true;
            return false;
        }
        world.setup = Raw();
        world.list.clear();
        world.extras.clear();
        for (uint64_t k = 0; k < listCount && !failed; ++k) {
            world.list.push_back(Raw());
        }
        for (uint64_t k = 0; k < extrasCount && !failed; ++k) {
            world.extras.push_back(Raw());
        }
        world.end = Raw();
        return !failed;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

uint32_t Crc(const uint8_t* data, size_t size) {
    return static_cast<uint32_t>(crc32(0L, data, static_cast<uInt>(size)));
}

void PutU32(std::vector<uint8_t>& bytes, uint32_t v) {
    Out(bytes).U32(v);
}

// The caller must know that four bytes are there; nothing is checked here.
uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The chunks of a file after its magic and version. `cut` is set when bytes after the last
// whole chunk remain; false with `error` set when a whole chunk is damaged.
bool ReadChunks(const std::vector<uint8_t>& file, size_t from, size_t maxChunks,
                std::vector<std::vector<uint8_t>>& chunks, bool& cut, LoadError& error) {
    // Returns true for a cut file as well, with the whole chunks before the cut kept. With
    // `maxChunks` reached the rest is not looked at, so `cut` then says nothing about it.
    size_t at = from;
    cut = false;
    while (at < file.size() && chunks.size() < maxChunks) {
        if (file.size() - at < kChunkHead) {
            cut = true;
            return true;
        }
        const uint32_t rawSize = GetU32(&file[at]);
        const uint32_t packedSize = GetU32(&file[at + 4]);
        const uint32_t crc = GetU32(&file[at + 8]);
        // Has to come before the sizes are used: a damaged packed size could otherwise run past
        // the end of the file and pass for a cut one.
        if (Crc(&file[at], 12) != GetU32(&file[at + 12])) {
            error.reason = "chunk " + std::to_string(chunks.size()) +
                           " is damaged (its head does not match its checksum, at byte " +
                           std::to_string(at) + ")";
            return false;
        }
        if (rawSize > kMaxChunkBytes || packedSize > kMaxChunkBytes) {
            error.reason = "chunk " + std::to_string(chunks.size()) + " is damaged (bad size)";
            return false;
        }
        // The head is known to fit, so the subtraction cannot wrap. A chunk that says 100 packed
        // bytes with 60 left in the file counts as cut, not as damaged.
        if (file.size() - at - kChunkHead < packedSize) {
            cut = true;
            return true;
        }
        const uint8_t* packed = &file[at + kChunkHead];
        if (Crc(packed, packedSize) != crc) {
            error.reason = "chunk " + std::to_string(chunks.size()) +
                           " is damaged (checksum mismatch at byte " + std::to_string(at) + ")";
            return false;
        }
        std::vector<uint8_t> raw(rawSize);
        uLongf length = rawSize;
        // `length` goes in as the room available and comes out as the bytes produced. Unpacking
        // can succeed with fewer bytes than the head promised, hence the second test.
        if (uncompress(raw.data(), &length, packed, packedSize) != Z_OK || length != rawSize) {
            error.reason = "chunk " + std::to_string(chunks.size()) + " does not unpack";
            return false;
        }
        chunks.push_back(std::move(raw));
        at += kChunkHead + packedSize;
    }
    return true;
}

bool ReadFileBytes(const std::filesystem::path& path, std::vector<uint8_t>& bytes,
                   LoadError& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error.reason = "cannot be opened";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return true;
}

// Magic and version, then the header chunk.
bool ReadStart(const std::vector<uint8_t>& file, size_t maxChunks,
               std::vector<std::vector<uint8_t>>& chunks, bool& cut, ReplayHeader& header,
               LoadError& error) {
    if (file.size() < sizeof kMagic || std::memcmp(file.data(), kMagic, sizeof kMagic) != 0) {
        // A start of the magic, or nothing at all, is what a replay cut at once leaves.
        error.reason = file.size() < sizeof kMagic &&
                               (file.empty() || std::memcmp(file.data(), kMagic, file.size()) == 0)
                           ? "is truncated (the file ends inside its header)"
                           : "is not a Tamo replay";
        return false;
    }
    if (file.size() < sizeof kMagic + 4) {
        error.reason = "is truncated (the file ends inside its header)";
        return false;
    }
    // Must match exactly, and is tested before any chunk is read, since the layout of what follows
    // depends on it.
    const uint32_t version = GetU32(&file[sizeof kMagic]);
    if (version != kFormatVersion) {
        error.reason = "has replay format version " + std::to_string(version) +
                       "; this game reads version " + std::to_string(kFormatVersion);
        return false;
    }
    if (!ReadChunks(file, sizeof kMagic + 4, maxChunks, chunks, cut, error)) {
        // Puts the chunk's message behind the verb the other reasons start with, as in "is
        // corrupted: chunk 2 does not unpack".
        error.reason = "is corrupted: " + error.reason;
        return false;
    }
    // ReadChunks reports no error when the very first chunk is incomplete, so that case shows up
    // here as an empty list.
    if (chunks.empty()) {
        error.reason = "is truncated (the file ends inside its header)";
        return false;
    }
    if (!DecodeHeader(chunks.front(), header)) {
        error.reason = "is corrupted: the header does not decode";
        return false;
    }
    return true;
}

}  // namespace

// The order of these calls is the file's layout and DecodeHeader repeats it line by line. A field
// added, removed or moved needs the same change there and a new kFormatVersion, or older files
// would be misread.
std::vector<uint8_t> EncodeHeader(const ReplayHeader& h) {
    std::vector<uint8_t> bytes;
    Out out(bytes);
    out.Text(h.gameVersion);
    out.Text(h.stage);
    out.U64(h.stageHash);
    out.U8(static_cast<uint8_t>(h.mode));
    out.U8(static_cast<uint8_t>(h.bots));
    out.U8(static_cast<uint8_t>((h.autopilot ? kFlagAutopilot : 0) |
                                (h.seedLocked ? kFlagSeedLocked : 0) |
                                (h.joined ? kFlagJoined : 0)));
    out.Text(h.botRules);
    out.U32(h.seed);
    out.U32(h.randomState);
    out.U32(h.startTime);
    out.Signed(h.localPlayer);
    out.Signed(h.pickupCountdown);
    out.Text(h.recordedAt);
    // Written for a match that was not joined too, so the header has one layout in both cases.
    out.World(h.world);
    out.U64(h.startChecksum);
    return bytes;
}

bool DecodeHeader(const std::vector<uint8_t>& raw, ReplayHeader& h) {
    In in(raw.data(), raw.size());
    h.gameVersion = in.Text();
    h.stage = in.Text();
    h.stageHash = in.U64();
    h.mode = in.U8();
    h.bots = in.U8();
    const uint8_t flags = in.U8();
    h.autopilot = (flags & kFlagAutopilot) != 0;
    h.seedLocked = (flags & kFlagSeedLocked) != 0;
    h.joined = (flags & kFlagJoined) != 0;
    h.botRules = in.Text();
    h.seed = in.U32();
    h.randomState = in.U32();
    h.startTime = in.U32();
    h.localPlayer = in.Signed();
    h.pickupCountdown = in.Signed();
    h.recordedAt = in.Text();
    in.World(h.world);
    h.startChecksum = in.U64();
    // One test covers every read above, as a failed read leaves `failed` set. Bytes left over are
    // refused as well. The ranges are mode 0 or 1, up to 7 bots and a local player from -1 to 7;
    // `h` has been overwritten even when this is false.
    return !in.failed && in.AtEnd() && (h.mode == 0 || h.mode == 1) && h.bots <= 7 &&
           h.localPlayer >= -1 && h.localPlayer < 8;
}

// World and match clock go before the frame record and the checksum after it, because LoadReplay
// attaches them by position. A frame of 16 ms with no commands and none of the extras takes three
// bytes: 01 10 00.
void EncodeFrame(const Frame& frame, std::vector<uint8_t>& bytes) {
    Out out(bytes);
    if (frame.world) {
        out.U8(kTagWorld);
        out.World(*frame.world);
    }
    if (frame.matchClock) {
        out.U8(kTagMatchClock);
        out.Signed(frame.matchClock->offset);
        out.Var(frame.matchClock->sinceStart);
    }
    out.U8(kTagFrame);
    out.Var(frame.timeStep);
    out.Var(frame.commands.size());
    for (const Command& command : frame.commands) {
        out.U8(command.player);
        out.U8(command.code);
        out.Signed(command.a);
        out.Signed(command.b);
        out.Signed(command.c);
    }
    if (frame.checksum) {
        out.U8(kTagChecksum);
        out.U64(*frame.checksum);
    }
}

// Writes the frames still pending but no end record, so a replay closed this way loads with `end`
// unset.
ReplayWriter::~ReplayWriter() {
    if (file_ != nullptr) {
        Flush();
        std::fclose(file_);
    }
}

// Expects that this writer has no file open. On failure file_ stays null, which turns Flush and
// Close into no-ops.
bool ReplayWriter::Open(const std::filesystem::path& path, const ReplayHeader& header) {
    // "x": never replace a replay that happens to carry the same name.
    file_ = std::fopen(path.c_str(), "wbx");
    if (file_ == nullptr) {
        return false;
    }
    std::fwrite(kMagic, 1, sizeof kMagic, file_);
    std::vector<uint8_t> version;
    PutU32(version, kFormatVersion);
    std::fwrite(version.data(), 1, version.size(), file_);
    // The header gets a chunk of its own so that LoadReplayHeader can unpack it without the
    // frames.
    WriteChunk(EncodeHeader(header));
    std::fflush(file_);
    return true;
}

// Only encodes into memory: a frame reaches the file with the next Flush, Close or the destructor,
// and is lost if the process dies before that.
void ReplayWriter::AddFrame(const Frame& frame) {
    EncodeFrame(frame, pending_);
    ++pendingFrames_;
}

// One call makes one chunk, and pending_ holds whole records only, so no record spans two chunks.
// LoadReplay relies on this, as it starts a new reader for each chunk. Flushing rarely packs
// better but puts more frames at risk.
void ReplayWriter::Flush() {
    if (file_ == nullptr || pending_.empty()) {
        return;
    }
    WriteChunk(pending_);
    pending_.clear();
    pendingFrames_ = 0;
    std::fflush(file_);
}

void ReplayWriter::Close(EndReason reason, const std::vector<int32_t>& scores) {
    if (file_ == nullptr) {
        return;
    }
    // The end record joins the frames still pending, which also means the Flush below has
    // something to write even when no frame is waiting.
    pending_.push_back(kTagEnd);
    pending_.push_back(static_cast<uint8_t>(reason));
    Out out(pending_);
    // LoadReplay rejects an end record with more than 8 scores.
    out.Var(scores.size());
    for (int32_t score : scores) {
        out.Signed(score);
    }
    Flush();
    std::fclose(file_);
    // Keeps the destructor and a second Close from closing the file again.
    file_ = nullptr;
}

void ReplayWriter::WriteChunk(const std::vector<uint8_t>& raw) {
    // The worst-case size for this input; compress2 then lowers packedSize to the bytes really
    // used, and only that many are checksummed and written.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return;
    }
    std::vector<uint8_t> head;
    PutU32(head, static_cast<uint32_t>(raw.size()));
    PutU32(head, static_cast<uint32_t>(packedSize));
    PutU32(head, Crc(packed.data(), packedSize));
    // Covers the 12 bytes put in so far, since the checksum is worked out before its own four
    // bytes are appended.
    PutU32(head, Crc(head.data(), head.size()));
    std::fwrite(head.data(), 1, head.size(), file_);
    std::fwrite(packed.data(), 1, packedSize, file_);
}

std::optional<Replay> LoadReplay(const std::filesystem::path& path, LoadError& error) {
    std::vector<uint8_t> file;
    if (!ReadFileBytes(path, file, error)) {
        return std::nullopt;
    }
    Replay replay;
    std::vector<std::vector<uint8_t>> chunks;
    bool cut = false;
    if (!ReadStart(file, SIZE_MAX, chunks, cut, replay.header, error)) {
        return std::nullopt;
    }
    replay.cutShort = cut;
    // Hold a world and a match clock until the frame record they precede arrives. They live
    // outside the chunk loop, so they would carry over a chunk boundary.
    std::optional<WorldImage> world;
    std::optional<MatchClockState> clock;
    // Chunk 0 is the header. The end record stops both loops, so whatever follows it is ignored.
    for (size_t k = 1; k < chunks.size() && !replay.end; ++k) {
        In in(chunks[k].data(), chunks[k].size());
        while (!in.AtEnd() && !replay.end) {
            const uint8_t tag = in.U8();
            switch (tag) {
                case kTagFrame: {
                    Frame frame;
                    frame.timeStep = static_cast<uint32_t>(in.Var());
                    const uint64_t count = in.Var();
                    // A frame applies at most the 255 relayed packets of 125 commands.
                    if (count > 255u * 125u) {
                        // The break leaves the switch, not the loop, so control reaches the shared
                        // failure test below.
                        in.failed = true;
                        break;
                    }
                    for (uint64_t c = 0; c < count && !in.failed; ++c) {
                        Command command;
                        command.player = in.U8();
                        command.code = in.U8();
                        command.a = static_cast<int16_t>(in.Signed());
                        command.b = static_cast<int16_t>(in.Signed());
                        command.c = static_cast<int16_t>(in.Signed());
                        frame.commands.push_back(command);
                    }
                    frame.world = std::move(world);
                    frame.matchClock = clock;
                    // Moving from an optional leaves it engaged; without the reset every later
                    // frame would seem to bring a world of its own. The clock is copied and needs
                    // clearing for the same reason.
                    world.reset();
                    clock.reset();
                    replay.frames.push_back(std::move(frame));
                    break;
                }
                case kTagChecksum: {
                    const uint64_t sum = in.U64();
                    // With no frame before it a checksum has nothing to attach to, and back() on
                    // an empty vector would be undefined.
                    if (replay.frames.empty()) {
                        in.failed = true;
                    } else {
                        replay.frames.back().checksum = sum;
                    }
                    break;
                }
                case kTagWorld: {
                    WorldImage image;
                    in.World(image);
                    world = std::move(image);
                    break;
                }
                case kTagMatchClock: {
                    MatchClockState state;
                    state.offset = in.Signed();
                    state.sinceStart = static_cast<uint32_t>(in.Var());
                    clock = state;
                    break;
                }
                case kTagEnd: {
                    const uint8_t reason = in.U8();
                    // The byte is compared with the known reasons before the cast, so `end` cannot
                    // hold a value outside them.
                    if (reason == static_cast<uint8_t>(EndReason::Quit) ||
                        reason == static_cast<uint8_t>(EndReason::MatchEnded)) {
                        replay.end = static_cast<EndReason>(reason);
                        const uint64_t count = in.Var();
                        for (uint64_t s = 0; s < count && s < 8 && !in.failed; ++s) {
                            replay.finalScores.push_back(in.Signed());
                        }
                        // Nine or more scores fail the record, though the loop has read just the
                        // first eight.
                        in.failed = in.failed || count > 8;
                    } else {
                        in.failed = true;
                    }
                    break;
                }
                default:
                    in.failed = true;
                    break;
            }
            // Tested after every record, so a bad one ends the load before its values are used
            // further. Unlike a cut file, the frames decoded so far are not returned.
            if (in.failed) {
                error.reason = "is corrupted: chunk " + std::to_string(k) +
                               " holds a record that does not decode (after frame " +
                               std::to_string(replay.frames.size()) + ")";
                return std::nullopt;
            }
        }
    }
    return replay;
}

// Reads the whole file into memory but unpacks one chunk, so damage further on goes unnoticed here
// and shows up in LoadReplay.
std::optional<ReplayHeader> LoadReplayHeader(const std::filesystem::path& path, LoadError& error) {
    std::vector<uint8_t> file;
    if (!ReadFileBytes(path, file, error)) {
        return std::nullopt;
    }
    ReplayHeader header;
    std::vector<std::vector<uint8_t>> chunks;
    bool cut = false;
    if (!ReadStart(file, 1, chunks, cut, header, error)) {
        return std::nullopt;
    }
    return header;
}

// Empty only when the file cannot be opened; an empty file still has a hash. The seed of 0 is part
// of the result: a stored hash can be compared only with one made from the same seed.
std::optional<uint64_t> HashFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return XXH64(bytes.data(), bytes.size(), 0);
}

}  // namespace replay
