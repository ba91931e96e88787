/*
 * Implements the buffer operations, the edge envelope and the WAV writer. Samples stay unclamped
 * floats through mixing, scaling and fading; only EncodeWav limits them, so levels above 1 can
 * still be brought down beforehand. FadeWithoutOffset takes its envelope from Edges, and Normalize
 * derives its gain from Peak. Fading changes the peak, so Normalize has to come after
 * FadeWithoutOffset when the final level matters.
 */
#include "tools/soundgen/Synth.h"

#include <algorithm>

namespace soundgen {
namespace {

// Low byte first, whatever the host's byte order: 44100 in 4 bytes becomes 44 AC 00 00.
void PutLe(std::string& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

int16_t ToPcm(float sample) {
    // Limiting overshoot first keeps the result within -32767 to 32767, so the narrowing cannot
    // wrap.
    const double clamped = std::clamp(static_cast<double>(sample), -1.0, 1.0);
    return static_cast<int16_t>(std::lround(clamped * 32767.0));
}

}  // namespace

void Buffer::Mix(const Buffer& other, double gain) {
    // The shorter buffer decides: extra frames of `other` are dropped, even with wrapping set.
    const size_t n = std::min(left.size(), other.left.size());
    for (size_t i = 0; i < n; ++i) {
        left[i] += static_cast<float>(other.left[i] * gain);
        right[i] += static_cast<float>(other.right[i] * gain);
    }
}

double Buffer::Peak() const {
    double peak = 0.0;
    for (size_t i = 0; i < left.size(); ++i) {
        peak = std::max({peak, std::abs(static_cast<double>(left[i])),
                         std::abs(static_cast<double>(right[i]))});
    }
    return peak;
}

void Buffer::Normalize(double peak) {
    const double current = Peak();
    if (current <= 0.0) {
        return;
    }
    const float gain = static_cast<float>(peak / current);
    for (size_t i = 0; i < left.size(); ++i) {
        left[i] *= gain;
        right[i] *= gain;
    }
}

void Buffer::FadeWithoutOffset(double fadeIn, double fadeOut) {
    const size_t n = left.size();
    std::vector<double> envelope(n);
    double envelopeSum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        // Sample centres, so neither end sample is left at full level.
        const double t = (static_cast<double>(i) + 0.5) / kRate;
        envelope[i] = Edges(t, static_cast<double>(n) / kRate, fadeIn, fadeOut);
        envelopeSum += envelope[i];
    }
    if (envelopeSum <= 0.0) {
        return;
    }
    // Each side gets its own offset, removed before the envelope so the ends stay faded: samples 1
    // and 3 under 0.5 each give offset 2, then -0.5 and 0.5.
    for (std::vector<float>* side : {&left, &right}) {
        std::vector<float>& s = *side;
        double weighted = 0.0;
        for (size_t i = 0; i < n; ++i) {
            weighted += s[i] * envelope[i];
        }
        // y = (x - c) * e with sum(y) = 0: c = sum(x e) / sum(e).
        const double offset = weighted / envelopeSum;
        for (size_t i = 0; i < n; ++i) {
            s[i] = static_cast<float>((s[i] - offset) * envelope[i]);
        }
    }
}

std::string EncodeWav(const Buffer& buffer, bool stereo) {
    const uint32_t channels = stereo ? 2 : 1;
    const uint32_t dataBytes = static_cast<uint32_t>(buffer.Frames()) * channels * 2;
    std::string out;
    out.reserve(44 + dataBytes);
    out += "RIFF";
    // Counts the bytes after this field: 36 of header plus the samples.
    PutLe(out, 36 + dataBytes, 4);
    out += "WAVEfmt ";
    PutLe(out, 16, 4);
    PutLe(out, 1, 2);  // PCM
    PutLe(out, channels, 2);
    PutLe(out, kRate, 4);
    PutLe(out, kRate * channels * 2, 4);
    PutLe(out, channels * 2, 2);
    PutLe(out, 16, 2);
    out += "data";
    PutLe(out, dataBytes, 4);
    for (int64_t i = 0; i < buffer.Frames(); ++i) {
        PutLe(out, static_cast<uint16_t>(ToPcm(buffer.left[static_cast<size_t>(i)])), 2);
        if (stereo) {
            PutLe(out, static_cast<uint16_t>(ToPcm(buffer.right[static_cast<size_t>(i)])), 2);
        }
    }
    return out;
}

double Edges(double t, double length, double attack, double release) {
    double g = 1.0;
    if (t < attack) {
        g = 0.5 - 0.5 * std::cos(kPi * t / attack);
    }
    const double left = length - t;
    if (left < release) {
        // Past the end the gain is held at 0, since the cosine would rise again there.
        g *= left <= 0.0 ? 0.0 : 0.5 - 0.5 * std::cos(kPi * left / release);
    }
    return g;
}

}  // namespace soundgen
