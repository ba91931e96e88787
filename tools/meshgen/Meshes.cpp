/*
 * Builds triangle meshes from recipe sections and encodes them as text `.x` files. GenerateMesh
 * picks a builder by the section's kind; the round shapes start from SphereGrid and reshape its
 * vertices, while the cube, the slab and the barrel add their own and let AddFacing settle the
 * winding. Faces name their material by its position in the mesh's list, so a builder must list
 * materials in the order its faces number them. EncodeX takes the finished mesh and relies on the
 * per-vertex and per-face arrays having matching lengths.
 */
#include "tools/meshgen/Meshes.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <map>
#include <numbers>
#include <stdexcept>

#include "tools/common/Noise.h"

namespace assetgen {
namespace {

constexpr double kPi = std::numbers::pi;

Vec3 Sub(const Vec3& a, const Vec3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Add(const Vec3& a, const Vec3& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2]};
}
Vec3 Mul(const Vec3& v, double s) {
    return {v[0] * s, v[1] * s, v[2] * s};
}
double Dot(const Vec3& a, const Vec3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A zero vector comes back unchanged, which avoids a division by zero.
Vec3 Normalised(const Vec3& v) {
    const double l = std::sqrt(Dot(v, v));
    return l > 0 ? Mul(v, 1 / l) : v;
}

// The prefix lets one section describe several materials: "rim_" reads rim_colour, rim_power and
// so on, and an empty prefix reads the plain keys. Alpha is fixed at 1, and the emissive colour
// keeps its default.
GenMaterial MaterialFrom(const RecipeSection& s, const std::string& prefix) {
    GenMaterial m;
    const auto colour = s.Triple(prefix + "colour", {1, 1, 1});
    m.diffuse = {colour[0], colour[1], colour[2], 1};
    m.power = s.Number(prefix + "power", 8);
    m.specular = s.Triple(prefix + "specular", {0.3, 0.3, 0.3});
    m.textureFile = s.Text(prefix + "texture", "");
    return m;
}

// Pushes to the three vertex arrays together, so one index serves position, normal and texture
// coordinate. Builders that work out normals later pass a placeholder here and must overwrite it.
uint32_t AddVertex(GenMesh& mesh, const Vec3& p, const Vec3& n, double u, double v) {
    mesh.positions.push_back(p);
    mesh.normals.push_back(n);
    mesh.texCoords.push_back({u, v});
    return static_cast<uint32_t>(mesh.positions.size() - 1);
}

// Appends the triangle so that it faces along `outward`.
void AddFacing(GenMesh& mesh, uint32_t a, uint32_t b, uint32_t c, const Vec3& outward,
               uint32_t material) {
    // The cross product of the edges a-b and a-c points to the side the triangle faces. If it
    // opposes `outward`, swapping two corners turns the triangle over.
    const auto& p = mesh.positions;
    if (Dot(Cross(Sub(p[b], p[a]), Sub(p[c], p[a])), outward) < 0) {
        std::swap(b, c);
    }
    mesh.faces.push_back({a, b, c});
    mesh.faceMaterials.push_back(material);
}

// Both bounds are allowed, and the fallback is checked like a given value. The lower bounds the
// builders pass keep the grids solid: at least 3 slices around and 2 stacks from pole to pole.
int Count(const RecipeSection& s, const std::string& key, int fallback, int lo, int hi) {
    const int v = s.Integer(key, fallback);
    if (v < lo || v > hi) {
        throw std::runtime_error("[" + s.output + "]: " + key + " must be in " +
                                 std::to_string(lo) + ".." + std::to_string(hi));
    }
    return v;
}

// A closed latitude/longitude grid over the unit sphere, displaced by `radius(direction)`.
// Column `slices` repeats column 0 and each pole is one vertex per column, all with positions
// computed from the same values, so the surface welds shut by position. Normals are averaged
// over the welded surface.
GenMesh SphereGrid(int slices, int stacks, const std::function<double(const Vec3&)>& radius) {
    GenMesh mesh;
    // The poles are returned as constants because the sine of a computed pi is not exactly 0,
    // which would scatter the pole vertices of different columns by tiny amounts. The modulo gives
    // the seam column the very angle of column 0.
    auto direction = [&](int i, int j) -> Vec3 {
        if (j == 0) {
            return {0, 1, 0};
        }
        if (j == stacks) {
            return {0, -1, 0};
        }
        const double theta = 2 * kPi * (i % slices) / slices, phi = kPi * j / stacks;
        return {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
    };
    // Welded index of grid point (i, j): the seam column and the poles collapse.
    auto weld = [&](int i, int j) {
        if (j == 0) {
            return 0;
        }
        if (j == stacks) {
            return 1;
        }
        // Indices 0 and 1 are the poles, then come the inner rows. With 4 slices, point (1, 2) is
        // 2 + 4 + 1 = 7, and the seam point (4, 2) gives 6, the same as (0, 2).
        return 2 + (j - 1) * slices + i % slices;
    };
    std::vector<Vec3> welded(static_cast<size_t>(2 + (stacks - 1) * slices));
    for (int j = 0; j <= stacks; ++j) {
        // Stops before the seam column, which shares the welded points of column 0. A pole is
        // written once per column, each time with the same direction.
        for (int i = 0; i < slices; ++i) {
            const Vec3 d = direction(i, j);
            welded[static_cast<size_t>(weld(i, j))] = Mul(d, radius(d));
        }
    }
    // Vertex (i, j) of the texture grid; poles take the middle of their column.
    std::vector<uint32_t> index(static_cast<size_t>((slices + 1) * (stacks + 1)));
    // Grows in step with the mesh's vertices: entry v is the welded point that vertex v sits on.
    std::vector<int> weldOf;
    for (int j = 0; j <= stacks; ++j) {
        for (int i = 0; i <= slices; ++i) {
            const bool pole = j == 0 || j == stacks;
            // A pole row has one vertex per slice, so its last index entry stays unset at 0. The
            // pole rows below must therefore not use the corner that would read it.
            if (pole && i == slices) {
                continue;
            }
            // With 4 slices, the pole vertex of column 1 gets u = 1.5 / 4 = 0.375, midway between
            // the 0.25 and 0.5 of its triangle's other corners.
            const double u = pole ? (i + 0.5) / slices : static_cast<double>(i) / slices;
            index[static_cast<size_t>(j * (slices + 1) + i)] =
                AddVertex(mesh, welded[static_cast<size_t>(weld(i, j))], {0, 0, 0}, u,
                          static_cast<double>(j) / stacks);
            weldOf.push_back(weld(i, j));
        }
    }
    auto at = [&](int i, int j) { return index[static_cast<size_t>(j * (slices + 1) + i)]; };
    for (int j = 0; j < stacks; ++j) {
        for (int i = 0; i < slices; ++i) {
            // Going right is +theta and going down is +phi; cross(right, down) points outwards.
            const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            // At a pole two corners of the quad are the same point, so one of its two triangles
            // would have no area and is left out. That makes 2 * slices * (stacks - 1) faces in
            // all: 960 for 32 by 16.
            if (j == 0) {
                mesh.faces.push_back({a, c, d});
            } else if (j == stacks - 1) {
                mesh.faces.push_back({a, b, d});
            } else {
                mesh.faces.push_back({a, b, d});
                mesh.faces.push_back({b, c, d});
            }
        }
    }
    // Pole rows: the top triangle (a, c, d) uses the pole vertex of column i only.
    mesh.faceMaterials.assign(mesh.faces.size(), 0);
    std::vector<Vec3> normalSum(welded.size(), Vec3{0, 0, 0});
    for (const auto& f : mesh.faces) {
        // Left unnormalised on purpose of weighting: its length is twice the triangle's area, so
        // larger faces count for more in the average.
        const Vec3 n = Cross(Sub(mesh.positions[f[1]], mesh.positions[f[0]]),
                             Sub(mesh.positions[f[2]], mesh.positions[f[0]]));
        for (const uint32_t v : f) {
            // Summing per welded point gives the vertices on both sides of the texture seam the
            // same normal, so the shading shows no line there.
            auto& sum = normalSum[static_cast<size_t>(weldOf[v])];
            sum = Add(sum, n);
        }
    }
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        mesh.normals[v] = Normalised(normalSum[static_cast<size_t>(weldOf[v])]);
    }
    return mesh;
}

GenMesh UvSphere(const RecipeSection& s) {
    const double r = s.Number("radius", 1);
    GenMesh mesh = SphereGrid(Count(s, "slices", 32, 3, 4096), Count(s, "stacks", 16, 2, 4096),
                              [r](const Vec3&) { return r; });
    // A perfect sphere has exact normals: the direction itself.
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        mesh.normals[v] = Normalised(mesh.positions[v]);
    }
    mesh.materials = {MaterialFrom(s, "")};
    return mesh;
}

// Each face has four vertices of its own, 24 in all, because a corner shared between faces could
// hold only one normal and the edges would shade as if rounded.
GenMesh Cube(const RecipeSection& s) {
    const double h = s.Number("size", 1) / 2;
    GenMesh mesh;
    const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec3& n : normals) {
        // `up` must not be parallel to the normal, or the cross product below would be zero; the
        // two faces across y therefore take an up along z.
        const Vec3 up = std::fabs(n[1]) > 0.5 ? Vec3{0, 0, n[1] > 0 ? 1.0 : -1.0} : Vec3{0, 1, 0};
        // Seen from outside (looking along -n) the image's right is cross(n, up).
        const Vec3 right = Cross(n, up);
        const Vec3 c = Mul(n, h);
        // For size 2 the +x face has up (0, 1, 0) and right (0, 0, 1), so its top left corner is
        // (1, 0, 0) + (0, 1, -1) = (1, 1, -1).
        const uint32_t tl = AddVertex(mesh, Add(c, Mul(Sub(up, right), h)), n, 0, 0);
        const uint32_t tr = AddVertex(mesh, Add(c, Mul(Add(up, right), h)), n, 1, 0);
        const uint32_t br = AddVertex(mesh, Add(c, Mul(Sub(right, up), h)), n, 1, 1);
        const uint32_t bl = AddVertex(mesh, Sub(c, Mul(Add(up, right), h)), n, 0, 1);
        AddFacing(mesh, tl, tr, bl, n, 0);
        AddFacing(mesh, tr, br, bl, n, 0);
    }
    mesh.materials = {MaterialFrom(s, "")};
    return mesh;
}

