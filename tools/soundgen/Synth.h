#pragma once
// The building blocks of the sound generator: a stereo buffer that can wrap around (so a loop's
// tails land at its start), a few oscillators, filters and envelopes, and the WAV writer.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/Noise.h"
#include "tools/common/Recipe.h"

namespace soundgen {

inline constexpr int kRate = 44100;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kTwoPi = 2.0 * kPi;

// Frequency of a MIDI note number (69 = A 440 Hz).
inline double NoteHz(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Stereo samples; with `wrap` set, writes past the end continue at the start, which makes the
// end of a loop flow into its beginning.
class Buffer {
  public:
    Buffer(int64_t frames, bool wrap) : left(frames, 0.0f), right(frames, 0.0f), wrap_(wrap) {}
    int64_t Frames() const { return static_cast<int64_t>(left.size()); }
    void Add(int64_t frame, double l, double r) {
        const int64_t n = Frames();
        if (wrap_) {
            frame %= n;
            if (frame < 0) {
                frame += n;
            }
        } else if (frame < 0 || frame >= n) {
            return;
        }
        left[static_cast<size_t>(frame)] += static_cast<float>(l);
        right[static_cast<size_t>(frame)] += static_cast<float>(r);
    }
    // Adds `other` scaled by `gain`.
    void Mix(const Buffer& other, double gain);
    double Peak() const;
    // Scales so the loudest sample is `peak`.
    void Normalize(double peak);
    // Fades in over the first `fadeIn` and out over the last `fadeOut` seconds (raised cosine)
    // and takes away the mean under that envelope, so the sound has no DC offset and starts and
    // ends at zero without a click.
    void FadeWithoutOffset(double fadeIn, double fadeOut);

    std::vector<float> left;
    std::vector<float> right;

  private:
    bool wrap_;
};

// 16-bit PCM WAV at kRate: stereo, or mono from the left channel.
std::string EncodeWav(const Buffer& buffer, bool stereo);

// Chamberlin state-variable filter: low-pass and band-pass outputs.
class Svf {
  public:
    // cutoff in Hz, resonance damping 0 (ringing) to 2 (none).
    void Set(double cutoff, double damping) {
        const double c = std::min(cutoff, kRate * 0.16);
        f_ = 2.0 * std::sin(kPi * c / kRate);
        q_ = damping;
    }
    void Run(double x) {
        low += f_ * band;
        high = x - low - q_ * band;
        band += f_ * high;
    }
    double low = 0.0;
    double band = 0.0;
    double high = 0.0;

  private:
    double f_ = 0.1;
    double q_ = 1.0;
};

// One-pole low-pass.
class OnePole {
  public:
    void Set(double cutoff) { a_ = 1.0 - std::exp(-kTwoPi * cutoff / kRate); }
    double Run(double x) {
        y_ += a_ * (x - y_);
        return y_;
    }

  private:
    double a_ = 0.1;
    double y_ = 0.0;
};

// White noise in [-1, 1] from a seeded stream.
class Noise {
  public:
    explicit Noise(uint32_t seed) : stream_(seed) {}
    double Next() { return stream_.Next01() * 2.0 - 1.0; }

  private:
    assetgen::Stream stream_;
};

// A sawtooth in [-1, 1] from a phase in cycles.
inline double Saw(double phase) {
    return 2.0 * (phase - std::floor(phase)) - 1.0;
}
inline double Square(double phase, double width = 0.5) {
    return (phase - std::floor(phase)) < width ? 1.0 : -1.0;
}
inline double Sine(double phase) {
    return std::sin(kTwoPi * phase);
}
// Linear attack, then exponential decay with `decay` per second.
inline double AttackDecay(double t, double attack, double decay) {
    if (t < 0.0) {
        return 0.0;
    }
    if (t < attack) {
        return t / attack;
    }
    return std::exp(-(t - attack) * decay);
}
// Smooth fade to zero over the last `release` seconds of `length`, and in over the first
// `attack` seconds, so no effect starts or ends with a click.
double Edges(double t, double length, double attack, double release);

// The WAV bytes of a recipe section of the given kind.
std::string GenerateMusic(const assetgen::RecipeSection& section);
std::string GenerateEffect(const assetgen::RecipeSection& section);

}  // namespace soundgen
