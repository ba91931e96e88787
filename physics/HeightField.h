#pragma once
// The radial height field of a landmark: distances from its origin to its surface, sampled on a
// grid of azimuth and elevation, so walkers and rollers can follow the surface without ray casts.
#include <array>
#include <cstdint>
#include <vector>

#include "math/Vector3D.h"

namespace platform::gfx {
struct MeshData;
}

struct HeightField {
    unsigned int width = 0;   // samples around the equator (azimuth 2π·i / width)
    unsigned int height = 0;  // rows from pole to pole (elevation −π/2 + π·j / (height − 1))
    float scale = 1.0f;       // multiplies every sample
    // height rows of width samples each: rows[j][i] is the distance at azimuth i, elevation j.
    std::vector<std::vector<float>> rows;

    // The surface distance at (azimuth, elevation) in radians: the cell is found with floor and
    // wraps in both directions, and is split along its diagonal into two planar triangles.
    // Returns 0 for an empty field.
    float Lookup(float azimuth, float elevation) const;

    // A bound no Lookup exceeds: the largest |sample| times |scale|, grown well past the
    // rounding of the interpolation (0 for an empty field; not finite when a sample is not).
    // Worked out on first use and kept: whoever changes the samples or the scale of a field
    // already asked calls ForgetLookupBound.
    double LookupBound() const;
    void ForgetLookupBound() {
        lookupBound_ = -1.0;
        nearBounds_.clear();
    }

    // A bound no Lookup exceeds at the spherical coordinates (toSpherical, wrapped and clamped)
    // of any point at least 1 from the origin whose direction lies within kNearAngle radians of
    // `direction` (not necessarily a unit vector): the LookupBound of the samples around one cell
    // of a cube map of directions. Infinite for a direction that is zero or not finite. Worked
    // out on first use and kept like LookupBound (ForgetLookupBound forgets both).
    double NearLookupBound(const Vector3D& direction) const;
    static constexpr double kNearAngle = 0.015;
    static constexpr int kNearCells = 32;  // cube map cells along each edge of a face

  private:
    double CellBound(int face, int a, int b) const;

    mutable double lookupBound_ = -1.0;       // negative while not worked out
    mutable std::vector<double> nearBounds_;  // per cube map cell; empty while not worked out
};

// The direction of grid sample (i, j) of a field of the given size, a unit vector.
Vector3D HeightFieldDirection(unsigned int i, unsigned int j, unsigned int width,
                              unsigned int height);

// Builds a field by casting a ray from the mesh's origin towards every grid sample and keeping
// the distance to the first face whose plane the ray meets at a positive distance and that
// contains the hit point (0 when no face is hit). `resolution` is the number of samples over
// half a turn: the field is 2·resolution wide and has resolution + 1 rows, the first at the
// south pole and the last at the north pole, so its cells are square at the equator and no cell
// interpolates across a pole. The samples are in mesh units; `scale` is stored as the field's
// scale.
HeightField BuildHeightField(const std::vector<std::array<float, 3>>& positions,
                             const std::vector<std::array<uint32_t, 3>>& faces, float resolution,
                             float scale = 1.0f);
HeightField BuildHeightField(const platform::gfx::MeshData& mesh, float resolution,
                             float scale = 1.0f);
