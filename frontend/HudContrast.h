#pragma once
// Contrast of heads-up display texts: a colour's nearest tint towards white that reads against
// a background at a given contrast ratio (ContrastRatio, core/Settings.h), and fading that
// stops where a text would no longer read.
#include <array>
#include <cstdint>

#include "core/Settings.h"

using Rgb = std::array<uint8_t, 3>;

// Every text of the display reads at least at this ratio against what is behind it.
inline constexpr double kMinimumTextContrast = 4.5;

// The brightest the display's panels get (the score panel and the clock's tab are the frame's
// dark glass, 74 % opaque, over a white planetoid at worst) and the brightest behind the plates
// of the kill feed, the death line and the markers (85 % opaque black over white).
inline constexpr Rgb kPanelWorstBackground{70, 80, 80};
inline constexpr Rgb kPlateWorstBackground{40, 40, 40};

// The colour itself when it reads at `ratio` against `background`, else the first mix towards
// white (in steps of 1/64) that does; white when none does.
Rgb ReadableOn(const Rgb& colour, const Rgb& background, double ratio = kMinimumTextContrast);
// A colour scaled towards the background by `fade` (1 the colour, 0 the background), never
// below `ratio` against it: fading texts stay readable until they go.
Rgb FadeTowards(const Rgb& colour, const Rgb& background, float fade,
                double ratio = kMinimumTextContrast);
