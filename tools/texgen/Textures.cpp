/*
 * Each texture routine turns one recipe section into one or more images, filling them texel by
 * texel from distance formulas and seeded noise. GenerateTexture looks the routine up by the
 * section's kind, runs it, and encodes the returned faces. Sphere-mapped routines sample noise at
 * a 3D direction instead of at (u, v), which is what keeps them seamless. Routines with relief
 * gather a height field alongside the colours and hand both to BakeRelief once the whole field is
 * filled.
 */
#include "tools/texgen/Textures.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>

#include "tools/common/Noise.h"
#include "tools/texgen/Image.h"

namespace assetgen {
namespace {

constexpr double kPi = std::numbers::pi;

using Colour = std::array<double, 3>;

// Needs e0 < e1, as the span is a divisor. Results run from 0 at or below e0 to 1 at or above e1,
// so callers write 1 - SmoothStep for a falling edge. SmoothStep(0.5, 1.5, 1.0) has t = 0.5 and
// gives 0.5.
double SmoothStep(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Colour Scale(const Colour& c, double s) {
    return {c[0] * s, c[1] * s, c[2] * s};
}

Rgba Opaque(const Colour& c) {
    return {c[0], c[1], c[2], 1};
}

// The vector must have non-zero length.
Vec3 Normalised(const Vec3& v) {
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

Vec3 Times(const Vec3& v, double s) {
    return {v[0] * s, v[1] * s, v[2] * s};
}

// The direction on the unit sphere that texture coordinate (u, v) maps to on the generated
// spheres and planetoids: u around from +x towards +z, v from the north pole (+y) down.
Vec3 SphereDirection(double u, double v) {
    // The result already has unit length. (0.25, 0.5) gives (0, 0, 1), and u = 0 and u = 1 give
    // the same direction, so anything computed from it meets at the seam.
    const double theta = 2 * kPi * u, phi = kPi * v;
    return {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
}

int PowerOfTwo(const RecipeSection& s, const std::string& key, int fallback) {
    const int v = s.Integer(key, fallback);
    // v & (v - 1) clears the lowest set bit, leaving zero only for a power of two: 64 & 63 is 0,
    // but 96 & 95 is 64. The range test comes first to reject zero and negatives. The fallback
    // passes through the same check.
    if (v < 1 || v > 4096 || (v & (v - 1)) != 0) {
        throw std::runtime_error("[" + s.output + "]: " + key + " must be a power of two");
    }
    return v;
}

// A negative seed wraps to a large unsigned value. Routines add fixed offsets to the seed to get
// further noise fields from the same recipe number.
uint32_t Seed(const RecipeSection& s) {
    return static_cast<uint32_t>(s.Integer("seed", 1));
}

// Bakes a light from the upper left into `image` from a height field of the same size (x wraps,
// y clamps), so flat-shaded surfaces still read as relief.
void BakeRelief(Image& image, const std::vector<double>& height, double strength) {
    const int w = image.width, h = image.height;
    auto at = [&](int x, int y) {
        // Adding w keeps the remainder non-negative for x = -1, which then reads the last column.
        // It covers one step outside the image, all that the loop below asks for.
        x = (x + w) % w;
        y = std::clamp(y, 0, h - 1);
        return height[static_cast<size_t>(y) * w + x];
    };
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double slope = (at(x - 1, y - 1) - at(x + 1, y + 1)) * strength;
            // The limits stop steep steps from turning black or washing out. A height difference
            // of 0.1 at strength 6 gives 1.6, held to 1.45. Alpha is left alone.
            const double shade = std::clamp(1 + slope, 0.55, 1.45);
            Rgba& p = image.At(x, y);
            for (int c = 0; c < 3; ++c) {
                p[c] = Clamp01(p[c] * shade);
            }
        }
    }
}

// A crosshair: ring, four ticks and a centre dot over a dark outline, on transparent.
std::vector<Image> Reticle(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 64);
    const Colour colour = s.Triple("colour", {0.35, 1.0, 0.45});
    Image image(size, size);
    const double c = size / 2.0, px = 1.0;
    // At size 64 the ring has radius 19.2 and half-width 2.24, so it covers radii from 16.96 to
    // 21.44.
    const double ringR = size * 0.30, ringW = size * 0.035;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - c, dy = y + 0.5 - c;
            const double r = std::hypot(dx, dy);
            // Distance to the nearest stroke of the shape, in pixels.
            double d = std::fabs(r - ringR) - ringW;
            const double tickInner = size * 0.12, tickOuter = size * 0.46, tickW = size * 0.03;
            const double ax = std::fabs(dx), ay = std::fabs(dy);
            // The absolute offsets fold the left and right ticks into one box. The outer max
            // intersects its limits, so the value is negative only where the texel is inside all
            // of them.
            const double tickH = std::max(ay - tickW, std::max(tickInner - ax, ax - tickOuter));
            const double tickV = std::max(ax - tickW, std::max(tickInner - ay, ay - tickOuter));
            // The min joins the strokes into one shape, with d negative inside any of them. The
            // last term is the centre dot.
            d = std::min({d, tickH, tickV, r - size * 0.04});
            const double core = 1 - SmoothStep(-px, px, d);
            const double outline = (1 - SmoothStep(px, 3 * px, d)) * 0.6;
            // The coloured core is composited over a black outline. On the stroke's edge, d = 0,
            // core is 0.5 and outline 0.6, so alpha is 0.5 + 0.6 * 0.5 = 0.8.
            const double alpha = core + outline * (1 - core);
            // Dividing by alpha stores colour that is not premultiplied: the edge texel above
            // keeps 0.5 / 0.8 = 0.625 of the colour. The test avoids 0 / 0 where the image is
            // fully transparent.
            const Colour rgb = alpha > 0 ? Scale(colour, core / alpha) : Colour{0, 0, 0};
            image.At(x, y) = {rgb[0], rgb[1], rgb[2], alpha};
        }
    }
    return {image};
}

