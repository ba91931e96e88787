// Replays through the binary: every match leaves one, it verifies with the match's own dump,
// bad files are refused with their reason, a cut file plays to its last whole frame, a changed
// command is found at the next checksum, and seeking back lands on the world played forward.
//
// With TAMO_BOT_MATCH_BINARY naming a Release build (bench/bot_match.sh sets it) the bot match
// is a whole one of 18,000 frames; the sanitized binary plays its first 900.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "replay/ReplayFile.h"
#include "tests/e2e/RunProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWholeMatchFrames = 18000;
constexpr int kShortMatchFrames = 900;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class ReplayEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tamo-replay-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char* release = std::getenv("TAMO_BOT_MATCH_BINARY");
        whole_ = release != nullptr && *release != '\0';
        binary_ = whole_ ? release : TAMO_BINARY;
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult Run(std::vector<std::string> args, const std::string& configDir = "cfg") {
        args.insert(args.begin(),
                    {"--data", TAMO_DATA, "--config-dir", (dir_ / configDir).string()});
        return RunProcess(binary_, args, dir_.string(), 900);
    }

    // The game in a real window on a virtual display of its own (Mesa's own allocations would
    // count as leaks of the child).
    ProcessResult RunWindowed(std::vector<std::string> args, const std::string& configDir) {
        args.insert(args.begin(),
                    {"ASAN_OPTIONS=detect_leaks=0", kXvfbSession, "-s", "-screen 0 1024x768x24",
                     binary_, "--data", TAMO_DATA, "--config-dir", (dir_ / configDir).string(),
                     "--windowed", "--uncapped"});
        return RunProcess("/usr/bin/env", args, dir_.string(), 300);
    }

    // The replays the runs with this configuration directory left.
    std::vector<fs::path> Replays(const std::string& configDir = "cfg") const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / configDir / "replays", error)) {
            found.push_back(entry.path());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // Records a match and returns its replay; the match's dump is `dump`.
    fs::path Record(const std::vector<std::string>& match, const std::string& dump,
                    const std::string& configDir = "cfg") {
        std::vector<std::string> args = {"--headless", "--uncapped", "--dump",
                                         (dir_ / dump).string()};
        args.insert(args.end(), match.begin(), match.end());
        const ProcessResult run = Run(args, configDir);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        const std::vector<fs::path> replays = Replays(configDir);
        EXPECT_EQ(replays.size(), 1u);
        return replays.empty() ? fs::path() : replays.front();
    }

    // The same configuration directory as the recording: the dump names its settings file.
    ProcessResult Verify(const fs::path& replay, const std::string& dump = "",
                         const std::string& configDir = "cfg") {
        std::vector<std::string> args = {"--headless", "--replay", replay.string(), "--verify"};
        if (!dump.empty()) {
            args.push_back("--dump");
            args.push_back((dir_ / dump).string());
        }
        return Run(args, configDir);
    }

    fs::path dir_;
    std::string binary_;
    bool whole_ = false;
};

TEST_F(ReplayEndToEnd, ABotMatchLeavesAReplayThatVerifiesWithTheMatchsOwnDump) {
    const int frames = whole_ ? kWholeMatchFrames : kShortMatchFrames;
    const fs::path replay = Record({"--match", "dm", "--bots", "7", "--autopilot", "--seed", "11",
                                    "--frames", std::to_string(frames)},
                                   "match.json");
    ASSERT_FALSE(replay.empty());
    EXPECT_TRUE(std::regex_match(replay.filename().string(),
                                 std::regex(R"(\d{4}-\d\d-\d\d_\d{6}_dm_test_world\.tamoreplay)")))
        << replay;
    // A whole match stays well under a megabyte.
    EXPECT_LT(fs::file_size(replay), 1u << 20);
    const ProcessResult verify = Verify(replay, "replayed.json");
    EXPECT_EQ(verify.exitStatus, 0) << verify.output;
    EXPECT_NE(verify.output.find("ok " + std::to_string(frames) + " frames"), std::string::npos)
        << verify.output;
    const std::string original = ReadBytes(dir_ / "match.json");
    ASSERT_FALSE(original.empty());
    EXPECT_TRUE(original == ReadBytes(dir_ / "replayed.json"));
    // Playing a replay records nothing.
    EXPECT_EQ(Replays().size(), 1u);
}