// Capsule along y: two hemispheres joined by a cylinder, one closed grid.
GenMesh Capsule(const RecipeSection& s) {
    const double r = s.Number("radius", 0.5), height = s.Number("height", 2);
    // `height` counts the rounded ends. Radius 0.5 and height 2 give half = 0.5, so the top lies
    // at 0.5 + 0.5 = 1. A height below twice the radius leaves a plain sphere.
    const double half = std::max(0.0, height / 2 - r);
    GenMesh mesh = SphereGrid(Count(s, "slices", 24, 3, 4096), Count(s, "stacks", 16, 2, 4096),
                              [](const Vec3&) { return 1.0; });
    for (auto& p : mesh.positions) {
        p = Mul(p, r);
        // Moves the upper half up and the lower half down, which stretches the band between them
        // into the cylinder. The tolerance matters with an even number of stacks: the cosine at
        // the equator comes out near 6e-17 instead of 0, and a bare sign test would push that
        // whole row up. Vertices at equal positions move alike, so the surface stays closed.
        p[1] += p[1] > 1e-9 ? half : (p[1] < -1e-9 ? -half : 0);
    }
    mesh.materials = {MaterialFrom(s, "")};
    return mesh;
}

// An ellipsoid with its own radius along each axis; normals exact for the ellipsoid.
GenMesh Ellipsoid(const RecipeSection& s) {
    const auto r = s.Triple("radii", {1, 1, 1});
    GenMesh mesh = SphereGrid(Count(s, "slices", 16, 3, 4096), Count(s, "stacks", 10, 2, 4096),
                              [](const Vec3&) { return 1.0; });
    for (size_t v = 0; v < mesh.positions.size(); ++v) {
        // The grid was built with radius 1, so the position is still the unit direction; it must
        // be copied before the next line overwrites it.
        const Vec3 d = mesh.positions[v];
        mesh.positions[v] = {d[0] * r[0], d[1] * r[1], d[2] * r[2]};
        // The normal divides by the radii where the position multiplies. With radii (2, 1, 1),
        // direction (0.6, 0.8, 0) lands at (1.2, 0.8, 0) and its normal runs along (0.3, 0.8, 0),
        // steeper than the position.
        mesh.normals[v] = Normalised({d[0] / r[0], d[1] / r[1], d[2] / r[2]});
    }
    mesh.materials = {MaterialFrom(s, "")};
    return mesh;
}