// Latitude and longitude grid with the axes colour-coded: the look of a bare object.
std::vector<Image> CoordinateSphere(const RecipeSection& s) {
    const int w = PowerOfTwo(s, "width", 256), h = PowerOfTwo(s, "height", 128);
    Image image(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            const Vec3 d = SphereDirection(u, v);
            // Each direction component is moved from [-1, 1] to [0, 1] and used as a colour
            // channel, so the tint shows which way the surface faces.
            Colour base = Mix({0.85, 0.85, 0.88},
                              {0.5 + 0.5 * d[0], 0.5 + 0.5 * d[1], 0.5 + 0.5 * d[2]}, 0.55);
            const double lon = u * 12, lat = v * 6;  // lines every 30 degrees
            // The distance to the nearest whole number is scaled back to texels, so line width
            // does not depend on the texture size. At u = 0.25, lon is 3, exactly on a line.
            const double lonLine = std::fabs(lon - std::round(lon)) * w / 12;
            const double latLine = std::fabs(lat - std::round(lat)) * h / 6;
            const double line = 1 - SmoothStep(0.5, 1.5, std::min(lonLine, latLine));
            base = Mix(base, {0.15, 0.17, 0.25}, line * 0.8);
            const double equator = 1 - SmoothStep(1.0, 2.5, std::fabs(v - 0.5) * h);
            base = Mix(base, {0.95, 0.25, 0.2}, equator);
            // Taking the smaller of u and 1 - u draws half of the line on each side of the seam.
            // It is mixed in after the equator, so blue wins where they cross.
            const double meridian = 1 - SmoothStep(1.0, 2.5, std::min(u, 1 - u) * w);
            base = Mix(base, {0.2, 0.4, 0.95}, meridian);
            image.At(x, y) = Opaque(base);
        }
    }
    return {image};
}

// Direction of texel (sc, tc) in [-1, 1] on cube face `face` (+X, -X, +Y, -Y, +Z, -Z), with tc
// growing down the stored rows.
Vec3 CubeDirection(int face, double sc, double tc) {
    switch (face) {
        case 0:
            return {1, -tc, -sc};
        case 1:
            return {-1, -tc, sc};
        case 2:
            return {sc, 1, tc};
        case 3:
            return {sc, -1, -tc};
        case 4:
            return {sc, -tc, 1};
        default:
            return {-sc, -tc, -1};
    }
}