TEST_F(ReplayEndToEnd, AMatchPlayedByHandVerifiesWithTheMatchsOwnDump) {
    WriteBytes(dir_ / "input.txt",
               "20 key down W\n60 mouse move 120 -40\n70 mouse down left\n130 mouse up left\n"
               "170 key down SPACE\n200 key up SPACE\n230 key up W\n250 key down D\n"
               "290 mouse move -300 20\n300 key down E\n301 key up E\n360 key up D\n");
    // No seed: the generator starts from the clock, and the replay keeps its state.
    const fs::path replay = Record({"--match", "tm", "--bots", "3", "--frames", "450", "--script",
                                    (dir_ / "input.txt").string()},
                                   "match.json");
    ASSERT_FALSE(replay.empty());
    EXPECT_NE(replay.filename().string().find("_tm_test_world"), std::string::npos);
    const ProcessResult verify = Verify(replay, "replayed.json");
    EXPECT_EQ(verify.exitStatus, 0) << verify.output;
    EXPECT_NE(verify.output.find("ok 450 frames"), std::string::npos) << verify.output;
    EXPECT_TRUE(ReadBytes(dir_ / "match.json") == ReadBytes(dir_ / "replayed.json"));
}

// A command changed in the file (and the file's own checks made to match) is found at the
// next recorded checksum.
TEST_F(ReplayEndToEnd, AChangedCommandIsFoundAtTheNextChecksum) {
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "3", "--seed", "2", "--frames", "300"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    replay::LoadError error;
    std::optional<replay::Replay> loaded = replay::LoadReplay(recorded, error);
    ASSERT_TRUE(loaded) << error.reason;
    ASSERT_EQ(loaded->frames.size(), 300u);
    // The local player walks forward in frame 100, which it did not.
    loaded->frames[99].commands.insert(loaded->frames[99].commands.begin(),
                                       replay::Command{0, 1, 0, 0, 0});
    const fs::path changed = dir_ / "changed.tamoreplay";
    {
        replay::ReplayWriter writer;
        ASSERT_TRUE(writer.Open(changed, loaded->header));
        for (const replay::Frame& frame : loaded->frames) {
            writer.AddFrame(frame);
        }
        writer.Close(replay::EndReason::Quit);
    }
    const ProcessResult verify = Verify(changed);
    EXPECT_EQ(verify.exitStatus, 1) << verify.output;
    EXPECT_NE(verify.output.find("frame 120 differs"), std::string::npos) << verify.output;
    EXPECT_EQ(verify.output.find("ok "), std::string::npos) << verify.output;
}

TEST_F(ReplayEndToEnd, BadFilesAreRefusedWithTheirReasonAndTouchNothing) {
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "1", "--seed", "3", "--frames", "200"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    const std::string bytes = ReadBytes(recorded);
    std::string corrupted = bytes;
    corrupted[bytes.size() / 2] = static_cast<char>(corrupted[bytes.size() / 2] ^ 0x40);
    std::string otherFormat = bytes;
    otherFormat[8] = 7;
    struct Case {
        const char* file;
        std::string content;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"truncated.tamoreplay", bytes.substr(0, 30), "is truncated"},
        {"corrupted.tamoreplay", corrupted, "is corrupted"},
        {"foreign.tamoreplay", ReadBytes(fs::path(TAMO_DATA) / "Assets/Map Data/test_world.xml"),
         "is not a Tamo replay"},
        {"other-format.tamoreplay", otherFormat, "has replay format version 7"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir_ / c.file;
        WriteBytes(file, c.content);
        const ProcessResult run = Verify(file, "refused.json", "verify-cfg");
        EXPECT_EQ(run.exitStatus, 2) << c.file << run.output;
        EXPECT_NE(run.output.find(file.string() + " " + c.reason), std::string::npos)
            << c.file << ": " << run.output;
        EXPECT_FALSE(fs::exists(dir_ / "refused.json")) << c.file;
        EXPECT_FALSE(fs::exists(dir_ / "verify-cfg")) << c.file;
        EXPECT_FALSE(fs::exists(dir_ / "error_log.txt")) << c.file;
    }

    // The same replay against a data directory whose stage differs.
    const fs::path data = dir_ / "data";
    fs::copy(TAMO_DATA, data, fs::copy_options::recursive);
    std::ofstream(data / "Assets/Map Data/test_world.xml", std::ios::app) << "\n";
    const ProcessResult run =
        RunProcess(binary_,
                   {"--data", data.string(), "--config-dir", (dir_ / "verify-cfg").string(),
                    "--headless", "--replay", recorded.string(), "--verify"},
                   dir_.string(), 120);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_NE(run.output.find(recorded.string() +
                              " was recorded on another version of the stage test_world.xml"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "verify-cfg"));
}

