// Sound through the real binary: a headless run with --audio and SDL's "disk" driver records
// the mix to a file, and the file holds the title music from its first sample on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/RunProcess.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
}

int16_t Sample(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int16_t>(b[at] | (b[at + 1] << 8));
}

// The disk driver's recording: the mixer's interleaved 32-bit float samples, as they would go to
// a device (full scale is 1).
std::vector<float> Recording(const std::filesystem::path& path) {
    const std::vector<uint8_t> raw = ReadBytes(path);
    std::vector<float> samples(raw.size() / sizeof(float));
    std::memcpy(samples.data(), raw.data(), samples.size() * sizeof(float));
    return samples;
}

// The interleaved 16-bit stereo samples of a WAV file's data chunk.
std::vector<int16_t> WavSamples(const std::filesystem::path& path) {
    const std::vector<uint8_t> b = ReadBytes(path);
    std::vector<int16_t> samples;
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = static_cast<uint32_t>(b[at + 4] | (b[at + 5] << 8) |
                                                    (b[at + 6] << 16) | (b[at + 7] << 24));
        if (std::memcmp(b.data() + at, "data", 4) == 0) {
            for (size_t i = 0; i + 1 < size && at + 8 + i + 1 < b.size(); i += 2) {
                samples.push_back(Sample(b, at + 8 + i));
            }
            break;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

class SoundEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-e2e-sound-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
        recording_ = dir_ / "mix.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", recording_.c_str(), 1);
        // The disk driver otherwise mixes in real time, and a fast headless run of 120 frames
        // ends before a tenth of a second of sound is written: 2 ms a buffer mixes about ten
        // times faster.
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
    void TearDown() override {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::filesystem::path recording_;
};

TEST_F(SoundEndToEnd, HeadlessAudioRunRecordsTheTitleMusic) {
    const ProcessResult run =
        RunProcess(TAMO_BINARY, {"--headless", "--audio", "--frames", "120", "--dump", "dump.json"},
                   dir_.string());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    ASSERT_TRUE(std::filesystem::exists(recording_)) << run.output;

    std::vector<double> mix;
    for (float sample : Recording(recording_)) {
        mix.push_back(sample * 32768.0);
    }
    const std::vector<int16_t> title = WavSamples(dir_ / "Assets/Crummy Space Techno.wav");
    ASSERT_GT(title.size(), 44100u * 2 * 30);

    // The music starts at the first sound of the recording: from there, a tenth of a second of
    // the mix is the title track's beginning (the mixer passes music at volume 1 unchanged: it is
    // well below the limiter's ceiling).
    size_t first = 0;
    while (first < mix.size() && mix[first] == 0) {
        ++first;
    }
    first -= first % 2;  // whole stereo frames
    const size_t span = 4410 * 2;
    ASSERT_GE(mix.size(), first + span) << "less than 0.1 s recorded after the first sound";
    // The track's own first samples may be zero; find where its beginning lies.
    size_t lead = 0;
    while (lead < title.size() && title[lead] == 0) {
        ++lead;
    }
    lead -= lead % 2;
    ASSERT_GE(first, lead);
    const size_t start = first - lead;
    double dot = 0.0;
    double mixEnergy = 0.0;
    double titleEnergy = 0.0;
    for (size_t i = 0; i < span; ++i) {
        const double a = mix[start + i];
        const double b = title[i];
        dot += a * b;
        mixEnergy += a * a;
        titleEnergy += b * b;
    }
    const double rms = std::sqrt(mixEnergy / static_cast<double>(span)) / 32768.0;
    EXPECT_GT(rms, 0.02) << "the recording is silent";
    EXPECT_GT(dot / std::sqrt(mixEnergy * titleEnergy), 0.99)
        << "the recording does not start with the title music";

    std::ifstream dumpFile(dir_ / "dump.json");
    const nlohmann::json dump = nlohmann::json::parse(dumpFile, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    EXPECT_EQ(dump["sound"]["music"], 1);
    EXPECT_EQ(dump["sound"]["plays"][1], 1);
}

TEST_F(SoundEndToEnd, ABusyMatchNeverClips) {
    // A deathmatch of eight fighters, its sounds mixed faster than real time (the disk driver
    // keeps its real-time pace while the headless game runs several times faster), so more
    // sounds overlap than in a match played at speed. The driver records only while the game
    // runs: the match is long enough to last over a second at several thousand frames a second.
    unsetenv("SDL_DISKAUDIODELAY");
    const ProcessResult run = RunProcess(TAMO_BINARY,
                                         {"--headless", "--audio", "--match", "dm", "--autopilot",
                                          "--seed", "4", "--frames", "7200", "--dump", "dump.json"},
                                         dir_.string(), 300);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const std::vector<float> mix = Recording(recording_);
    ASSERT_GT(mix.size(), 44100u * 2) << "less than a second recorded";
    size_t clipped = 0;
    size_t loud = 0;
    float peak = 0.0f;
    for (float sample : mix) {
        const float level = std::abs(sample);
        peak = std::max(peak, level);
        clipped += level >= 1.0f ? 1 : 0;
        loud += level >= 0.5f ? 1 : 0;
    }
    EXPECT_EQ(clipped, 0u) << "peak " << peak;
    EXPECT_LT(peak, 0.9f);
    // The match was busy: the mix got loud (every effect alone peaks at 0.5, the music at 0.35).
    EXPECT_GT(loud, 100u) << "peak " << peak;
    std::ifstream dumpFile(dir_ / "dump.json");
    const nlohmann::json dump = nlohmann::json::parse(dumpFile, nullptr, false);
    ASSERT_FALSE(dump.is_discarded());
    int plays = 0;
    for (const auto& count : dump["sound"]["plays"]) {
        plays += count.is_number() ? count.get<int>() : 0;
    }
    EXPECT_GT(plays, 100) << "too few sounds to be a busy match";
}

TEST_F(SoundEndToEnd, HeadlessWithoutAudioOpensNoDevice) {
    const ProcessResult run =
        RunProcess(TAMO_BINARY, {"--headless", "--frames", "10"}, dir_.string());
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(recording_));
}

TEST_F(SoundEndToEnd, MissingSoundFilesLeaveTheGameRunning) {
    std::filesystem::remove(dir_ / "Assets/Crummy Space Techno.wav");
    std::filesystem::remove(dir_ / "Assets/Select.wav");
    const ProcessResult run =
        RunProcess(TAMO_BINARY, {"--headless", "--audio", "--frames", "30"}, dir_.string());
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_)));
}

}  // namespace
