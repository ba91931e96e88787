// Texture routines of the match art: the aiming reticle and the glowing particle every spark,
// trail and link is drawn with. Both are drawn blended over the scene, so their alpha carries
// the shape; the billboard colour tints them.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include "tools/texgen/Image.h"
#include "tools/texgen/Textures.h"

namespace assetgen {
namespace {

constexpr double kPi = 3.14159265358979323846;

double Smooth(double edge0, double edge1, double v) {
    const double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

int Size(const RecipeSection& s, int fallback) {
    const int size = s.Integer("size", fallback);
    if (size < 8 || size > 1024 || (size & (size - 1)) != 0) {
        throw std::runtime_error("[" + s.output + "]: size must be a power of two, 8 to 1024");
    }
    return size;
}

// Signed distance (negative inside) of the reticle's shape at p, in units of the half size:
// a ring broken at the diagonals, four ticks pointing at the centre, and a centre dot.
double ReticleDistance(double x, double y, double ringRadius, double thickness) {
    const double r = std::hypot(x, y);
    // The ring, cut where it meets the diagonals so the four ticks stand out.
    double ring = std::abs(r - ringRadius) - thickness;
    const double angle = std::atan2(y, x);
    const double fromDiagonal = std::abs(std::remainder(angle - kPi / 4, kPi / 2));
    const double gap = 0.16;
    if (fromDiagonal < gap) {
        ring = std::max(ring, (gap - fromDiagonal) * r);
    }
    // Ticks: from just inside the ring outwards, on the axes.
    const double along = std::max(std::abs(x), std::abs(y));
    const double across = std::min(std::abs(x), std::abs(y));
    const double tickInner = ringRadius - 0.16;
    const double tickOuter = ringRadius + 0.28;
    const double tick =
        std::max(across - thickness * 0.9, std::max(tickInner - along, along - tickOuter));
    const double dot = r - thickness * 1.3;
    return std::min({ring, tick, dot});
}

// The reticle: bright lines with a dark outline and a soft glow, so that it reads over the
// dark sky and the bright planetoids alike.
std::vector<Image> Crosshair(const RecipeSection& s) {
    const int size = Size(s, 64);
    const auto colour = s.Triple("colour", {0.45, 1.0, 0.55});
    const double ringRadius = s.Number("ring", 0.52);
    const double thickness = s.Number("thickness", 0.055);
    const double outline = s.Number("outline", 0.06);
    Image image(size, size);
    const double pixel = 2.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double x = (px + 0.5) * pixel - 1.0;
            const double y = (py + 0.5) * pixel - 1.0;
            const double d = ReticleDistance(x, y, ringRadius, thickness);
            const double line = Smooth(pixel * 0.75, -pixel * 0.75, d);
            const double edge = Smooth(outline + pixel, outline - pixel, d);
            const double glow = 0.35 * std::exp(-std::max(d, 0.0) / 0.07);
            // Lines a touch brighter at their core.
            const double core = Smooth(0.0, -thickness, d);
            const double bright = 0.8 + 0.2 * core;
            Rgba& out = image.At(px, py);
            for (int c = 0; c < 3; ++c) {
                out[c] = Clamp01(colour[c] * bright * line + 0.04 * (1.0 - line));
            }
            out[3] = Clamp01(std::max({line, edge * 0.9, glow * (1.0 - edge)}));
        }
    }
    return {image};
}

// A round particle: a white-hot core in a soft halo with a faint four-pointed flare; white, so
// the billboard colour gives it its hue.
std::vector<Image> Glow(const RecipeSection& s) {
    const int size = Size(s, 32);
    const double coreRadius = s.Number("core", 0.16);
    const double haloRadius = s.Number("halo", 0.5);
    const double flare = s.Number("flare", 0.25);
    Image image(size, size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double x = (px + 0.5) * 2.0 / size - 1.0;
            const double y = (py + 0.5) * 2.0 / size - 1.0;
            const double r = std::hypot(x, y);
            const double core = std::exp(-(r / coreRadius) * (r / coreRadius));
            const double halo = 0.6 * std::exp(-(r / haloRadius) * (r / haloRadius));
            const double rays =
                flare * std::exp(-std::abs(x * y) * 90.0) * (1.0 - Smooth(0.2, 1.0, r));
            // Fades to nothing at the edge of the quad, so no square shows.
            const double edge = 1.0 - Smooth(0.75, 1.0, r);
            const double alpha = Clamp01((core + halo + rays) * edge);
            image.At(px, py) = Rgba{1.0, 1.0, 1.0, alpha};
        }
    }
    return {image};
}

// A flat white shape for the heads-up display, tinted by its sprite: a rounded rectangle
// ("rect"), a triangle pointing up ("triangle") or a disc ("circle"), with a crisp edge and the
// given opacity inside.
std::vector<Image> Plate(const RecipeSection& s) {
    const int size = Size(s, 64);
    const std::string shape = s.Text("shape");
    const double opacity = s.Number("opacity", 1.0);
    const double corner = s.Number("corner", 0.2);
    Image image(size, size);
    const double pixel = 2.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double x = (px + 0.5) * pixel - 1.0;
            const double y = 1.0 - (py + 0.5) * pixel;
            double d = 0.0;
            if (shape == "circle") {
                d = std::hypot(x, y) - 0.92;
            } else if (shape == "triangle") {
                // Apex at the top, base at the bottom; the largest of the three edge distances.
                const double base = -0.8 - y;
                const double side = (std::abs(x) * 1.8 + y - 0.9) / std::hypot(1.8, 1.0);
                d = std::max(base, side);
            } else if (shape == "rect") {
                const double qx = std::abs(x) - (0.98 - corner);
                const double qy = std::abs(y) - (0.98 - corner);
                d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) +
                    std::min(std::max(qx, qy), 0.0) - corner;
            } else {
                throw std::runtime_error("[" + s.output +
                                         "]: shape must be rect, triangle or circle");
            }
            image.At(px, py) = Rgba{1.0, 1.0, 1.0, opacity * Smooth(pixel, -pixel, d)};
        }
    }
    return {image};
}

// The hit marker: four short white strokes along the diagonals around an empty centre, with a
// dark outline so it reads over bright ground.
std::vector<Image> HitMark(const RecipeSection& s) {
    const int size = Size(s, 64);
    const double thickness = s.Number("thickness", 0.09);
    Image image(size, size);
    const double pixel = 2.0 / size;
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const double x = (px + 0.5) * pixel - 1.0;
            const double y = (py + 0.5) * pixel - 1.0;
            // Distance to the nearer diagonal, and how far out along it.
            const double across = std::min(std::abs(x - y), std::abs(x + y)) / std::sqrt(2.0);
            const double along = std::hypot(x, y);
            const double d = std::max(across - thickness, std::max(0.35 - along, along - 0.95));
            const double line = Smooth(pixel, -pixel, d);
            const double outline = Smooth(pixel, -pixel, d - 0.06);
            Rgba& out = image.At(px, py);
            for (int c = 0; c < 3; ++c) {
                out[c] = line;
            }
            out[3] = std::max(line, 0.8 * outline);
        }
    }
    return {image};
}

}  // namespace

void AddMatchKinds(TextureKinds& kinds) {
    kinds["crosshair"] = Crosshair;
    kinds["glow"] = Glow;
    kinds["plate"] = Plate;
    kinds["hitmark"] = HitMark;
}

}  // namespace assetgen