// A closed cylinder along +z from z0 to z1 around the line x = 0, y = y0: its side and both
// caps, in material `material`.
void AddBarrel(GenMesh& mesh, double radius, double y0, double z0, double z1, int slices,
               uint32_t material) {
    // Both lists hold slices + 1 vertices: the last repeats the position of the first but has u =
    // 1, so the texture does not run backwards across the final side.
    std::vector<uint32_t> back, front;
    for (int i = 0; i <= slices; ++i) {
        const double a = 2 * kPi * (i % slices) / slices;
        const Vec3 n{std::cos(a), std::sin(a), 0};
        const double u = static_cast<double>(i) / slices;
        back.push_back(AddVertex(mesh, {radius * n[0], y0 + radius * n[1], z0}, n, u, 1));
        front.push_back(AddVertex(mesh, {radius * n[0], y0 + radius * n[1], z1}, n, u, 0));
    }
    for (size_t i = 0; i < static_cast<size_t>(slices); ++i) {
        // The sum of two neighbouring column normals points out through the middle of the flat
        // side. It needs at least 3 slices, as with 2 the normals would cancel.
        const Vec3 mid = Normalised(Add(mesh.normals[back[i]], mesh.normals[back[i + 1]]));
        AddFacing(mesh, back[i], back[i + 1], front[i], mid, material);
        AddFacing(mesh, back[i + 1], front[i + 1], front[i], mid, material);
    }
    for (const double side : {-1.0, 1.0}) {
        const Vec3 n{0, 0, side};
        const double z = side < 0 ? z0 : z1;
        // The caps get their own vertices because their normals run along z. The ring uses the
        // same angles as the side, so the two meet at equal positions; it has no texture seam and
        // can wrap with a modulo.
        const uint32_t c = AddVertex(mesh, {0, y0, z}, n, 0.5, 0.5);
        std::vector<uint32_t> ring;
        for (int i = 0; i < slices; ++i) {
            const double a = 2 * kPi * i / slices;
            ring.push_back(AddVertex(mesh, {radius * std::cos(a), y0 + radius * std::sin(a), z}, n,
                                     0.5 + 0.5 * std::cos(a), 0.5 - 0.5 * std::sin(a)));
        }
        for (size_t i = 0; i < ring.size(); ++i) {
            AddFacing(mesh, c, ring[i], ring[(i + 1) % ring.size()], n, material);
        }
    }
}

