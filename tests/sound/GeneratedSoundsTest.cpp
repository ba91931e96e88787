// The generated sound files of the staged data directory: every file of the table is a 16-bit
// PCM WAV at 44.1 kHz, audible, at its level; effects are short, start and end without a click
// and carry no DC offset; music is a stereo loop of at least 30 s that runs on across its seam
// without a click.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sound/SoundManager.h"

namespace {

struct Pcm {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    int format = 0;
    std::vector<double> left;   // in [-1, 1]
    std::vector<double> right;  // equal to left for mono
};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        v |= static_cast<uint32_t>(b[at + static_cast<size_t>(i)]) << (8 * i);
    }
    return v;
}

// Reads a RIFF WAVE file chunk by chunk; false with a message when it is not one.
bool ReadPcm(const std::string& path, Pcm& pcm, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = "missing";
        return false;
    }
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(file)),
                                 std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0 || Le(b, 4, 4) + 8 != b.size()) {
        error = "not a RIFF WAVE file of the size its header says";
        return false;
    }
    size_t at = 12;
    while (at + 8 <= b.size()) {
        const uint32_t size = Le(b, at + 4, 4);
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0) {
            pcm.format = static_cast<int>(Le(b, at + 8, 2));
            pcm.channels = static_cast<int>(Le(b, at + 10, 2));
            pcm.rate = static_cast<int>(Le(b, at + 12, 4));
            pcm.bits = static_cast<int>(Le(b, at + 22, 2));
        } else if (std::memcmp(b.data() + at, "data", 4) == 0) {
            if (pcm.bits != 16 || pcm.channels < 1 || at + 8 + size > b.size()) {
                error = "bad data chunk";
                return false;
            }
            const size_t frames = size / (2 * static_cast<size_t>(pcm.channels));
            for (size_t f = 0; f < frames; ++f) {
                const size_t p = at + 8 + f * 2 * static_cast<size_t>(pcm.channels);
                const double l = static_cast<int16_t>(Le(b, p, 2)) / 32768.0;
                const double r =
                    pcm.channels == 2 ? static_cast<int16_t>(Le(b, p + 2, 2)) / 32768.0 : l;
                if (pcm.left.empty()) {
                    pcm.left.reserve(frames);
                    pcm.right.reserve(frames);
                }
                pcm.left.push_back(l);
                pcm.right.push_back(r);
            }
            return true;
        }
        at += 8 + size + (size & 1);
    }
    error = "no data chunk";
    return false;
}

double Peak(const Pcm& pcm) {
    double peak = 0.0;
    for (size_t i = 0; i < pcm.left.size(); ++i) {
        peak = std::max({peak, std::abs(pcm.left[i]), std::abs(pcm.right[i])});
    }
    return peak;
}

double Rms(const std::vector<double>& s, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) {
        sum += s[i] * s[i];
    }
    return std::sqrt(sum / static_cast<double>(std::max<size_t>(1, to - from)));
}

// Reads table row GetParam() of the staged data directory.
class GeneratedSound : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        const std::string path = std::string(TAMO_STAGED_DATA) + "/" + kSoundTable[GetParam()].file;
        std::string error;
        ASSERT_TRUE(ReadPcm(path, pcm_, error)) << path << ": " << error;
        EXPECT_EQ(pcm_.format, 1);
        EXPECT_EQ(pcm_.bits, 16);
        EXPECT_EQ(pcm_.rate, 44100);
        EXPECT_GT(Rms(pcm_.left, 0, pcm_.left.size()), 0.03) << "too quiet to hear";
    }
    double Seconds() const { return static_cast<double>(pcm_.left.size()) / 44100.0; }
    Pcm pcm_;
};
using GeneratedMusic = GeneratedSound;
using GeneratedEffect = GeneratedSound;

TEST_P(GeneratedMusic, IsAStereoLoopOfAtLeastThirtySecondsAtItsLevel) {
    EXPECT_EQ(pcm_.channels, 2);
    EXPECT_GE(Seconds(), 30.0);
    EXPECT_NEAR(Peak(pcm_), 0.35, 0.03);
}