// A file that ends early, as after a crash, plays to its last whole frame.
TEST_F(ReplayEndToEnd, AReplayCutShortPlaysToItsLastWholeFrame) {
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "2", "--seed", "6", "--frames", "400"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    replay::LoadError error;
    const std::string bytes = ReadBytes(recorded);
    // Cut inside the last chunk: the chunks before it hold 360 whole frames.
    const fs::path cut = dir_ / "cut.tamoreplay";
    WriteBytes(cut, bytes.substr(0, bytes.size() - 20));
    const ProcessResult run = Verify(cut);
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(
        run.output.find(cut.string() + " was cut short; it plays to its last whole frame, 360"),
        std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("ok 360 frames"), std::string::npos) << run.output;
}

// The world of a dump, without what belongs to the session that played it: the sounds heard
// (a seek hears frames twice) and the network sequence (it counts every frame run). The texts
// shown are compared as a set: the playback's bar is made anew after a seek.
nlohmann::json WorldOf(nlohmann::json dump) {
    dump.erase("sound");
    if (dump.contains("net") && dump["net"].is_object()) {
        dump["net"].erase("sequence");
    }
    if (dump.contains("hud") && dump["hud"].is_array()) {
        std::vector<nlohmann::json> texts(dump["hud"].begin(), dump["hud"].end());
        std::sort(texts.begin(), texts.end());
        dump["hud"] = texts;
    }
    return dump;
}

// Playback keys driven by a script: pausing at a frame, and pausing later then seeking back
// ten seconds to the same frame, leave the same world, in a match with the autopilot and in a
// team match of bots around an idle player.
TEST_F(ReplayEndToEnd, SeekingBackLandsOnTheWorldPlayedForward) {
    const struct {
        const char* name;
        std::vector<std::string> match;
    } matches[] = {
        {"autopilot", {"--match", "dm", "--bots", "3", "--autopilot", "--seed", "8"}},
        {"bots", {"--match", "tm", "--bots", "5", "--seed", "12"}},
    };
    // Space at loop 200 pauses with 199 frames played; Left at loop 810 after a pause at loop
    // 800 seeks from 799 back to 199. Both runs end at loop 850.
    WriteBytes(dir_ / "forward.txt", "200 key down SPACE\n201 key up SPACE\n");
    WriteBytes(dir_ / "back.txt",
               "800 key down SPACE\n801 key up SPACE\n810 key down LEFT\n811 key up LEFT\n");
    for (const auto& match : matches) {
        SCOPED_TRACE(match.name);
        std::vector<std::string> args = match.match;
        args.insert(args.end(), {"--frames", "900"});
        const fs::path recorded =
            Record(args, std::string(match.name) + ".json", std::string(match.name) + "-cfg");
        ASSERT_FALSE(recorded.empty());
        const auto play = [&](const std::string& script, int loops, const std::string& dump) {
            std::vector<std::string> playArgs = {
                "--headless",          "--replay", recorded.string(),     "--frames",
                std::to_string(loops), "--dump",   (dir_ / dump).string()};
            if (!script.empty()) {
                playArgs.push_back("--script");
                playArgs.push_back((dir_ / script).string());
            }
            const ProcessResult run = Run(playArgs, "play-cfg");
            EXPECT_EQ(run.exitStatus, 0) << run.output;
            EXPECT_EQ(run.output.find("differs"), std::string::npos) << run.output;
            std::ifstream in(dir_ / dump);
            return nlohmann::json::parse(in, nullptr, false);
        };
        const nlohmann::json forward = play("forward.txt", 850, "forward.json");
        const nlohmann::json back = play("back.txt", 850, "back.json");
        ASSERT_TRUE(forward.is_object());
        ASSERT_TRUE(back.is_object());
        // What differs, as a patch from the one to the other.
        const nlohmann::json differs = nlohmann::json::diff(WorldOf(forward), WorldOf(back));
        EXPECT_TRUE(differs.empty()) << differs.dump(1);
        // And it is not the world of the end.
        const nlohmann::json end = play("", 950, "end.json");
        ASSERT_TRUE(end.is_object());
        EXPECT_NE(forward["net"]["checksum"], end["net"]["checksum"]);
    }
}