// An arm weapon: a capsule along y (the arm) with a barrel along +z, the aim direction of an
// unturned body. Subset 0 is the arm, subset 1 the barrel.
GenMesh ArmGun(const RecipeSection& s) {
    GenMesh mesh = Capsule(s);
    const double barrelRadius = s.Number("barrel_radius", 0.1);
    const double barrelLength = s.Number("barrel_length", 0.8);
    // A zero length would flatten the barrel, and a negative one would leave its caps facing
    // inwards.
    if (barrelRadius <= 0 || barrelLength <= 0) {
        throw std::runtime_error("[" + s.output + "]: barrel_radius and barrel_length must be > 0");
    }
    // The barrel starts at z = 0, on the arm's axis. Its faces carry material 1, so its material
    // has to be pushed after the capsule's.
    AddBarrel(mesh, barrelRadius, s.Number("barrel_y", 0), 0, barrelLength,
              Count(s, "barrel_slices", 10, 3, 256), 1);
    mesh.materials.push_back(MaterialFrom(s, "barrel_"));
    return mesh;
}

// `centre` is a unit direction from the middle of the planetoid, not a point on the finished
// surface.
struct Crater {
    Vec3 centre;
    double size;   // angular radius, radians
    double depth;  // of the bowl, in radius units
};