// Stars of varied brightness and colour over a faint two-colour nebula that gathers along a
// band, as a cube map.
std::vector<Image> Starfield(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 256);
    const uint32_t seed = Seed(s);
    const Colour nebulaA = s.Triple("nebula_a", {0.25, 0.08, 0.35});
    const Colour nebulaB = s.Triple("nebula_b", {0.05, 0.18, 0.35});
    const double nebulaStrength = s.Number("nebula", 0.35);
    const Vec3 bandNormal = Normalised(s.Triple("band_normal", {0.3, 1.0, 0.2}));
    const int starCount = s.Integer("stars", 5000);
    const Colour background = s.Triple("background", {0.004, 0.005, 0.014});

    std::vector<Image> faces(6, Image(size, size));
    for (int f = 0; f < 6; ++f) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                // Offsetting by half a texel samples centres, so no sample lies exactly on a cube
                // edge. Because the noise depends only on direction, the nebula continues from one
                // face to the next.
                const Vec3 d = Normalised(
                    CubeDirection(f, 2 * (x + 0.5) / size - 1, 2 * (y + 0.5) / size - 1));
                // This is 1 on the great circle perpendicular to bandNormal and falls to about
                // 0.37 some 14 degrees away from it.
                const double band = std::exp(-Dot(d, bandNormal) * Dot(d, bandNormal) / 0.06);
                const double cloud = Fbm(Times(d, 2.2), seed, 6) * 0.5 + 0.5;
                const double hue = Fbm(Times(d, 1.3), seed + 77, 4) * 0.5 + 0.5;
                // Cloud values below 0.38 give no nebula at all, which leaves empty sky. The band
                // factor ranges from 0.35 far from the band to 1.25 on it.
                const double density =
                    std::pow(SmoothStep(0.38, 0.85, cloud), 1.6) * (0.35 + 0.9 * band);
                const Colour neb = Scale(Mix(nebulaA, nebulaB, SmoothStep(0.3, 0.7, hue)),
                                         density * nebulaStrength);
                const Colour glow = Scale({0.10, 0.09, 0.12}, band * 0.25);
                faces[f].At(x, y) =
                    Opaque({background[0] + neb[0] + glow[0], background[1] + neb[1] + glow[1],
                            background[2] + neb[2] + glow[2]});
            }
        }
    }

    // Star colours from hot to cool; most stars are white or pale yellow.
    static constexpr Colour kPalette[] = {{0.70, 0.80, 1.00}, {0.90, 0.93, 1.00},
                                          {1.00, 1.00, 1.00}, {1.00, 0.95, 0.80},
                                          {1.00, 0.82, 0.60}, {1.00, 0.65, 0.50}};
    // The weights sum to 1 and pair with kPalette by index, so both tables must change together.
    static constexpr double kWeights[] = {0.12, 0.2, 0.3, 0.2, 0.12, 0.06};
    // All stars draw from this one sequence, direction first, then brightness, then colour. Adding
    // or reordering a draw changes the stars that follow, while raising the star count keeps the
    // earlier ones.
    Stream stream(seed);
    for (int i = 0; i < starCount; ++i) {
        Vec3 d = stream.UnitVector();
        // A third of the stars crowd towards the band.
        if (i % 3 == 0) {
            const double off = Dot(d, bandNormal);
            // Removes 85% of the component along the normal: an offset of 0.5 becomes 0.075 before
            // the vector is brought back to unit length.
            d = Normalised({d[0] - bandNormal[0] * off * 0.85, d[1] - bandNormal[1] * off * 0.85,
                            d[2] - bandNormal[2] * off * 0.85});
        }
        // The seventh power makes most stars dim. A draw of 0.5 gives about 0.05, and only draws
        // above roughly 0.93 pass 1 and earn spikes.
        const double brightness = 0.04 + 1.6 * std::pow(stream.Next01(), 7);
        double pick = stream.Next01();
        Colour colour = kPalette[2];
        // Walks the weights, subtracting each one passed. A pick of 0.4 becomes 0.28, then 0.08,
        // which is below 0.3 and selects entry 2. The preset colour covers a pick left over
        // through rounding.
        for (int k = 0; k < 6; ++k) {
            if (pick < kWeights[k]) {
                colour = kPalette[k];
                break;
            }
            pick -= kWeights[k];
        }
        const double sigma = 0.45 + 0.9 * std::min(brightness, 1.2);
        // Three sigmas hold nearly all of the Gaussian; bright stars need six more texels for
        // their spikes.
        const int reach = static_cast<int>(std::ceil(3 * sigma)) + (brightness > 1 ? 6 : 0);
        for (int f = 0; f < 6; ++f) {
            const Vec3 axis = CubeDirection(f, 0, 0);
            const double ma = Dot(d, axis);
            // Drops faces the star points away from or meets at too shallow an angle. Directions
            // inside a face have at least 0.577 here, so the looser limit also admits neighbours,
            // letting a star near an edge spill across it.
            if (ma <= 0.3) {
                continue;
            }
            // Projects the star onto the face plane at distance 1, the inverse of how
            // CubeDirection builds a direction.
            const Vec3 p = Times(d, 1 / ma);
            const Vec3 sAxis = CubeDirection(f, 1, 0), tAxis = CubeDirection(f, 0, 1);
            // Subtracting the axis leaves the pure sc direction. For face 0 that is (1, 0, -1) -
            // (1, 0, 0) = (0, 0, -1), so sc is -p[2], matching CubeDirection.
            const double sc = Dot(p, {sAxis[0] - axis[0], sAxis[1] - axis[1], sAxis[2] - axis[2]});
            const double tc = Dot(p, {tAxis[0] - axis[0], tAxis[1] - axis[1], tAxis[2] - axis[2]});
            const double cx = (sc + 1) / 2 * size, cy = (tc + 1) / 2 * size;
            for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
                for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
                    // The centre may lie outside this face when the star belongs to a neighbour,
                    // so each texel is tested.
                    if (x < 0 || y < 0 || x >= size || y >= size) {
                        continue;
                    }
                    const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
                    double light =
                        brightness * std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma));
                    if (brightness > 1) {
                        // The brightest few get faint diffraction spikes.
                        const double spike =
                            std::exp(-std::min(std::fabs(dx), std::fabs(dy)) * 2.5) *
                            std::exp(-std::hypot(dx, dy) / 3.5) * 0.5;
                        light += spike * (brightness - 0.6);
                    }
                    Rgba& px = faces[f].At(x, y);
                    for (int c = 0; c < 3; ++c) {
                        px[c] = Clamp01(px[c] + light * colour[c]);
                    }
                }
            }
        }
    }
    return faces;
}

