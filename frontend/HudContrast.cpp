#include "frontend/HudContrast.h"

#include <algorithm>
#include <cmath>

namespace {

double Linear(uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

uint8_t Mix(uint8_t from, uint8_t to, double t) {
    return static_cast<uint8_t>(std::lround(from + (to - from) * t));
}

Rgb MixColour(const Rgb& from, const Rgb& to, double t) {
    return {Mix(from[0], to[0], t), Mix(from[1], to[1], t), Mix(from[2], to[2], t)};
}

}  // namespace

double RelativeLuminance(const Rgb& colour) {
    return 0.2126 * Linear(colour[0]) + 0.7152 * Linear(colour[1]) + 0.0722 * Linear(colour[2]);
}

double ContrastRatio(const Rgb& a, const Rgb& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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