TEST_P(GeneratedMusic, RunsOnAcrossItsSeam) {
    const size_t n = pcm_.left.size();
    for (const std::vector<double>* side : {&pcm_.left, &pcm_.right}) {
        const std::vector<double>& s = *side;
        // The step from the last sample to the first is no bigger than the steps the music
        // takes anyway (99th percentile of its sample-to-sample changes).
        std::vector<double> steps;
        for (size_t i = 0; i + 1 < n; i += 7) {
            steps.push_back(std::abs(s[i + 1] - s[i]));
        }
        const size_t rank = steps.size() * 99 / 100;
        std::nth_element(steps.begin(), steps.begin() + static_cast<long>(rank), steps.end());
        EXPECT_LE(std::abs(s.front() - s.back()), steps[rank]);
        // And the sound goes on: neither the last nor the first 50 ms is silence.
        const size_t window = 44100 / 20;
        EXPECT_GT(Rms(s, n - window, n), 0.02);
        EXPECT_GT(Rms(s, 0, window), 0.02);
    }
}

TEST_P(GeneratedMusic, ChangesOverTheLoop) {
    // A loop that only repeats one bar would be tiring: the loudness of 4-second spans
    // differs (a breakdown, a drop) and no two halves are the same samples.
    const size_t span = 4 * 44100;
    double quietest = 1.0;
    double loudest = 0.0;
    for (size_t from = 0; from + span <= pcm_.left.size(); from += span) {
        const double rms = Rms(pcm_.left, from, from + span);
        quietest = std::min(quietest, rms);
        loudest = std::max(loudest, rms);
    }
    EXPECT_GT(loudest / quietest, 1.3);
    const size_t half = pcm_.left.size() / 2;
    double difference = 0.0;
    for (size_t i = 0; i < half; ++i) {
        difference += std::abs(pcm_.left[i] - pcm_.left[i + half]);
    }
    EXPECT_GT(difference / static_cast<double>(half), 0.01);
}

TEST_P(GeneratedEffect, IsAShortMonoSoundAtItsLevelWithoutClicksAtItsEnds) {
    EXPECT_EQ(pcm_.channels, 1);
    EXPECT_GE(Seconds(), 0.05);
    EXPECT_LE(Seconds(), 2.0);
    EXPECT_NEAR(Peak(pcm_), 0.5, 0.03);
    EXPECT_LT(std::abs(pcm_.left.front()), 0.01);
    EXPECT_LT(std::abs(pcm_.left.back()), 0.01);
    // No click: the first and the last half millisecond rise from and fall to near silence
    // (below a tenth of the peak), as a fade does.
    const size_t edge = 44100 / 2000;
    const auto loudest = [](auto from, auto to) {
        double m = 0.0;
        for (auto it = from; it != to; ++it) {
            m = std::max(m, std::abs(*it));
        }
        return m;
    };
    EXPECT_LT(loudest(pcm_.left.begin(), pcm_.left.begin() + edge), 0.05);
    EXPECT_LT(loudest(pcm_.left.end() - edge, pcm_.left.end()), 0.05);
}

TEST_P(GeneratedEffect, CarriesNoDcOffset) {
    // Offsets of a few hundredths add up when a dozen effects are mixed.
    double sum = 0.0;
    for (double v : pcm_.left) {
        sum += v;
    }
    EXPECT_LT(std::abs(sum / static_cast<double>(pcm_.left.size())), 0.001);
}

// Test names carry the file name: "1_Crummy_Space_Techno".
std::string RowName(const ::testing::TestParamInfo<int>& param) {
    std::string name = kSoundTable[param.param].file + 7;  // past "Assets/"
    name.resize(name.size() - 4);                          // without ".wav"
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return std::to_string(param.param) + "_" + name;
}

INSTANTIATE_TEST_SUITE_P(SoundTable, GeneratedMusic, ::testing::Range(0, kLastMusicIndex + 1),
                         RowName);
INSTANTIATE_TEST_SUITE_P(SoundTable, GeneratedEffect,
                         ::testing::Range(kLastMusicIndex + 1, kSoundCount), RowName);

}  // namespace
