#include "physics/HeightField.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "math/Scalar.h"
#include "platform/gfx/MeshData.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

// Brings an index into [0, size) however far outside it lies.
int WrapIndex(long long index, unsigned int size) {
    long long n = static_cast<long long>(size);
    if (index >= 0 && index < n) {
        return static_cast<int>(index);  // already inside: no division
    }
    long long r = index % n;
    return static_cast<int>(r < 0 ? r + n : r);
}

float ElevationOfRow(unsigned int j, unsigned int height) {
    // Rows run from the south pole (row 0) to the north pole (the last row), so both poles are
    // sampled and no cell interpolates across a pole.
    if (height < 2) {
        return 0.0f;
    }
    return -kPi / 2.0f + kPi * static_cast<float>(j) / static_cast<float>(height - 1);
}

Vector3D ToVector(const std::array<float, 3>& p) {
    return Vector3D(p[0], p[1], p[2]);
}

// Distance along the unit ray dir from the origin to the triangle (a, b, c), or a negative value
// when the ray misses it. The hit point counts as inside with a small tolerance, so rays through
// shared edges find one of the neighbours.
float RayTriangle(const Vector3D& dir, const Vector3D& a, const Vector3D& b, const Vector3D& c) {
    Vector3D normal = cross(b - a, c - a);
    float denominator = dot(normal, dir);
    if (denominator == 0.0f) {
        return -1.0f;
    }
    float distance = dot(normal, a) / denominator;
    if (!(distance > 0.0f)) {
        return -1.0f;
    }
    Vector3D p = dir * distance;
    float area2 = lengthSquared(normal);
    constexpr float kEdgeTolerance = -1e-5f;
    float wa = dot(cross(b - p, c - p), normal) / area2;
    float wb = dot(cross(c - p, a - p), normal) / area2;
    float wc = dot(cross(a - p, b - p), normal) / area2;
    if (wa < kEdgeTolerance || wb < kEdgeTolerance || wc < kEdgeTolerance) {
        return -1.0f;
    }
    return distance;
}

}  // namespace

Vector3D HeightFieldDirection(unsigned int i, unsigned int j, unsigned int width,
                              unsigned int height) {
    float azimuth = kTwoPi * static_cast<float>(i) / static_cast<float>(width);
    return normalized(fromSpherical(azimuth, ElevationOfRow(j, height), 1.0f));
}

float HeightField::Lookup(float azimuth, float elevation) const {
    if (width == 0 || height == 0 || rows.size() != height) {
        return 0.0f;
    }
    float u = azimuth * static_cast<float>(width) / kTwoPi;
    float rowsPerRadian = height < 2 ? 0.0f : static_cast<float>(height - 1) / kPi;
    float v = (elevation + kPi / 2.0f) * rowsPerRadian;
    if (!std::isfinite(u) || !std::isfinite(v)) {
        return 0.0f;
    }
    double cellU = std::floor(static_cast<double>(u));
    double cellV = std::floor(static_cast<double>(v));
    float fu = static_cast<float>(static_cast<double>(u) - cellU);
    float fv = static_cast<float>(static_cast<double>(v) - cellV);
    long long iu = static_cast<long long>(cellU);
    long long iv = static_cast<long long>(cellV);
    int i0 = WrapIndex(iu, width);
    int i1 = WrapIndex(iu + 1, width);
    int j0 = WrapIndex(iv, height);
    int j1 = WrapIndex(iv + 1, height);
    float h00 = rows[j0][i0];
    float h10 = rows[j0][i1];
    float h01 = rows[j1][i0];
    float h11 = rows[j1][i1];
    float h;
    if (fv < fu) {
        h = h00 + fu * (h10 - h00) + fv * (h11 - h10);
    } else {
        h = h00 + fv * (h01 - h00) + fu * (h11 - h01);
    }
    return h * scale;
}

