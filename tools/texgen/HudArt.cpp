// Texture routines of the heads-up display: the embossed frame drawn over the whole screen
// during a match. The picture is drawn tinted, so it is painted in greys: light metal for the
// raised frame, near black for the panels that keep the scores and the clock readable, and
// full transparency over the middle of the screen.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "tools/texgen/Image.h"
#include "tools/texgen/Textures.h"

namespace assetgen {
namespace {

struct Point {
    double x;
    double y;
};

double Smooth(double edge0, double edge1, double v) {
    const double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Signed distance to a rounded rectangle (negative inside).
double RoundedBox(Point p, Point centre, Point half, double radius) {
    const double qx = std::abs(p.x - centre.x) - (half.x - radius);
    const double qy = std::abs(p.y - centre.y) - (half.y - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// A small repeatable hash in 0..1, for the brushed grain of the metal.
double Hash(int x, int y, int seed) {
    uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
                 static_cast<uint32_t>(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xFFFFu) / 65535.0;
}

// The layout, in pixels of the picture (y down). The picture spans the whole screen, so its
// fractions are the screen's: the score lines start at x 0.82 and step 0.05 down from the top,
// the clock sits at the top centre, 0.05 below the top edge.
struct HudLayout {
    double width;
    double height;
    double band;   // thickness of the outer frame
    double bevel;  // width of the frame's sloped inner edge
    double rim;    // width of a panel's raised rim
    Point scoreCentre;
    Point scoreHalf;
    Point clockCentre;
    Point clockHalf;
    double corner;  // length of the corner brackets
};

// A label's text is drawn centred one line height (a fraction of the screen's width) below its
// anchor; at 4:3 that is this fraction of the height.
constexpr double kTextDrop = 0.023333333 * 4.0 / 3.0;

HudLayout Layout(int width, int height) {
    const double w = width;
    const double h = height;
    HudLayout l{};
    l.width = w;
    l.height = h;
    l.band = 0.014 * w;
    l.bevel = 0.006 * w;
    l.rim = 0.005 * w;
    // Score panel: from a little left of the lines to past the right edge, from above the top
    // edge to below the eighth line.
    const double left = 0.795 * w;
    const double right = w + 0.05 * w;
    const double top = -0.05 * h;
    const double bottom = (1.0 - 0.65 + kTextDrop + 0.04) * h;
    l.scoreCentre = {(left + right) / 2, (top + bottom) / 2};
    l.scoreHalf = {(right - left) / 2, (bottom - top) / 2};
    // Clock tab hanging from the top edge.
    l.clockCentre = {0.5 * w, 0.0};
    l.clockHalf = {0.11 * w, (0.05 + kTextDrop + 0.035) * h};
    l.corner = 0.12 * w;
    return l;
}

// The raised metal of the frame: 0 on the flat outside of it, rising to 1 on its top.
double FrameHeight(const HudLayout& l, Point p) {
    const Point centre{l.width / 2, l.height / 2};
    const Point innerHalf{l.width / 2 - l.band, l.height / 2 - l.band};
    // The band lies outside the inner edge, at positive distances from it.
    const double outsideInner = RoundedBox(p, centre, innerHalf, 3 * l.band);
    double height = Smooth(-l.bevel * 0.25, l.bevel, outsideInner);
    // Corner brackets: thicker L pieces in the three corners the score panel does not take.
    const double thick = 2.4 * l.band;
    const Point corners[] = {{0, 0}, {0, l.height}, {l.width, l.height}};
    for (const Point& c : corners) {
        const Point along{c.x == 0 ? l.corner / 2 : l.width - l.corner / 2, c.y};
        const Point down{c.x, c.y == 0 ? 0.375 * l.corner : l.height - 0.375 * l.corner};
        const double piece = std::min(RoundedBox(p, along, {l.corner / 2, thick}, 0.3 * thick),
                                      RoundedBox(p, down, {thick, 0.375 * l.corner}, 0.3 * thick));
        height = std::max(height, Smooth(-l.bevel * 0.25, l.bevel, -piece));
    }
    return height;
}

// A panel's raised rim around its dark, sunken inside.
double PanelRimHeight(double distance, double rim) {
    // distance < 0 inside the panel.
    if (distance > rim || distance < -2 * rim) {
        return 0;
    }
    const double t = (distance + 2 * rim) / (3 * rim);  // 0 inside edge .. 1 outside edge
    return std::sin(t * 3.14159265358979);
}

std::vector<Image> HudFrame(const RecipeSection& section) {
    const int width = section.Integer("width", 1024);
    const int height = section.Integer("height", 768);
    const double metal = section.Number("metal", 0.82);
    const double panelShade = section.Number("panel", 0.06);
    const double panelAlpha = section.Number("panel_alpha", 0.62);
    const double glowAlpha = section.Number("glow", 0.30);
    const int seed = section.Integer("seed", 7);
    const HudLayout l = Layout(width, height);

    const auto heightAt = [&](Point p) {
        double h = FrameHeight(l, p);
        h = std::max(
            h, PanelRimHeight(RoundedBox(p, l.scoreCentre, l.scoreHalf, 0.03 * l.width), l.rim));
        h = std::max(
            h, PanelRimHeight(RoundedBox(p, l.clockCentre, l.clockHalf, 0.025 * l.width), l.rim));
        return h;
    };

    // Light from the upper left, as on embossed metal.
    const double lx = -0.55;
    const double ly = -0.55;
    const double lz = 0.63;
    const double relief = section.Number("relief", 6.0);

    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Point p{x + 0.5, y + 0.5};
            const double h = heightAt(p);
            const double scoreDistance = RoundedBox(p, l.scoreCentre, l.scoreHalf, 0.03 * l.width);
            const double clockDistance = RoundedBox(p, l.clockCentre, l.clockHalf, 0.025 * l.width);
            const bool inPanel = scoreDistance < -2 * l.rim || clockDistance < -2 * l.rim;

            Rgba out{0, 0, 0, 0};
            if (h > 0.02) {
                // Raised metal: shaded by its slope, with a faint brushed grain.
                const double gx = (heightAt({p.x + 1, p.y}) - heightAt({p.x - 1, p.y})) * relief;
                const double gy = (heightAt({p.x, p.y + 1}) - heightAt({p.x, p.y - 1})) * relief;
                const double nz = 1.0 / std::sqrt(gx * gx + gy * gy + 1.0);
                const double lit = (-gx * lx - gy * ly + lz) * nz;
                const double grain = 0.06 * (Hash(x / 6, y, seed) - 0.5);
                const double shade = Clamp01(metal * (0.45 + 0.75 * lit) + grain);
                const double a = Clamp01(0.92 * Smooth(0.02, 0.35, h));
                out = {shade, shade, shade, a};
            } else if (inPanel) {
                // Sunken panel behind the text: dark, faint scan lines, a lighter line between
                // score lines so each reads on its own.
                double shade = panelShade + ((y % 3) == 0 ? 0.025 : 0.0);
                double a = panelAlpha;
                if (scoreDistance < -2 * l.rim) {
                    const double step = 0.05 * l.height;
                    // Half-way between the centres of two lines.
                    const double fromFirst = p.y - (kTextDrop * l.height + step / 2);
                    const double phase = std::fmod(fromFirst, step);
                    if (fromFirst >= 0 && fromFirst < 7 * step && phase < 1.0 &&
                        p.x > l.scoreCentre.x - l.scoreHalf.x + 4 * l.rim) {
                        shade = 0.35;
                        a = 0.7;
                    }
                }
                out = {shade, shade, shade, a};
            } else {
                // A soft glow just inside the frame, so the edge of the view looks lit.
                const Point centre{l.width / 2, l.height / 2};
                const Point innerHalf{l.width / 2 - l.band, l.height / 2 - l.band};
                const double depth = -RoundedBox(p, centre, innerHalf, 3 * l.band);
                // It falls to nothing three fade lengths in (the last 5 % taken off throughout,
                // under 4 of 255 levels), so the clear middle the HUD's slices skip starts
                // there instead of where an endless fall drops below one level.
                constexpr double kGlowFloor = 0.05;
                const double fall = std::exp(-std::max(0.0, depth) / (0.02 * l.width));
                const double fade = std::max(0.0, fall - kGlowFloor) / (1.0 - kGlowFloor);
                out = {0.9, 0.9, 0.9, glowAlpha * fade};
            }
            image.At(x, y) = out;
        }
    }
    return {image};
}

}  // namespace

void AddHudKinds(TextureKinds& kinds) {
    kinds["hud_frame"] = HudFrame;
}

}  // namespace assetgen
