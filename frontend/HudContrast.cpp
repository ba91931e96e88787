/*
 * Tries a text colour in 64 equal mixing steps, towards white until it reads or towards the
 * background while it still reads, and measures each candidate with ContrastRatio.
 */
#include "frontend/HudContrast.h"

#include <algorithm>
#include <cmath>

namespace {

uint8_t Mix(uint8_t from, uint8_t to, double t) {
    // Callers keep t within 0 to 1, so the rounded result fits a byte: from 200 to 255 at 0.5
    // gives 227.5, stored as 228.
    return static_cast<uint8_t>(std::lround(from + (to - from) * t));
}

Rgb MixColour(const Rgb& from, const Rgb& to, double t) {
    return {Mix(from[0], to[0], t), Mix(from[1], to[1], t), Mix(from[2], to[2], t)};
}

}  // namespace

Rgb ReadableOn(const Rgb& colour, const Rgb& background, double ratio) {
    constexpr int kSteps = 64;
    constexpr Rgb kWhite{255, 255, 255};
    for (int step = 0; step <= kSteps; ++step) {
        const Rgb mixed = MixColour(colour, kWhite, static_cast<double>(step) / kSteps);
        if (ContrastRatio(mixed, background) >= ratio) {
            return mixed;
        }
    }
    return kWhite;
}

Rgb FadeTowards(const Rgb& colour, const Rgb& background, float fade, double ratio) {
    const double t = 1.0 - std::clamp(static_cast<double>(fade), 0.0, 1.0);
    // From the full colour towards the background, stopping at the last mix that still reads.
    constexpr int kSteps = 64;
    // When even the first mix fails the ratio, the full colour comes back. A fade of 0.5 allows at
    // most 32 of the 64 steps.
    Rgb kept = colour;
    for (int step = 1; step <= kSteps; ++step) {
        const double s = static_cast<double>(step) / kSteps;
        if (s > t) {
            break;
        }
        const Rgb mixed = MixColour(colour, background, s);
        if (ContrastRatio(mixed, background) < ratio) {
            break;
        }
        kept = mixed;
    }
    return kept;
}
