// The replay file: what is written reads back, and a damaged, cut, foreign or mismatched file
// is refused with its reason or read up to its last whole chunk, never crashing the reader.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/Version.h"
#include "replay/Replay.h"
#include "replay/ReplayFile.h"

namespace {

namespace fs = std::filesystem;
using replay::Command;
using replay::Frame;
using replay::LoadError;
using replay::ReplayHeader;

// Writes small replay files with ReplayWriter, loads them with LoadReplay and checks what comes
// out of whole, cut, altered and foreign files, then how replays are judged playable, named and
// pruned. SmallHeader and SmallFrames build the input, Write sends it to disk in chunks of 60
// frames, and the tests compare the loaded result or change the bytes first. The stage is found by
// a path relative to the working directory, which the whole process shares, so SetUp moves into a
// directory of the test's own before any helper runs and TearDown moves back.
class ReplayFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        previous_ = fs::current_path();
        // The process id keeps runs side by side apart, and the test name keeps the tests of one
        // run apart.
        dir_ = fs::temp_directory_path() /
               ("tamo-replayfile-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are used again in time, so an earlier run may have left a directory of this
        // name; its files must not mix with this test's.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Assets" / "Map Data");
        fs::current_path(dir_);
        WriteText("Assets/Map Data/small.xml", "<stage>small</stage>\n");
    }
    void TearDown() override {
        // The directory is left before it is removed. Otherwise the process would stand in a
        // deleted directory and the next SetUp could not read its current path.
        fs::current_path(previous_);
        fs::remove_all(dir_);
    }

