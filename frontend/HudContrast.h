#pragma once
// Contrast of heads-up display texts: the relative luminance of an sRGB colour and the
// contrast ratio of two colours ((L1 + 0.05) / (L2 + 0.05), the lighter over the darker), and
// a colour's nearest tint towards white that reads against a background at a given ratio.
#include <array>
#include <cstdint>

using Rgb = std::array<uint8_t, 3>;

// Every text of the display reads at least at this ratio against what is behind it.
inline constexpr double kMinimumTextContrast = 4.5;

// The brightest the display's panels get (the score panel and the clock's tab are the frame's
// dark glass, 74 % opaque, over a white planetoid at worst) and the brightest behind the plates
// of the kill feed, the death line and the markers (85 % opaque black over white).
inline constexpr Rgb kPanelWorstBackground{70, 80, 80};
inline constexpr Rgb kPlateWorstBackground{40, 40, 40};

double RelativeLuminance(const Rgb& colour);
double ContrastRatio(const Rgb& a, const Rgb& b);
// The colour itself when it reads at `ratio` against `background`, else the first mix towards
// white (in steps of 1/64) that does; white when none does.
Rgb ReadableOn(const Rgb& colour, const Rgb& background, double ratio = kMinimumTextContrast);
// A colour scaled towards the background by `fade` (1 the colour, 0 the background), never
// below `ratio` against it: fading texts stay readable until they go.
Rgb FadeTowards(const Rgb& colour, const Rgb& background, float fade,
                double ratio = kMinimumTextContrast);
