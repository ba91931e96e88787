/*
 * Scales all channels of a frame by one gain, which carries over between calls so that consecutive
 * buffers join smoothly.
 */
#include "platform/audio/Limiter.h"

#include <algorithm>
#include <cmath>

namespace platform::audio {

Limiter::Limiter(int sampleRate)
    : release_(static_cast<float>(1.0 - std::exp(-1.0 / (kReleaseSeconds * sampleRate)))) {}

void Limiter::Process(float* samples, size_t frames, int channels) {
    const size_t width = static_cast<size_t>(channels);
    for (size_t f = 0; f < frames; ++f) {
        float* frame = samples + f * width;
        float peak = 0.0f;
        for (size_t c = 0; c < width; ++c) {
            peak = std::max(peak, std::abs(frame[c]));
        }
        gain_ += (1.0f - gain_) * release_;
        // Recovery runs first, so this tests the gain about to be applied: a peak of 1.78 at gain
        // 1 gives 0.89 / 1.78 = 0.5.
        if (peak * gain_ > kCeiling) {
            gain_ = kCeiling / peak;
        }
        for (size_t c = 0; c < width; ++c) {
            frame[c] *= gain_;
        }
    }
}

}  // namespace platform::audio
