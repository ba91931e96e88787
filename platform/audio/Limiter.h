#pragma once
// A peak limiter for the mixed output: the mixer sums every channel in floating point without
// clamping, and the limiter brings the sum under its ceiling before it reaches the device, so a
// burst of sounds (a death, six parts flying off, the music) is turned down for a moment
// instead of clipping. Quieter mixes pass unchanged.
#include <cstddef>

namespace platform::audio {

class Limiter {
  public:
    // Below full scale, so the conversion to 16 bits never reaches the rails.
    static constexpr float kCeiling = 0.89f;  // about -1 dBFS
    // Time for the gain to recover about two thirds of the way back after a peak.
    static constexpr double kReleaseSeconds = 0.12;

    explicit Limiter(int sampleRate);

    // Limits `frames` interleaved frames of `channels` samples in place. The gain falls at once
    // to what the loudest sample of a frame needs (no sample ever exceeds the ceiling) and
    // rises back smoothly.
    void Process(float* samples, size_t frames, int channels);

    float Gain() const { return gain_; }

  private:
    float release_;  // fraction of the distance to 1 the gain recovers each frame
    float gain_ = 1.0f;
};

}  // namespace platform::audio