// At eight times the speed the same frames are played, none past the last: the world at the
// end is the one the normal speed reaches.
TEST_F(ReplayEndToEnd, FastPlaybackEndsOnTheWorldOfNormalSpeed) {
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "3", "--seed", "9", "--frames", "303"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    // "+" (the = key) three times: 2x, 4x, 8x. By loop 14, 29 frames are played, and the 274
    // left are no whole number of eights.
    WriteBytes(dir_ / "fast.txt",
               "10 key down 0x0D\n11 key up 0x0D\n12 key down 0x0D\n13 key up 0x0D\n"
               "14 key down 0x0D\n15 key up 0x0D\n");
    const auto play = [&](const std::vector<std::string>& extra, const std::string& dump) {
        std::vector<std::string> args = {
            "--headless", "--replay", recorded.string(),     "--frames",
            "400",        "--dump",   (dir_ / dump).string()};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult run = Run(args, "play-cfg");
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_EQ(run.output.find("differs"), std::string::npos) << run.output;
        std::ifstream in(dir_ / dump);
        return nlohmann::json::parse(in, nullptr, false);
    };
    const nlohmann::json normal = play({}, "normal.json");
    const nlohmann::json fast = play({"--script", (dir_ / "fast.txt").string()}, "fast.json");
    ASSERT_TRUE(normal.is_object());
    ASSERT_TRUE(fast.is_object());
    EXPECT_EQ(normal["net"]["checksum"], fast["net"]["checksum"]);
    EXPECT_EQ(normal["agents"], fast["agents"]);
}

}  // namespace

namespace {

// The title's Replays screen lists the recorded matches, newest first, and plays the chosen
// one in the real window; its checksums agree with the recording on the way.
TEST_F(ReplayEndToEnd, TheTitlesReplayScreenListsAndPlaysARecordedMatchUnderXvfb) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    Record({"--match", "dm", "--bots", "2", "--seed", "5", "--frames", "300"}, "dm.json");
    const ProcessResult second = Run({"--headless", "--uncapped", "--match", "tm", "--bots", "3",
                                      "--seed", "6", "--frames", "600"});
    ASSERT_EQ(second.exitStatus, 0) << second.output;
    const std::vector<fs::path> replays = Replays();
    ASSERT_EQ(replays.size(), 2u);
    // R on the title (up from frame 240), then Return on the first row: the newest replay.
    WriteBytes(dir_ / "choose.txt",
               "280 key down R\n281 key up R\n330 key down RETURN\n331 key up RETURN\n");
    const ProcessResult run =
        RunWindowed({"--broadcast", "127.255.255.255", "--script", (dir_ / "choose.txt").string(),
                     "--screenshot", "320:list.png", "--frames", "700", "--dump",
                     (dir_ / "watched.json").string()},
                    "cfg");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("tamo: playing the replay " + replays.back().string()),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("differs"), std::string::npos) << run.output;
    std::ifstream in(dir_ / "watched.json");
    const nlohmann::json watched = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(watched.is_object());
    EXPECT_EQ(watched["matchState"], 1);
    EXPECT_EQ(watched["agentCount"], 4);
    EXPECT_TRUE(fs::exists(dir_ / "list.png"));

    // The same replay as pictures: every 200th of its 600 frames at 320x240.
    const ProcessResult frames =
        RunWindowed({"--replay", replays.back().string(), "--frames-out", dir_.string(), "--every",
                     "200", "--frame-size", "320x240"},
                    "frames-cfg");
    ASSERT_EQ(frames.exitStatus, 0) << frames.output;
    for (const char* name : {"frame_000200.png", "frame_000400.png", "frame_000600.png"}) {
        const std::string png = ReadBytes(dir_ / name);
        ASSERT_GT(png.size(), 24u) << name;
        // The PNG header's width and height, big-endian at bytes 16 and 20.
        EXPECT_EQ(static_cast<uint8_t>(png[18]) * 256 + static_cast<uint8_t>(png[19]), 320);
        EXPECT_EQ(static_cast<uint8_t>(png[22]) * 256 + static_cast<uint8_t>(png[23]), 240);
    }
    EXPECT_FALSE(fs::exists(dir_ / "frame_000100.png"));
}

}  // namespace