// A star-shaped planetoid: r(direction) = base shape * (1 + noise) + craters, kept positive.
GenMesh Planetoid(const RecipeSection& s) {
    const uint32_t seed = static_cast<uint32_t>(s.Integer("seed", 1));
    const double radius = s.Number("radius", 1);
    const double eggStretch = s.Number("egg_stretch", 1);  // polar radius / equatorial radius
    const double eggTaper = s.Number("egg_taper", 0);      // narrows the top, widens the bottom
    const double bumps = s.Number("bumps", 0.03);
    const double bumpScale = s.Number("bump_scale", 2.5);
    const int octaves = s.Integer("octaves", 4);
    const double ridges = s.Number("ridges", 0);
    const int craterCount = Count(s, "craters", 0, 0, 500);
    const double craterMin = s.Number("crater_min", 0.15), craterMax = s.Number("crater_max", 0.4);
    const double craterDepth = s.Number("crater_depth", 0.08);

    std::vector<Crater> craters;
    Stream stream(seed);
    for (int i = 0; i < craterCount; ++i) {
        // The size is drawn before the centre, and craters are drawn one after another, so raising
        // the count keeps the earlier craters where they were.
        const double size = stream.Range(craterMin, craterMax);
        // Larger craters are deeper: with a maximum size of 0.4, size 0.15 gives 0.6 + 0.3 = 0.9
        // times crater_depth, and a full-sized one gives 1.4 times.
        craters.push_back(
            {stream.UnitVector(), size, craterDepth * (0.6 + 0.8 * size / craterMax)});
    }
    auto shape = [&](const Vec3& d) {
        // Egg: an ellipsoid of revolution about y whose horizontal radius shrinks towards +y.
        const double horizontal = 1 - eggTaper * d[1];
        const double rxz = std::hypot(d[0], d[2]);
        // The distance from the centre to the ellipsoid along d. With no taper and a stretch of 1
        // it is 1 everywhere; at the poles it equals the stretch.
        double r = 1 / std::sqrt(std::pow(rxz / horizontal, 2) + std::pow(d[1] / eggStretch, 2));
        r *= 1 + bumps * Fbm(Mul(d, bumpScale), seed, octaves);
        if (ridges > 0) {
            // A ridge value of 0.35 leaves the surface as it is; crests rise above it and the
            // ground between them sinks.
            r *= 1 + ridges * (RidgedFbm(Mul(d, bumpScale * 0.8), seed + 11, 4) - 0.35);
        }
        for (const Crater& c : craters) {
            // The dot product of two unit vectors can round to just over 1, where acos would give
            // NaN.
            const double angle = std::acos(std::clamp(Dot(d, c.centre), -1.0, 1.0));
            const double t = angle / c.size;
            // t is 1 at the crater's edge. By 1.6 the rim term has faded to about 0.001 of the
            // depth, so stopping there leaves no visible step.
            if (t < 1.6) {
                // A bowl below the surface, a raised rim around it, smooth outside.
                const double bowl = t < 1 ? (t * t - 1) : 0;
                const double rim = std::exp(-std::pow((t - 1) / 0.25, 2)) * 0.35;
                // At the centre the bowl takes off the full depth; at the edge the rim adds 0.35
                // of it. Overlapping craters add up.
                r += c.depth * (bowl + rim);
            }
        }
        // Several deep craters together could push the radius to zero or below and turn the
        // surface through its centre; the floor holds it at a fifth of `radius`.
        return std::max(0.2, r) * radius;
    };
    GenMesh mesh =
        SphereGrid(Count(s, "slices", 96, 3, 4096), Count(s, "stacks", 48, 2, 4096), shape);
    mesh.materials = {MaterialFrom(s, "")};
    return mesh;
}