// A soft round white spot: alpha falls smoothly from the centre to the rim.
std::vector<Image> Particle(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 32);
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x + 0.5 - size / 2.0, y + 0.5 - size / 2.0) / (size / 2.0);
            // Corners have r above 1, and without the max their negative value would square to a
            // visible alpha. Halfway out, alpha is 0.75 squared, about 0.56. Colour stays white
            // even where alpha is zero, so filtering brings in no dark fringe.
            const double a = std::pow(std::max(0.0, 1 - r * r), 2);
            image.At(x, y) = {1, 1, 1, a};
        }
    }
    return {image};
}

// Planetoid surfaces, laid out as the generated spheres map them (seamless around u).
std::vector<Image> Surface(const RecipeSection& s) {
    const int w = PowerOfTwo(s, "width", 512), h = PowerOfTwo(s, "height", 256);
    const uint32_t seed = Seed(s);
    const double scale = s.Number("scale", 3);
    const int octaves = s.Integer("octaves", 6);
    const bool ridged = s.Integer("ridged", 0) != 0;
    const Colour low = s.Triple("low", {0.3, 0.3, 0.3});
    const Colour mid = s.Triple("mid", {0.5, 0.5, 0.5});
    const Colour high = s.Triple("high", {0.8, 0.8, 0.8});
    const double crack = s.Number("crack", 0);
    const Colour crackColour = s.Triple("crack_colour", {0.1, 0.1, 0.1});
    const bool glow = s.Integer("glow", 0) != 0;
    const double speckle = s.Number("speckle", 0);
    const Colour speckleColour = s.Triple("speckle_colour", {0.2, 0.15, 0.1});
    const double strata = s.Number("strata", 0);
    const double relief = s.Number("relief", 6);

    Image image(w, h);
    std::vector<double> height(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Vec3 d = SphereDirection((x + 0.5) / w, (y + 0.5) / h);
            const Vec3 p = Times(d, scale);
            // Only the plain noise is remapped from around [-1, 1]; the ridged noise is used as it
            // comes.
            double n = ridged ? RidgedFbm(p, seed, octaves) : Fbm(p, seed, octaves) * 0.5 + 0.5;
            if (strata > 0) {
                const double warp = Fbm(Times(d, scale * 0.7), seed + 5, 3);
                // strata is the blend weight between noise and layers. The sine runs through nine
                // cycles from pole to pole, and the warp bends the layers so they are not perfect
                // rings.
                n = n * (1 - strata) +
                    strata * (0.5 + 0.5 * std::sin((d[1] * 9 + warp * 2.5) * kPi));
            }
            // Clamping keeps the two-part ramp below inside its colours. At n = 0.25 the colour is
            // halfway from low to mid, and both halves meet at mid when n = 0.5.
            n = Clamp01(n);
            Colour colour = n < 0.5 ? Mix(low, mid, n * 2) : Mix(mid, high, (n - 0.5) * 2);
            double hgt = n;
            if (crack > 0) {
                // Noise crosses zero along thin curves, so a small absolute value marks a crack.
                // crack sets both width and strength: at 0.5 the cracks end at 0.025 and reach at
                // most half strength.
                const double line = std::fabs(GradientNoise(Times(d, scale * 2.2), seed + 31));
                const double c = (1 - SmoothStep(0.0, 0.05 * crack, line)) * crack;
                colour = glow ? Mix(colour, crackColour, c) : Mix(colour, crackColour, c * 0.85);
                hgt -= c * 0.3;
            }
            if (speckle > 0) {
                // Space is cut into small cubes, each hashed once, so all texels in a cube agree.
                // speckle is roughly the share of cubes that get the spot colour and a shallow
                // dent.
                const Vec3 q = Times(d, scale * 40);
                const double cell = Hash01(static_cast<int64_t>(std::floor(q[0])),
                                           static_cast<int64_t>(std::floor(q[1])),
                                           static_cast<int64_t>(std::floor(q[2])), seed + 99);
                if (cell < speckle) {
                    colour = Mix(colour, speckleColour, 0.7);
                    hgt -= 0.05;
                }
            }
            image.At(x, y) = Opaque(colour);
            height[static_cast<size_t>(y) * w + x] = hgt;
        }
    }
    // This reads neighbouring heights, so it has to wait until the field is complete.
    BakeRelief(image, height, relief);
    if (glow && crack > 0) {
        // Glowing cracks stay bright whatever the relief did to them.
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Vec3 d = SphereDirection((x + 0.5) / w, (y + 0.5) / h);
                // The mask is computed again and must use the same scale, seed offset and width as
                // the first pass, or the glow would drift off the cracks.
                const double line = std::fabs(GradientNoise(Times(d, scale * 2.2), seed + 31));
                const double c = (1 - SmoothStep(0.0, 0.05 * crack, line)) * crack;
                Rgba& px = image.At(x, y);
                for (int k = 0; k < 3; ++k) {
                    px[k] = Clamp01(px[k] * (1 - c) + crackColour[k] * c);
                }
            }
        }
    }
    return {image};
}