double HeightField::LookupBound() const {
    if (!(lookupBound_ >= 0.0)) {
        // Lookup interpolates within a cell's corners (a convex combination, off by a few units in
        // the last place), scales, and gives 0 for an empty field.
        double largest = 0.0;
        for (const std::vector<float>& row : rows) {
            for (const float sample : row) {
                largest = std::fmax(largest, std::fabs(static_cast<double>(sample)));
                if (!std::isfinite(sample)) {
                    largest = std::numeric_limits<double>::infinity();
                }
            }
        }
        constexpr double kRoundingAllowance = 1e-4;
        lookupBound_ = largest * std::fabs(static_cast<double>(scale)) * (1.0 + kRoundingAllowance);
        if (std::isnan(lookupBound_)) {
            lookupBound_ = std::numeric_limits<double>::infinity();
        }
    }
    return lookupBound_;
}

namespace {

// The cube map of directions: the face of the largest coordinate (+x, −x, +y, −y, +z, −z) and on
// it the other two coordinates over the largest, each in [−1, 1] and cut into kNearCells.
constexpr int kCells = HeightField::kNearCells;

struct CubeCell {
    int face;
    int a;
    int b;
};

int CellIndex(double t) {
    return std::clamp(static_cast<int>(std::floor((t + 1.0) / 2.0 * kCells)), 0, kCells - 1);
}

// The cell of a non-zero finite direction.
CubeCell CubeCellOf(double x, double y, double z) {
    const double ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) {
        return {x > 0.0 ? 0 : 1, CellIndex(y / ax), CellIndex(z / ax)};
    }
    if (ay >= az) {
        return {y > 0.0 ? 2 : 3, CellIndex(x / ay), CellIndex(z / ay)};
    }
    return {z > 0.0 ? 4 : 5, CellIndex(x / az), CellIndex(y / az)};
}

// The unit direction of the point (a, b) of a face.
void CubeDirection(int face, double a, double b, double out[3]) {
    const double sign = face % 2 == 0 ? 1.0 : -1.0;
    switch (face / 2) {
        case 0:
            out[0] = sign, out[1] = a, out[2] = b;
            break;
        case 1:
            out[0] = a, out[1] = sign, out[2] = b;
            break;
        default:
            out[0] = a, out[1] = b, out[2] = sign;
            break;
    }
    const double n = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
    for (int k = 0; k < 3; ++k) {
        out[k] /= n;
    }
}

}  // namespace

double HeightField::NearLookupBound(const Vector3D& direction) const {
    const double x = direction.x, y = direction.y, z = direction.z;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) ||
        (x == 0.0 && y == 0.0 && z == 0.0)) {
        return std::numeric_limits<double>::infinity();
    }
    // Each cell is worked out when first asked for: a negative entry is not worked out yet.
    if (nearBounds_.empty()) {
        nearBounds_.assign(static_cast<size_t>(6 * kCells * kCells), -1.0);
    }
    const CubeCell cell = CubeCellOf(x, y, z);
    double& bound =
        nearBounds_[static_cast<size_t>((cell.face * kCells + cell.a) * kCells + cell.b)];
    if (!(bound >= 0.0)) {
        bound = width != 0 && height >= 2 && rows.size() == height
                    ? CellBound(cell.face, cell.a, cell.b)
                    : LookupBound();
    }
    return bound;
}

