#pragma once
// Seeded, reproducible noise for the generators: the same seed gives the same values on every
// machine (integer hashing, no library random generator).
#include <array>
#include <cstdint>

namespace assetgen {

using Vec3 = std::array<double, 3>;

// A hash of (x, y, z, seed) to [0, 1).
double Hash01(int64_t x, int64_t y, int64_t z, uint32_t seed);

// Smooth gradient noise in about [-1, 1], continuous in all three coordinates.
double GradientNoise(const Vec3& p, uint32_t seed);

// Sum of `octaves` layers of gradient noise, each twice as fine and `gain` as strong.
double Fbm(const Vec3& p, uint32_t seed, int octaves, double gain = 0.5);

// Ridged variant: sharp crests where the noise crosses zero, in [0, 1].
double RidgedFbm(const Vec3& p, uint32_t seed, int octaves);

// A small deterministic random stream for placing things (stars, craters).
class Stream {
  public:
    explicit Stream(uint32_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    double Next01();
    double Range(double lo, double hi) { return lo + (hi - lo) * Next01(); }
    Vec3 UnitVector();

  private:
    uint64_t state_;
};

}  // namespace assetgen