// Bevelled metal plates with rivets, optionally with a hazard-striped band along the top rows
// (the rim of the platform maps to that band).
std::vector<Image> Panels(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 256);
    const uint32_t seed = Seed(s);
    const int cells = s.Integer("cells", 4);
    const Colour base = s.Triple("base", {0.55, 0.58, 0.62});
    const Colour seam = s.Triple("seam", {0.15, 0.16, 0.18});
    const double hazard = s.Number("hazard_band", 0);
    const Colour stripeA = s.Triple("stripe_a", {0.95, 0.75, 0.1});
    const Colour stripeB = s.Triple("stripe_b", {0.1, 0.1, 0.1});
    const bool rivets = s.Integer("rivets", 1) != 0;
    Image image(size, size);
    std::vector<double> height(static_cast<size_t>(size) * size);
    // Kept as a double so that a size not divisible by cells still spreads the plates evenly. Size
    // 256 with 4 cells gives 64 texels.
    const double cell = static_cast<double>(size) / cells;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double v = (y + 0.5) / size;
            double hgt = 1;
            Colour colour;
            if (v < hazard) {
                // x + y is constant along a diagonal, which slants the stripes. Each is 3% of the
                // size wide, measured along a row, and the remainder by 2 alternates the colours.
                const double t = std::fmod((x + y) / (size * 0.03), 2.0);
                colour = t < 1 ? stripeA : stripeB;
                hgt = 0.9;
            } else {
                const int cx = static_cast<int>(x / cell), cy = static_cast<int>(y / cell);
                const double fx = std::fmod(x + 0.5, cell), fy = std::fmod(y + 0.5, cell);
                const double edge = std::min({fx, fy, cell - fx, cell - fy});
                // Hashing the plate indices gives one brightness shift per plate, between -0.06
                // and 0.06.
                const double tint = Hash01(cx, cy, 0, seed) * 0.12 - 0.06;
                const double grime = Fbm({x * 6.0 / size, y * 6.0 / size, 0.5}, seed, 5) * 0.08;
                colour = Scale(base, 1 + tint + grime);
                // The bevel rises over the outer 8% of the plate, about 5 texels for a 64-texel
                // cell, and is flat at 1 further in.
                hgt = SmoothStep(0, cell * 0.08, edge);
                colour = Mix(seam, colour, SmoothStep(0, 1.5, edge));
                if (rivets) {
                    const double inset = cell * 0.12;
                    for (const double rx : {inset, cell - inset}) {
                        for (const double ry : {inset, cell - inset}) {
                            const double r = std::hypot(fx - rx, fy - ry);
                            if (r < cell * 0.035) {
                                colour = Scale(base, 1.25);
                                // The dome falls from 1.3 at its centre to 1 at its rim. Rivets
                                // start 8.5% in from the plate edge, just past the bevel, so the
                                // rim meets the flat plate without a step.
                                hgt = 1.3 - r / (cell * 0.035) * 0.3;
                            }
                        }
                    }
                }
            }
            image.At(x, y) = Opaque(colour);
            height[static_cast<size_t>(y) * size + x] = hgt;
        }
    }
    BakeRelief(image, height, s.Number("relief", 1.2));
    return {image};
}