// A flat hexagonal slab: subset 0 the top and bottom, subset 1 the rim.
GenMesh HexSlab(const RecipeSection& s) {
    // h is half the thickness, so the slab lies evenly about y = 0.
    const double r = s.Number("radius", 1), h = s.Number("thickness", 0.2) / 2;
    GenMesh mesh;
    std::array<Vec3, 6> corner;
    for (int i = 0; i < 6; ++i) {
        const double a = kPi / 3 * i;
        corner[static_cast<size_t>(i)] = {r * std::cos(a), 0, r * std::sin(a)};
    }
    // Top and bottom: fans around a centre, mapped flat onto the image (x right, z up).
    for (const double side : {1.0, -1.0}) {
        const Vec3 n{0, side, 0};
        auto uv = [&](const Vec3& p) {
            // x from -r to r maps to u from 0 to 1, and z = r would map to v = 0, the image's top
            // edge. Both sides share this map, so corners above each other get the same
            // coordinates.
            return std::array<double, 2>{0.5 + p[0] / (2 * r), 0.5 - p[2] / (2 * r)};
        };
        const Vec3 centre{0, side * h, 0};
        const uint32_t c = AddVertex(mesh, centre, n, 0.5, 0.5);
        std::array<uint32_t, 6> ring;
        for (int i = 0; i < 6; ++i) {
            const Vec3 p{corner[static_cast<size_t>(i)][0], side * h,
                         corner[static_cast<size_t>(i)][2]};
            const auto t = uv(p);
            ring[static_cast<size_t>(i)] = AddVertex(mesh, p, n, t[0], t[1]);
        }
        for (int i = 0; i < 6; ++i) {
            AddFacing(mesh, c, ring[static_cast<size_t>(i)], ring[static_cast<size_t>((i + 1) % 6)],
                      n, 0);
        }
    }
    // Rim: one quad per side, its own flat normal, mapped to the top band of the image.
    const double vTop = s.Number("rim_v0", 0.005), vBottom = s.Number("rim_v1", 0.055);
    for (int i = 0; i < 6; ++i) {
        const Vec3& a = corner[static_cast<size_t>(i)];
        const Vec3& b = corner[static_cast<size_t>((i + 1) % 6)];
        // The two corners are equally far from the centre, so their sum points at the middle of
        // the side, square to it.
        const Vec3 n = Normalised(Add(a, b));
        // Each side takes a sixth of the image's width; side 2 runs from u = 0.333 to 0.5.
        const double u0 = i / 6.0, u1 = (i + 1) / 6.0;
        const uint32_t at = AddVertex(mesh, {a[0], h, a[2]}, n, u0, vTop);
        const uint32_t bt = AddVertex(mesh, {b[0], h, b[2]}, n, u1, vTop);
        const uint32_t bb = AddVertex(mesh, {b[0], -h, b[2]}, n, u1, vBottom);
        const uint32_t ab = AddVertex(mesh, {a[0], -h, a[2]}, n, u0, vBottom);
        AddFacing(mesh, at, bt, ab, n, 1);
        AddFacing(mesh, bt, bb, ab, n, 1);
    }
    mesh.materials = {MaterialFrom(s, ""), MaterialFrom(s, "rim_")};
    return mesh;
}

// Declared apart from its body because GCC refuses this attribute on a definition. It makes the
// compiler check the arguments against the format.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string& out, const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, or a negative number on error. The clamp appends
    // nothing on an error and at most the 255 characters that were stored.
    out.append(buffer, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buffer) - 1)));
}

}  // namespace

