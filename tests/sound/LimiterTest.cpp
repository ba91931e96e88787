// The limiter on the mixed output: a burst never reaches full scale, a mix that fits passes
// unchanged, and the gain comes back after the burst.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/audio/Limiter.h"

namespace {

using platform::audio::Limiter;

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// `seconds` of stereo: the sum of `voices` sines of amplitude `level` at different pitches, each
// starting at full level on the first sample (the worst case: no fade-in to react to).
std::vector<float> Burst(int voices, double level, double seconds) {
    const size_t frames = static_cast<size_t>(seconds * kRate);
    std::vector<float> out(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0.0;
        for (int v = 0; v < voices; ++v) {
            sum += level * std::cos(2 * kPi * (110.0 + 37.0 * v) * static_cast<double>(f) / kRate);
        }
        out[2 * f] = static_cast<float>(sum);
        out[2 * f + 1] = static_cast<float>(-sum);
    }
    return out;
}

float PeakOf(const std::vector<float>& s, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::abs(s[i]));
    }
    return peak;
}

TEST(Limiter, BurstsStayBelowFullScale) {
    // Seven effects at full volume on top of each other, and twice as many.
    for (int voices : {7, 14}) {
        SCOPED_TRACE(voices);
        std::vector<float> mix = Burst(voices, 0.5, 0.5);
        ASSERT_GT(PeakOf(mix, 0, mix.size()), 3.0f);  // the raw sum would clip hard
        Limiter limiter(kRate);
        limiter.Process(mix.data(), mix.size() / 2, 2);
        EXPECT_LE(PeakOf(mix, 0, mix.size()), Limiter::kCeiling + 1e-6f);
        EXPECT_LT(PeakOf(mix, 0, mix.size()), 1.0f);
        // Limited, not silenced: the loudest part still reaches the ceiling.
        EXPECT_GT(PeakOf(mix, 0, mix.size()), 0.8f * Limiter::kCeiling);
    }
}

TEST(Limiter, AMixThatFitsPassesUnchanged) {
    const std::vector<float> original = Burst(2, 0.4, 0.25);  // peak 0.8, under the ceiling
    std::vector<float> mix = original;
    Limiter limiter(kRate);
    limiter.Process(mix.data(), mix.size() / 2, 2);
    EXPECT_EQ(mix, original);
    EXPECT_EQ(limiter.Gain(), 1.0f);
}

TEST(Limiter, GainComesBackAfterTheBurstInAboutItsReleaseTime) {
    Limiter limiter(kRate);
    std::vector<float> burst = Burst(8, 0.5, 0.1);
    limiter.Process(burst.data(), burst.size() / 2, 2);
    EXPECT_LT(limiter.Gain(), 0.5f);
    // Quiet music after the burst, processed in mixer-sized buffers of 1024 frames.
    std::vector<float> quiet = Burst(1, 0.3, 1.0);
    const std::vector<float> original = quiet;
    for (size_t at = 0; at < quiet.size(); at += 2048) {
        limiter.Process(quiet.data() + at, std::min<size_t>(1024, (quiet.size() - at) / 2), 2);
    }
    EXPECT_GT(limiter.Gain(), 0.99f);
    // Half a release time after the burst the music is still turned down; after five, it plays
    // at (almost) its own level.
    const size_t early = static_cast<size_t>(Limiter::kReleaseSeconds / 2 * kRate) * 2;
    const size_t late = static_cast<size_t>(Limiter::kReleaseSeconds * 5 * kRate) * 2;
    EXPECT_LT(PeakOf(quiet, early - 200, early + 200),
              0.8f * PeakOf(original, early - 200, early + 200));
    EXPECT_GT(PeakOf(quiet, late, late + 4000), 0.98f * PeakOf(original, late, late + 4000));
}

}  // namespace