// A helmet for a sphere: base shell, a dark visor band facing +z, a crest along the top.
std::vector<Image> Helmet(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 128);
    const Colour base = s.Triple("base", {0.8, 0.2, 0.15});
    const Colour visor = s.Triple("visor", {0.05, 0.1, 0.15});
    const Colour accent = s.Triple("accent", {0.95, 0.9, 0.8});
    const uint32_t seed = Seed(s);
    Image image(size, size);
    std::vector<double> height(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            const Vec3 d = SphereDirection(u, v);
            Colour colour = Scale(base, 0.9 + 0.1 * Fbm(Times(d, 4), seed, 4));
            double hgt = 1;
            const double front = Dot(d, {0, 0, 1});
            // The v limits cut a band around the equator, and the front test keeps only the side
            // near +z, centred on u = 0.25.
            if (front > 0.35 && v > 0.40 && v < 0.56) {
                // A highlight centred on v = 0.45 that reaches zero 0.04 away; the cube narrows it
                // further.
                const double glint = std::pow(Clamp01(1 - std::fabs(v - 0.45) * 25), 3);
                colour = Mix(visor, {0.6, 0.9, 1.0}, glint * 0.6);
                hgt = 0.85;
            }
            // A thin strip around the plane x = 0, on the upper part of both front and back. It is
            // tested after the visor, so the crest wins where they overlap.
            if (std::fabs(d[0]) < 0.06 && d[1] > 0.2) {
                colour = accent;
                hgt = 1.1;
            }
            image.At(x, y) = Opaque(colour);
            height[static_cast<size_t>(y) * size + x] = hgt;
        }
    }
    BakeRelief(image, height, 2.0);
    return {image};
}