// Every direction of the cell lies within rho of its centre (the farthest points of a small
// convex spherical quadrilateral are its corners), so every direction within kNearAngle of one of
// them lies in the cap of radius rho + kNearAngle about the centre, widened here for the rounding
// of toSpherical. The cap's elevations are its centre's ± its radius, its azimuths the centre's ±
// asin(sin radius / cos elevation) unless it reaches a pole (near a pole toSpherical may also snap
// the azimuth to 0). Lookup reads the samples at floor(u), floor(u) + 1 of the cell coordinates u
// of the azimuth and elevation, so those around the cap's are taken, wrapped as Lookup wraps them.
double HeightField::CellBound(int face, int a, int b) const {
    constexpr double kPiD = std::numbers::pi;
    const double step = 2.0 / kCells;
    const double a0 = -1.0 + step * a, b0 = -1.0 + step * b;
    double centre[3];
    CubeDirection(face, a0 + step / 2.0, b0 + step / 2.0, centre);
    // The farthest corner is the one of the smallest cosine.
    double cosine = 1.0;
    for (const double ca : {a0, a0 + step}) {
        for (const double cb : {b0, b0 + step}) {
            double corner[3];
            CubeDirection(face, ca, cb, corner);
            cosine = std::min(
                cosine, centre[0] * corner[0] + centre[1] * corner[1] + centre[2] * corner[2]);
        }
    }
    const double rho = std::acos(std::clamp(cosine, -1.0, 1.0));
    const double radius = rho * 1.01 + kNearAngle + 3e-3;
    const double elevation = std::asin(std::clamp(centre[1], -1.0, 1.0));
    const double azimuth = std::atan2(centre[2], centre[0]);
    const double low = std::max(elevation - radius, -kPiD / 2.0);
    const double high = std::min(elevation + radius, kPiD / 2.0);
    constexpr double kPoleReach = 0.01;
    bool allColumns = low <= -kPiD / 2.0 + kPoleReach || high >= kPiD / 2.0 - kPoleReach;
    double spread = 0.0;
    if (!allColumns) {
        const double ratio = std::sin(radius) / std::cos(elevation);
        allColumns = !(ratio < 1.0);
        if (!allColumns) {
            spread = std::asin(ratio) + 1e-3;
        }
    }
    constexpr double kIndexMargin = 0.01;
    const double rowsPerRadian = static_cast<double>(height - 1) / kPiD;
    const long long firstRow =
        static_cast<long long>(std::floor((low + kPiD / 2.0) * rowsPerRadian - kIndexMargin));
    const long long lastRow =
        static_cast<long long>(std::floor((high + kPiD / 2.0) * rowsPerRadian + kIndexMargin)) + 1;
    const double columnsPerRadian = static_cast<double>(width) / (2.0 * kPiD);
    long long firstColumn = 0;
    long long lastColumn = static_cast<long long>(width) - 1;
    if (!allColumns) {
        firstColumn = static_cast<long long>(
            std::floor((azimuth - spread) * columnsPerRadian - kIndexMargin));
        lastColumn = static_cast<long long>(
                         std::floor((azimuth + spread) * columnsPerRadian + kIndexMargin)) +
                     1;
        if (lastColumn - firstColumn + 1 >= static_cast<long long>(width)) {
            firstColumn = 0;
            lastColumn = static_cast<long long>(width) - 1;
        }
    }
    double largest = 0.0;
    for (long long j = firstRow; j <= lastRow; ++j) {
        const std::vector<float>& row = rows[WrapIndex(j, height)];
        for (long long i = firstColumn; i <= lastColumn; ++i) {
            const float sample = row[WrapIndex(i, width)];
            largest = std::fmax(largest, std::fabs(static_cast<double>(sample)));
            if (!std::isfinite(sample)) {
                return std::numeric_limits<double>::infinity();
            }
        }
    }
    constexpr double kRoundingAllowance = 1e-4;
    const double bound =
        largest * std::fabs(static_cast<double>(scale)) * (1.0 + kRoundingAllowance);
    return std::isnan(bound) ? std::numeric_limits<double>::infinity() : bound;
}