namespace {

// The title's Replays button, clicked with the mouse in the real window, opens the screen with
// the newest replay focused.
TEST_F(ReplayEndToEnd, ClickingTheTitlesReplaysButtonOpensTheReplaysScreenUnderXvfb) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    Record({"--match", "dm", "--bots", "1", "--seed", "5", "--frames", "60"}, "dm.json");
    // The button spans x 532 to 748 and y 474 to 528 (from the top) of the 800 x 600 window.
    WriteBytes(dir_ / "click.txt",
               "270 mouse at 640 500\n280 mouse down left\n281 mouse up left\n");
    const ProcessResult run =
        RunWindowed({"--broadcast", "127.255.255.255", "--script", (dir_ / "click.txt").string(),
                     "--screenshot", "275:hover.png", "--frames", "300", "--dump",
                     (dir_ / "clicked.json").string()},
                    "cfg");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    std::ifstream in(dir_ / "clicked.json");
    const nlohmann::json clicked = nlohmann::json::parse(in, nullptr, false);
    ASSERT_TRUE(clicked.is_object());
    EXPECT_EQ(clicked["menu"]["activeMenu"], "replays");
    EXPECT_EQ(clicked["menu"]["focusedButton"], "Replay0");
    EXPECT_TRUE(fs::exists(dir_ / "hover.png"));
}

// The mean difference per byte of two pictures of the same size; 255 when the sizes differ.
double MeanDifference(const std::string& a, const std::string& b) {
    if (a.size() != b.size() || a.empty()) {
        return 255.0;
    }
    double sum = 0;
    for (size_t k = 0; k < a.size(); ++k) {
        sum += std::abs(static_cast<int>(static_cast<unsigned char>(a[k])) -
                        static_cast<int>(static_cast<unsigned char>(b[k])));
    }
    return sum / static_cast<double>(a.size());
}

