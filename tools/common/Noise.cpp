/*
 * Turns a position and a seed into repeatable pseudo-random values. Hash01 hashes integer lattice
 * points, GradientNoise blends the gradients picked that way at the eight corners of a cell, and
 * the two Fbm functions sum that noise over octaves. Stream shares just the bit mixer and yields a
 * sequence, so its results depend on the order of calls.
 */
#include "tools/common/Noise.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace assetgen {
namespace {

// Each step can be undone, so different inputs give different outputs; 0 stays 0.
uint64_t Mix(uint64_t v) {
    v ^= v >> 33;
    v *= 0xFF51AFD7ED558CCDull;
    v ^= v >> 33;
    v *= 0xC4CEB9FE1A85EC53ull;
    v ^= v >> 33;
    return v;
}

// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
// join without a crease.
double Fade(double t) {
    return t * t * t * (t * (t * 6 - 15) + 10);
}

double GradientDot(int64_t x, int64_t y, int64_t z, uint32_t seed, double dx, double dy,
                   double dz) {
    // Twelve edge directions of a cube, as classic gradient noise uses.
    static constexpr int kGrad[12][3] = {{1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {-1, -1, 0},
                                         {1, 0, 1}, {-1, 0, 1}, {1, 0, -1}, {-1, 0, -1},
                                         {0, 1, 1}, {0, -1, 1}, {0, 1, -1}, {0, -1, -1}};
    // Hash01 stays below 1, so the index is 0 to 11; a hash of 0.5 picks direction 6.
    const auto& g = kGrad[static_cast<int>(Hash01(x, y, z, seed) * 12) % 12];
    return g[0] * dx + g[1] * dy + g[2] * dz;
}

}  // namespace

double Hash01(int64_t x, int64_t y, int64_t z, uint32_t seed) {
    uint64_t h = Mix(static_cast<uint64_t>(x) * 0x8DA6B343ull ^ Mix(seed));
    h = Mix(h ^ static_cast<uint64_t>(y) * 0xD8163841ull);
    h = Mix(h ^ static_cast<uint64_t>(z) * 0xCB1AB31Full);
    // The top 53 bits fit a double exactly, so the result cannot round up to 1.
    return static_cast<double>(h >> 11) / 9007199254740992.0;
}

double GradientNoise(const Vec3& p, uint32_t seed) {
    // Floor, not truncation: -0.25 lies in cell -1 at offset 0.75.
    const double fx = std::floor(p[0]), fy = std::floor(p[1]), fz = std::floor(p[2]);
    const auto x = static_cast<int64_t>(fx), y = static_cast<int64_t>(fy),
               z = static_cast<int64_t>(fz);
    const double dx = p[0] - fx, dy = p[1] - fy, dz = p[2] - fz;
    const double u = Fade(dx), v = Fade(dy), w = Fade(dz);
    auto lerp = [](double a, double b, double t) { return a + (b - a) * t; };
    const double x00 = lerp(GradientDot(x, y, z, seed, dx, dy, dz),
                            GradientDot(x + 1, y, z, seed, dx - 1, dy, dz), u);
    const double x10 = lerp(GradientDot(x, y + 1, z, seed, dx, dy - 1, dz),
                            GradientDot(x + 1, y + 1, z, seed, dx - 1, dy - 1, dz), u);
    const double x01 = lerp(GradientDot(x, y, z + 1, seed, dx, dy, dz - 1),
                            GradientDot(x + 1, y, z + 1, seed, dx - 1, dy, dz - 1), u);
    const double x11 = lerp(GradientDot(x, y + 1, z + 1, seed, dx, dy - 1, dz - 1),
                            GradientDot(x + 1, y + 1, z + 1, seed, dx - 1, dy - 1, dz - 1), u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

double Fbm(const Vec3& p, uint32_t seed, int octaves, double gain) {
    double sum = 0, amplitude = 1, norm = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * GradientNoise({p[0] * frequency, p[1] * frequency, p[2] * frequency},
                                         seed + static_cast<uint32_t>(i) * 1013u);
        norm += amplitude;
        amplitude *= gain;
        frequency *= 2;
    }
    // Dividing by the summed amplitudes keeps the range of one layer; gain 0.5 with three octaves
    // divides by 1.75.
    return norm > 0 ? sum / norm : 0;
}

double RidgedFbm(const Vec3& p, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 1, norm = 0, frequency = 1;
    for (int i = 0; i < octaves; ++i) {
        const double n = GradientNoise({p[0] * frequency, p[1] * frequency, p[2] * frequency},
                                       seed + static_cast<uint32_t>(i) * 7919u);
        // Noise 0 gives a crest of 1, 0.2 gives 0.7 (0.49 once squared), and from 2/3 on the clamp
        // gives 0.
        const double ridge = 1 - std::fabs(n) * 1.5;
        sum += amplitude * std::max(0.0, ridge) * std::max(0.0, ridge);
        norm += amplitude;
        amplitude *= 0.5;
        frequency *= 2;
    }
    return norm > 0 ? sum / norm : 0;
}

double Stream::Next01() {
    state_ += 0x9E3779B97F4A7C15ull;
    return static_cast<double>(Mix(state_) >> 11) / 9007199254740992.0;
}

Vec3 Stream::UnitVector() {
    // A uniform height with a uniform angle covers the sphere evenly. Drawing z first is part of
    // the reproducible sequence.
    const double z = Range(-1, 1);
    const double a = Range(0, 2 * std::numbers::pi);
    const double r = std::sqrt(std::max(0.0, 1 - z * z));
    return {r * std::cos(a), r * std::sin(a), z};
}

}  // namespace assetgen