HeightField BuildHeightField(const std::vector<std::array<float, 3>>& positions,
                             const std::vector<std::array<uint32_t, 3>>& faces, float resolution,
                             float scale) {
    HeightField field;
    unsigned int half = resolution >= 2.0f ? static_cast<unsigned int>(resolution) : 2u;
    field.width = 2 * half;
    field.height = half + 1;
    field.scale = scale;
    field.rows.assign(field.height, std::vector<float>(field.width, 0.0f));

    // Each face goes into the buckets of the grid samples that its angular extent can reach,
    // in face order, so every ray tests only the faces near it and still meets the first one.
    std::vector<std::vector<uint32_t>> buckets(static_cast<size_t>(field.width) * field.height);
    float rowStep = kPi / static_cast<float>(field.height - 1);
    float columnStep = kTwoPi / static_cast<float>(field.width);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const auto& face = faces[f];
        if (face[0] >= positions.size() || face[1] >= positions.size() ||
            face[2] >= positions.size()) {
            continue;
        }
        Vector3D corners[3] = {ToVector(positions[face[0]]), ToVector(positions[face[1]]),
                               ToVector(positions[face[2]])};
        Vector3D centre = normalized(corners[0] + corners[1] + corners[2]);
        if (isZero(centre)) {
            centre = normalized(corners[0]);
        }
        float spread = 0.0f;
        bool degenerate = isZero(centre);
        for (const Vector3D& corner : corners) {
            Vector3D d = normalized(corner);
            if (isZero(d)) {
                degenerate = true;
                break;
            }
            spread = std::max(spread, floatAcos(std::clamp(dot(d, centre), -1.0f, 1.0f)));
        }
        // The row and column ranges below are rounded outwards; the margin only absorbs rounding.
        spread += 1e-3f;
        Vector3D centreSpherical = toSpherical(centre);
        float low = centreSpherical.y - spread;
        float high = centreSpherical.y + spread;
        // A face that touches the origin, spans a quarter turn or reaches a pole could meet any
        // ray of its rows.
        bool allColumns =
            degenerate || spread >= kPi / 2.0f || low <= -kPi / 2.0f || high >= kPi / 2.0f;
        long long firstRow =
            degenerate ? 0 : static_cast<long long>(std::floor((low + kPi / 2.0f) / rowStep));
        long long lastRow = degenerate
                                ? field.height - 1
                                : static_cast<long long>(std::ceil((high + kPi / 2.0f) / rowStep));
        firstRow = std::max(firstRow, 0LL);
        lastRow = std::min(lastRow, static_cast<long long>(field.height) - 1);
        for (long long j = firstRow; j <= lastRow; ++j) {
            if (allColumns) {
                for (unsigned int i = 0; i < field.width; ++i) {
                    buckets[static_cast<size_t>(j) * field.width + i].push_back(f);
                }
                continue;
            }
            // Away from the poles an angular distance `spread` spans spread / cos(elevation)
            // of azimuth.
            float cosine = floatCos(std::max(std::fabs(low), std::fabs(high)));
            float azimuthSpread = cosine > 0.0f ? spread / cosine : kPi;
            if (azimuthSpread >= kPi) {
                for (unsigned int i = 0; i < field.width; ++i) {
                    buckets[static_cast<size_t>(j) * field.width + i].push_back(f);
                }
                continue;
            }
            long long firstColumn = static_cast<long long>(
                std::floor((centreSpherical.x - azimuthSpread) / columnStep));
            long long lastColumn =
                static_cast<long long>(std::ceil((centreSpherical.x + azimuthSpread) / columnStep));
            for (long long i = firstColumn; i <= lastColumn; ++i) {
                buckets[static_cast<size_t>(j) * field.width + WrapIndex(i, field.width)].push_back(
                    f);
            }
        }
    }

    for (unsigned int j = 0; j < field.height; ++j) {
        for (unsigned int i = 0; i < field.width; ++i) {
            Vector3D dir = HeightFieldDirection(i, j, field.width, field.height);
            for (uint32_t f : buckets[static_cast<size_t>(j) * field.width + i]) {
                const auto& face = faces[f];
                float distance =
                    RayTriangle(dir, ToVector(positions[face[0]]), ToVector(positions[face[1]]),
                                ToVector(positions[face[2]]));
                if (distance > 0.0f) {
                    field.rows[j][i] = distance;
                    break;
                }
            }
        }
    }
    return field;
}

HeightField BuildHeightField(const platform::gfx::MeshData& mesh, float resolution, float scale) {
    return BuildHeightField(mesh.positions, mesh.faces, resolution, scale);
}