// --video pipes the frames to the real ffmpeg: every 5th of 300 frames at 320x240 makes a video
// of 60 frames of that size, 12 a second, whose pictures are the frames --frames-out writes.
TEST_F(ReplayEndToEnd, AVideoOfAReplayIsMadeByFfmpegUnderXvfb) {
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    if (std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") !=
        0) {
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed: no video is made";
    }
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "2", "--seed", "4", "--frames", "300"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    // A name a shell would take apart reaches ffmpeg whole.
    const fs::path out = dir_ / "the match; echo x.mp4";
    fs::create_directories(dir_ / "png");
    const ProcessResult run =
        RunWindowed({"--replay", recorded.string(), "--video", out.string(), "--every", "5",
                     "--frame-size", "320x240", "--frames-out", (dir_ / "png").string()},
                    "video-cfg");
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("tamo: wrote 60 frames to " + out.string()), std::string::npos)
        << run.output;
    ASSERT_TRUE(fs::exists(out)) << run.output;
    const fs::path probe = dir_ / "probe.txt";
    const std::string command =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,pix_fmt,width,height,nb_read_frames,r_frame_rate -of "
        "default=noprint_wrappers=1 '" +
        out.string() + "' > '" + probe.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string facts = ReadBytes(probe);
    for (const char* fact : {"codec_name=h264", "pix_fmt=yuv420p", "width=320", "height=240",
                             "nb_read_frames=60", "r_frame_rate=12/1"}) {
        EXPECT_NE(facts.find(fact), std::string::npos) << fact << " in\n" << facts;
    }

    // The video's 40th picture, decoded, is the replay's frame 200 (up to the encoder's loss)
    // and further from the frames 5 before and after it: the right frames, in order, upright
    // and in their colours.
    const auto rgb = [&](const std::string& input, const std::string& filter,
                         const std::string& name) {
        const fs::path raw = dir_ / name;
        const std::string decode = "ffmpeg -v error -y -i '" + input + "' " + filter +
                                   " -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw.string() + "'";
        EXPECT_EQ(std::system(decode.c_str()), 0) << decode;
        return ReadBytes(raw);
    };
    const std::string shown = rgb(out.string(), "-vf 'select=eq(n\\,39)'", "shown.rgb");
    ASSERT_EQ(shown.size(), 320u * 240u * 3u);
    const double own =
        MeanDifference(shown, rgb((dir_ / "png/frame_000200.png").string(), "", "own.rgb"));
    EXPECT_LT(own, 4.0);
    for (const char* other : {"png/frame_000195.png", "png/frame_000205.png"}) {
        EXPECT_LT(own, MeanDifference(shown, rgb((dir_ / other).string(), "", "other.rgb")))
            << other;
    }
}

// Without ffmpeg on the PATH the replay is not played: a message and exit 2.
TEST_F(ReplayEndToEnd, AVideoWithoutFfmpegIsRefusedBeforePlaying) {
    const fs::path recorded =
        Record({"--match", "dm", "--bots", "1", "--seed", "4", "--frames", "60"}, "match.json");
    ASSERT_FALSE(recorded.empty());
    fs::create_directories(dir_ / "empty-bin");
    const ProcessResult run = RunProcess(
        "/usr/bin/env",
        {"PATH=" + (dir_ / "empty-bin").string(), binary_, "--data", TAMO_DATA, "--config-dir",
         (dir_ / "video-cfg").string(), "--headless", "--replay", recorded.string(), "--video",
         (dir_ / "out.mp4").string(), "--dump", (dir_ / "played.json").string()},
        dir_.string(), 120);
    EXPECT_EQ(run.exitStatus, 2) << run.output;
    EXPECT_NE(run.output.find("tamo: --video needs the ffmpeg program, which is not installed"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(dir_ / "out.mp4"));
    EXPECT_FALSE(fs::exists(dir_ / "played.json"));
    EXPECT_FALSE(fs::exists(dir_ / "video-cfg"));

    // A video or frames into a folder that does not exist are refused the same way, ffmpeg or
    // not.
    const fs::path nowhere = dir_ / "no-such-folder";
    const struct {
        const char* option;
        fs::path path;
        std::string message;
    } lost[] = {
        {"--video", nowhere / "out.mp4",
         "tamo: cannot write the video " + (nowhere / "out.mp4").string()},
        {"--frames-out", nowhere,
         "tamo: cannot write the frames: the folder " + nowhere.string() + " does not exist"},
    };
    for (const auto& refused : lost) {
        const ProcessResult stopped = Run(
            {"--headless", "--replay", recorded.string(), refused.option, refused.path.string()},
            "video-cfg");
        EXPECT_EQ(stopped.exitStatus, 2) << refused.option << ": " << stopped.output;
        EXPECT_NE(stopped.output.find(refused.message), std::string::npos) << stopped.output;
        EXPECT_FALSE(fs::exists(dir_ / "video-cfg")) << refused.option;
    }
}

}  // namespace