// Limb or weapon casing: bands across v with bevels, a stripe along u, optional hazard stripes
// on the middle band.
std::vector<Image> Segments(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 128);
    const Colour base = s.Triple("base", {0.5, 0.5, 0.55});
    const Colour accent = s.Triple("accent", {0.9, 0.9, 0.9});
    const Colour joint = s.Triple("joint", {0.12, 0.12, 0.14});
    const int bands = s.Integer("bands", 4);
    const bool hazard = s.Integer("hazard", 0) != 0;
    const uint32_t seed = Seed(s);
    Image image(size, size);
    std::vector<double> height(static_cast<size_t>(size) * size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double u = (x + 0.5) / size, v = (y + 0.5) / size;
            const double bandPos = std::fmod(v * bands, 1.0);
            // Distance to the nearest band border in texels. With size 128 and 4 bands, a quarter
            // of the way into a band is 8 texels.
            const double edge = std::min(bandPos, 1 - bandPos) * size / bands;
            Colour colour = Scale(base, 0.92 + 0.1 * Fbm({u * 8, v * 8, 0.3}, seed, 4));
            if (std::fabs(u - 0.25) < 0.04) {
                colour = accent;
            }
            // Integer division picks the band: index 2 of 4, or index 1 of 3.
            if (hazard && static_cast<int>(v * bands) == bands / 2) {
                // Sixteen whole stripe pairs fit across u, so the pattern meets itself at the
                // seam.
                colour = std::fmod((u + v) * 16, 1.0) < 0.5 ? accent : joint;
            }
            // Applied last so that the dark joints also cut through the stripe and the hazard
            // pattern.
            colour = Mix(joint, colour, SmoothStep(0.5, 2.5, edge));
            image.At(x, y) = Opaque(colour);
            height[static_cast<size_t>(y) * size + x] = SmoothStep(0, size * 0.03, edge);
        }
    }
    BakeRelief(image, height, 1.5);
    return {image};
}

// Swirling hot energy for projectiles, bright at the core colour.
std::vector<Image> Plasma(const RecipeSection& s) {
    const int size = PowerOfTwo(s, "size", 64);
    const Colour core = s.Triple("core", {1, 0.95, 0.7});
    const Colour edge = s.Triple("edge", {1, 0.4, 0.05});
    const uint32_t seed = Seed(s);
    Image image(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const Vec3 d = SphereDirection((x + 0.5) / size, (y + 0.5) / size);
            const double warp = Fbm(Times(d, 2), seed + 3, 3);
            // Shifting the sample point by another noise value bends the pattern into swirls. The
            // inputs are still functions of direction, so the seam stays hidden.
            const double n = Fbm(Times({d[0] + warp, d[1] - warp, d[2] + warp}, 3), seed, 5);
            image.At(x, y) = Opaque(Mix(edge, core, SmoothStep(-0.3, 0.5, n)));
        }
    }
    return {image};
}

}  // namespace

std::string GenerateTexture(const RecipeSection& section) {
    // Built once, on the first call, and constant afterwards, so later calls only look kinds up.
    static const TextureKinds kKinds = [] {
        TextureKinds kinds = {{"reticle", Reticle},     {"coordsphere", CoordinateSphere},
                              {"starfield", Starfield}, {"particle", Particle},
                              {"surface", Surface},     {"panels", Panels},
                              {"helmet", Helmet},       {"segments", Segments},
                              {"plasma", Plasma}};
        AddMenuKinds(kinds);
        AddHudKinds(kinds);
        AddBubbleKinds(kinds);
        AddMatchKinds(kinds);
        return kinds;
    }();
    const std::string& kind = section.Text("kind");
    const auto it = kKinds.find(kind);
    if (it == kKinds.end()) {
        throw std::runtime_error("[" + section.output + "]: unknown texture kind \"" + kind + "\"");
    }
    const std::vector<Image> faces = it->second(section);
    const std::string& output = section.output;
    // The match is case-sensitive and needs at least one character before the extension.
    if (output.size() > 4 && output.compare(output.size() - 4, 4, ".png") == 0) {
        return EncodePng(faces.front());
    }
    // The comparison supplies the default, 1 for these two kinds and 0 for the rest, and a
    // recipe's own alpha value overrides it.
    const bool alpha = section.Integer("alpha", kind == "reticle" || kind == "particle") != 0;
    return EncodeDds(faces, alpha);
}

}  // namespace assetgen