GenMesh GenerateMesh(const RecipeSection& section) {
    // Built once, on the first call. A new builder becomes available to recipes by an entry here.
    static const std::map<std::string, std::function<GenMesh(const RecipeSection&)>> kKinds = {
        {"uvsphere", UvSphere},   {"cube", Cube},       {"capsule", Capsule},
        {"planetoid", Planetoid}, {"hexslab", HexSlab}, {"ellipsoid", Ellipsoid},
        {"armgun", ArmGun}};
    const std::string& kind = section.Text("kind");
    const auto it = kKinds.find(kind);
    if (it == kKinds.end()) {
        throw std::runtime_error("[" + section.output + "]: unknown mesh kind \"" + kind + "\"");
    }
    return it->second(section);
}

// The normals and texture coordinates must be as many as the positions, and there must be one
// material index per face, since the loops below index them by these counts. Equal positions print
// as equal text, so a welded surface stays closed in the file.
std::string EncodeX(const GenMesh& mesh, const std::string& name) {
    std::string out = "xof 0303txt 0032\n";
    const size_t nv = mesh.positions.size(), nf = mesh.faces.size();
    Append(out, "Mesh %s {\n %zu;\n", name.c_str(), nv);
    for (size_t i = 0; i < nv; ++i) {
        const auto& p = mesh.positions[i];
        // A comma separates entries and a semicolon ends the list, each following the semicolon
        // that closes the entry itself: three vertices end in ";,", ";," and ";;".
        Append(out, " %.6f;%.6f;%.6f;%s\n", p[0], p[1], p[2], i + 1 < nv ? "," : ";");
    }
    // Written twice, for the mesh and for its normals, because the format gives normals a face
    // list of their own. The indices agree since each vertex has exactly one normal.
    auto faceList = [&] {
        Append(out, " %zu;\n", nf);
        for (size_t i = 0; i < nf; ++i) {
            const auto& f = mesh.faces[i];
            Append(out, " 3;%" PRIu32 ",%" PRIu32 ",%" PRIu32 ";%s\n", f[0], f[1], f[2],
                   i + 1 < nf ? "," : ";");
        }
    };
    faceList();
    out += " MeshNormals {\n";
    Append(out, " %zu;\n", nv);
    for (size_t i = 0; i < nv; ++i) {
        const auto& n = mesh.normals[i];
        Append(out, " %.6f;%.6f;%.6f;%s\n", n[0], n[1], n[2], i + 1 < nv ? "," : ";");
    }
    faceList();
    out += " }\n MeshTextureCoords {\n";
    Append(out, " %zu;\n", nv);
    for (size_t i = 0; i < nv; ++i) {
        const auto& t = mesh.texCoords[i];
        Append(out, " %.6f;%.6f;%s\n", t[0], t[1], i + 1 < nv ? "," : ";");
    }
    out += " }\n MeshMaterialList {\n";
    // The number of materials comes first, then the number of faces, then one material index per
    // face.
    Append(out, " %zu;\n %zu;\n", mesh.materials.size(), nf);
    for (size_t i = 0; i < nf; ++i) {
        Append(out, " %" PRIu32 "%s\n", mesh.faceMaterials[i], i + 1 < nf ? "," : ";");
    }
    for (const GenMaterial& m : mesh.materials) {
        out += " Material {\n";
        // These values have no names in the file, so their order carries the meaning: diffuse with
        // alpha, power, specular, emissive.
        Append(out, "  %.6f;%.6f;%.6f;%.6f;;\n  %.6f;\n", m.diffuse[0], m.diffuse[1], m.diffuse[2],
               m.diffuse[3], m.power);
        Append(out, "  %.6f;%.6f;%.6f;;\n", m.specular[0], m.specular[1], m.specular[2]);
        Append(out, "  %.6f;%.6f;%.6f;;\n", m.emissive[0], m.emissive[1], m.emissive[2]);
        if (!m.textureFile.empty()) {
            // Appended directly, so a long file name is not cut at the size of Append's buffer.
            out += "  TextureFilename {\n   \"" + m.textureFile + "\";\n  }\n";
        }
        out += " }\n";
    }
    out += " }\n}\n";
    return out;
}

}  // namespace assetgen