    static void WriteText(const fs::path& path, const std::string& text) {
        // The unnamed stream is destroyed at the end of the statement, so the file is flushed and
        // closed before a caller loads it. Binary mode and the string's own length keep zero bytes
        // and line ends unchanged, which the cut and flipped replays rely on.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadBytes(const fs::path& path) {
        // A file that cannot be opened gives an empty string here, not an error.
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    static ReplayHeader SmallHeader() {
        ReplayHeader header;
        header.gameVersion = kGameVersion;
        header.stage = "small.xml";
        // Hashes the file that SetUp wrote, so the stage must still exist, unchanged, when this
        // runs if CheckPlayable is to accept the result.
        header.stageHash = *replay::HashFile("Assets/Map Data/small.xml");
        header.mode = 1;
        header.bots = 3;
        header.autopilot = true;
        header.seedLocked = true;
        header.seed = 7;
        header.randomState = 0x12345678u;
        // Needs all 32 bits: it lies above 2147483647, the largest signed 32-bit value.
        header.startTime = 4000000000u;
        header.localPlayer = 0;
        header.pickupCountdown = 30;
        header.recordedAt = "2026-12-21 06:00:00";
        header.world.setup.bytes[9] = 's';
        header.world.list.resize(2);
        // The marked byte is in the second element, so a reader that restored just the first one
        // would be noticed.
        header.world.list[1].bytes[100] = 42;
        header.startChecksum = 0xFEEDFACECAFEBEEFull;
        return header;
    }

    // Frames with varied commands; every 30th with a checksum, one with a rebuilt world and
    // one with a match clock. Flushed in chunks of 60 as the recorder does.
    static std::vector<Frame> SmallFrames(int count) {
        std::vector<Frame> frames;
        // Frames count from 1 but the vector from 0: frame f is at index f - 1, so frame 71 is
        // read back as frames[70].
        for (int f = 1; f <= count; ++f) {
            Frame frame;
            // Frame 1 has step 0; after it, multiples of 3 get 17 and the rest 16, so frames 2, 3
            // and 4 have 16, 17 and 16.
            frame.timeStep = f == 1 ? 0 : 16 + static_cast<uint32_t>(f % 3 == 0);
            // Gives 0 to 4 commands, so frames without any are covered too. Frame 7 gets two: {0,
            // 8, -251, 0, 0} and {1, 9, -251, -1, 0}. The third value is negative up to frame 42
            // and positive from 43, so both signs are stored.
            for (int k = 0; k < f % 5; ++k) {
                frame.commands.push_back(
                    Command{static_cast<uint8_t>(k), static_cast<uint8_t>(1 + (f + k) % 12),
                            static_cast<int16_t>(f * 7 - 300), static_cast<int16_t>(-k), 0});
            }
            if (f % replay::kChecksumEvery == 0) {
                frame.checksum = 0x1000u + static_cast<uint64_t>(f);
            }
            // The world and the clock fall in the second chunk, frames 61 to 120, and in different
            // frames, so a reader has to handle each without the other.
            if (f == 70) {
                frame.world = replay::WorldImage();
                frame.world->list.resize(1);
            }
            if (f == 71) {
                frame.matchClock = replay::MatchClockState{-5, 1234};
            }
            frames.push_back(frame);
        }
        return frames;
    }

    fs::path Write(const ReplayHeader& header, const std::vector<Frame>& frames, bool close) {
        const fs::path path = dir_ / "small.tamoreplay";
        // The name is fixed, so a second call within one test replaces the file of the first.
        fs::remove(path);
        replay::ReplayWriter writer;
        // EXPECT is used because a fatal assertion is allowed only in a function that returns
        // void.
        EXPECT_TRUE(writer.Open(path, header));
        for (const Frame& frame : frames) {
            writer.AddFrame(frame);
            // With 150 frames this flushes at 60 and 120 and leaves 30 pending for Close; with 300
            // the fifth flush falls on the last frame and leaves none.
            if (writer.PendingFrames() == 60) {
                writer.Flush();
            }
        }
        if (close) {
            writer.Close(replay::EndReason::Quit);
        }
        return path;
    }

    fs::path previous_;
    fs::path dir_;
};

// Worlds and match clocks are compared by presence, not content. The index is printed on failure,
// since the callers run this over hundreds of frames.
void ExpectSameFrame(const Frame& a, const Frame& b, size_t index) {
    EXPECT_EQ(a.timeStep, b.timeStep) << index;
    EXPECT_EQ(a.commands, b.commands) << index;
    EXPECT_EQ(a.checksum, b.checksum) << index;
    EXPECT_EQ(a.world.has_value(), b.world.has_value()) << index;
    EXPECT_EQ(a.matchClock.has_value(), b.matchClock.has_value()) << index;
}

TEST_F(ReplayFileTest, WhatIsWrittenReadsBack) {
    const ReplayHeader header = SmallHeader();
    const std::vector<Frame> frames = SmallFrames(150);
    const fs::path path = Write(header, frames, true);
    LoadError error;
    const std::optional<replay::Replay> loaded = replay::LoadReplay(path, error);
    ASSERT_TRUE(loaded) << error.reason;
    EXPECT_EQ(loaded->header.stage, "small.xml");
    EXPECT_EQ(loaded->header.mode, 1);
    EXPECT_EQ(loaded->header.bots, 3);
    EXPECT_TRUE(loaded->header.autopilot);
    EXPECT_TRUE(loaded->header.seedLocked);
    EXPECT_FALSE(loaded->header.joined);
    EXPECT_EQ(loaded->header.seed, 7u);
    EXPECT_EQ(loaded->header.randomState, 0x12345678u);
    EXPECT_EQ(loaded->header.startTime, 4000000000u);
    EXPECT_EQ(loaded->header.pickupCountdown, 30);
    EXPECT_EQ(loaded->header.startChecksum, 0xFEEDFACECAFEBEEFull);
    ASSERT_EQ(loaded->header.world.list.size(), 2u);
    EXPECT_EQ(loaded->header.world.list[1].bytes[100], 42);
    EXPECT_EQ(loaded->header.world.setup.bytes[9], 's');
    // Fatal on purpose: the loop below indexes both vectors by the written count.
    ASSERT_EQ(loaded->frames.size(), frames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        ExpectSameFrame(loaded->frames[k], frames[k], k);
    }
    EXPECT_EQ(loaded->frames[70].matchClock->offset, -5);
    EXPECT_EQ(loaded->frames[70].matchClock->sinceStart, 1234u);
    EXPECT_EQ(loaded->end, replay::EndReason::Quit);
    EXPECT_FALSE(loaded->cutShort);
    // An empty string means playable. It takes the running game's version in the header and a
    // stage file that still has the recorded hash.
    EXPECT_EQ(replay::CheckPlayable(*loaded), "");
}

// Every cut either refuses the file (the header is incomplete) or keeps whole chunks: frames
// that are the first ones written, without an end.
TEST_F(ReplayFileTest, TruncationAtEveryHundredthByteKeepsWholeFramesOrRefuses) {
    const std::vector<Frame> frames = SmallFrames(300);
    const fs::path path = Write(SmallHeader(), frames, true);
    const std::string bytes = ReadBytes(path);
    // Ensures at least eleven cuts, at 0, 100 and so on to 1000.
    ASSERT_GT(bytes.size(), 1000u);
    int refused = 0;
    int played = 0;
    size_t lastKept = 0;
    for (size_t cut = 0; cut < bytes.size(); cut += 100) {
        const fs::path part = dir_ / "cut.tamoreplay";
        WriteText(part, bytes.substr(0, cut));
        LoadError error;
        const std::optional<replay::Replay> loaded = replay::LoadReplay(part, error);
        if (!loaded) {
            ++refused;
            // A refusal must blame the cut, also for the empty file at cut 0.
            EXPECT_NE(error.reason.find("truncated"), std::string::npos) << cut << error.reason;
            continue;
        }
        ++played;
        EXPECT_FALSE(loaded->end) << cut;
        EXPECT_TRUE(loaded->cutShort) << cut;
        ASSERT_LE(loaded->frames.size(), frames.size());
        // A chunk cut in the middle is dropped whole, so the count goes 0, 60, 120 and so on. Zero
        // is valid: the header was complete but no chunk was.
        EXPECT_EQ(loaded->frames.size() % 60, 0u) << cut;
        EXPECT_GE(loaded->frames.size(), lastKept) << cut;
        lastKept = loaded->frames.size();
        for (size_t k = 0; k < loaded->frames.size(); ++k) {
            ExpectSameFrame(loaded->frames[k], frames[k], k);
        }
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(played, 0);
    // The 300 frames make five chunks. The last cut still loses part of the fifth, which leaves 4
    // * 60 = 240.
    EXPECT_EQ(lastKept, 240u);
}

// No single flipped byte anywhere in the file goes unnoticed.
TEST_F(ReplayFileTest, EveryFlippedByteIsRefused) {
    const fs::path path = Write(SmallHeader(), SmallFrames(200), true);
    const std::string bytes = ReadBytes(path);
    for (size_t at = 0; at < bytes.size(); ++at) {
        std::string damaged = bytes;
        // Flips one bit, moving to the next with each byte: mask 1 at byte 0, 128 at byte 7, 1
        // again at byte 8. The mask is never zero, so the byte does change. Unlike a cut, such
        // damage refuses the whole file, even when earlier chunks are intact.
        damaged[at] = static_cast<char>(damaged[at] ^ (1 << (at % 8)));
        const fs::path part = dir_ / "flipped.tamoreplay";
        WriteText(part, damaged);
        LoadError error;
        EXPECT_FALSE(replay::LoadReplay(part, error)) << "flip at byte " << at;
        EXPECT_FALSE(error.reason.empty()) << at;
    }
}

TEST_F(ReplayFileTest, RefusalsNameTheirReason) {
    const fs::path good = Write(SmallHeader(), SmallFrames(60), true);
    const std::string bytes = ReadBytes(good);
    struct Case {
        const char* name;
        std::string content;
        const char* reason;
    };
    std::string otherVersion = bytes;
    // The version follows the eight bytes that the "magic only" case keeps. The expected reason
    // names the version, so this refusal has to come before one for damaged content.
    otherVersion[8] = 2;
    const std::vector<Case> cases = {
        {"foreign", "<stage>not a replay at all</stage>\n", "is not a Tamo replay"},
        {"empty", "", "is truncated"},
        {"magic only", bytes.substr(0, 8), "is truncated"},
        {"other format", otherVersion, "has replay format version 2; this game reads version 1"},
    };
    for (const Case& c : cases) {
        WriteText(dir_ / "case.tamoreplay", c.content);
        // A new error for each case, so a reason left by the case before cannot satisfy the check.
        LoadError error;
        EXPECT_FALSE(replay::LoadReplay(dir_ / "case.tamoreplay", error)) << c.name;
        EXPECT_NE(error.reason.find(c.reason), std::string::npos) << c.name << ": " << error.reason;
    }
    LoadError error;
    EXPECT_FALSE(replay::LoadReplay(dir_ / "missing.tamoreplay", error));
    EXPECT_EQ(error.reason, "cannot be opened");
}

TEST_F(ReplayFileTest, OtherGameVersionsAndChangedStagesAreNotPlayable) {
    LoadError error;
    ReplayHeader header = SmallHeader();
    header.gameVersion = "0.1.0";
    std::optional<replay::Replay> loaded =
        replay::LoadReplay(Write(header, SmallFrames(10), true), error);
    // Loading succeeds despite the foreign version: LoadReplay judges the file, CheckPlayable
    // whether this game can play it.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(replay::CheckPlayable(*loaded),
              std::string("was recorded by tamo 0.1.0; this is tamo ") + kGameVersion);

    loaded = replay::LoadReplay(Write(SmallHeader(), SmallFrames(10), true), error);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(replay::CheckPlayable(*loaded), "");
    // The replay is not loaded again. CheckPlayable looks at the stage on disk at each call, so
    // one loaded replay goes from playable to changed to missing.
    WriteText("Assets/Map Data/small.xml", "<stage>small, one planet more</stage>\n");
    EXPECT_EQ(replay::CheckPlayable(*loaded),
              "was recorded on another version of the stage small.xml (its content differs)");
    fs::remove("Assets/Map Data/small.xml");
    EXPECT_EQ(replay::CheckPlayable(*loaded), "needs the stage small.xml, which this game lacks");
}

TEST_F(ReplayFileTest, NamesSortByDateAndOnlyTheNewestAreKept) {
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 0;
    when.tm_mday = 2;
    when.tm_hour = 3;
    when.tm_min = 4;
    when.tm_sec = 5;
    // Lets mktime decide on daylight saving. The fields are local time and the name is expected to
    // show the same hour, so the test holds in any time zone.
    when.tm_isdst = -1;
    EXPECT_EQ(replay::ReplayFileName(std::mktime(&when), 0, "ring_world.xml"),
              "2026-01-02_030405_dm_ring_world.tamoreplay");
    // Mode 1 gives "tm" where 0 gave "dm", and the space becomes a dash while the underscore above
    // stays.
    EXPECT_EQ(replay::ReplayFileName(std::mktime(&when), 1, "my stage.xml"),
              "2026-01-02_030405_tm_my-stage.tamoreplay");

    const fs::path kept = dir_ / "replays";
    fs::create_directories(kept);
    // Written newest first, so the directory's order is not the date's.
    for (int day = 28; day >= 1; --day) {
        char name[64];
        // The day is padded to two digits, so sorting the names as text also sorts them by date.
        std::snprintf(name, sizeof name, "2026-01-%02d_120000_dm_ring.tamoreplay", day);
        WriteText(kept / name, "");
    }
    // As text this sorts after the replay names. If it counted as one of the five, day 24 would be
    // removed; it must be neither counted nor deleted.
    WriteText(kept / "notes.txt", "");
    replay::PruneReplays(kept, 5);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(kept)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    const std::vector<std::string> expected = {
        "2026-01-24_120000_dm_ring.tamoreplay", "2026-01-25_120000_dm_ring.tamoreplay",
        "2026-01-26_120000_dm_ring.tamoreplay", "2026-01-27_120000_dm_ring.tamoreplay",
        "2026-01-28_120000_dm_ring.tamoreplay", "notes.txt"};
    EXPECT_EQ(left, expected);
}

}  // namespace
