/*
 * Builds collision trees from generated triangle meshes and compares what the trees answer with
 * answers worked out separately. For the bumpy sphere the reference is a ray cast from the origin
 * against the mesh, for the voxel solid it is the set of filled cells. Point queries through
 * descendPoint are expected to give 2 inside the solid and 1 outside, while sphere sweeps are
 * judged by where they stop and which way the contact plane faces. Random samples come from seeded
 * generators, and several tests also count their samples so that a lopsided draw cannot pass
 * unnoticed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <tuple>

#include "physics/CollisionTree.h"
#include "physics/CollisionTreeBuilder.h"
#include "tests/physics/RayCast.h"

namespace {

struct Mesh {
    MeshPositions positions;
    MeshTriangles faces;
};

// The two waves add up to at most 0.13, so the radius stays between 0.87 and 1.13. Having one
// radius per direction makes the solid star-shaped about the origin, which is what lets a single
// distance along a ray decide inside or outside.
float BumpyRadius(float azimuth, float elevation) {
    return 1.0f + 0.08f * std::sin(3 * azimuth) * std::cos(2 * elevation) +
           0.05f * std::cos(5 * elevation);
}

// A displaced UV sphere laid out as a mesh generator writes one: the seam column and the pole
// rows repeat vertices with identical positions, and the pole quads hold degenerate triangles.
Mesh BumpySphere(int stacks, int slices) {
    Mesh mesh;
    const float pi = 3.14159265f;
    for (int i = 0; i <= stacks; ++i) {
        const float elevation = pi / 2 - pi * static_cast<float>(i) / static_cast<float>(stacks);
        for (int j = 0; j <= slices; ++j) {
            // The modulo gives the last column an azimuth of exactly 0, so its positions equal the
            // first column's bit for bit. The sine of a float 2 pi is not exactly 0 and would
            // leave a hairline gap at the seam.
            float azimuth = 2 * pi * static_cast<float>(j % slices) / static_cast<float>(slices);
            // At a pole cos(2 * elevation) is about -1, so the azimuth wave does not vanish there
            // and the radius would differ from column to column without this.
            if (i == 0 || i == stacks) {
                azimuth = 0;  // every pole vertex at the same point
            }
            const float r = BumpyRadius(azimuth, elevation);
            mesh.positions.push_back({r * std::cos(elevation) * std::cos(azimuth),
                                      r * std::sin(elevation),
                                      r * std::cos(elevation) * std::sin(azimuth)});
        }
    }
    // A row holds slices + 1 vertices because the seam is stored twice: with 32 slices, index(1,
    // 0) is 33.
    auto index = [slices](int i, int j) { return static_cast<uint32_t>(i * (slices + 1) + j); };
    for (int i = 0; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            // The quad is cut along the diagonal from (i, j) to (i + 1, j + 1). In the top row the
            // second triangle has two corners on the pole, in the bottom row the first one does.
            // Both are wound so that cross(b - a, c - a) points into the solid, the opposite of
            // the voxel meshes below.
            mesh.faces.push_back({index(i, j), index(i + 1, j), index(i + 1, j + 1)});
            mesh.faces.push_back({index(i, j), index(i + 1, j + 1), index(i, j + 1)});
        }
    }
    return mesh;
}

// The surface of a set of unit voxels: a concave solid with exactly known inside.
struct Voxels {
    std::set<std::tuple<int, int, int>> filled;

    bool Filled(int x, int y, int z) const { return filled.count({x, y, z}) != 0; }
    // Voxel (x, y, z) fills the cell from x up to x + 1 on each axis, so the coordinate is
    // floored: -0.5 belongs to cell -1, where a plain cast would give 0.
    bool Inside(float x, float y, float z) const {
        return Filled(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)),
                      static_cast<int>(std::floor(z)));
    }

    // Emits a quad only where a filled voxel borders an empty one, so walls between two filled
    // voxels do not appear. Each quad adds its own four vertices, so neighbouring quads share
    // positions but no indices. The U has 20 voxels with 28 touching pairs: 120 - 56 = 64 quads,
    // or 128 triangles.
    Mesh Surface() const {
        Mesh mesh;
        auto add = [&mesh](std::array<float, 3> p) {
            mesh.positions.push_back(p);
            return static_cast<uint32_t>(mesh.positions.size() - 1);
        };
        for (const auto& [x, y, z] : filled) {
            const int dirs[6][3] = {{1, 0, 0},  {-1, 0, 0}, {0, 1, 0},
                                    {0, -1, 0}, {0, 0, 1},  {0, 0, -1}};
            for (const auto& dir : dirs) {
                if (Filled(x + dir[0], y + dir[1], z + dir[2])) {
                    continue;
                }
                // The quad of this face, wound so that cross(b - a, c - a) points along dir.
                const int axis = dir[0] != 0 ? 0 : dir[1] != 0 ? 1 : 2;
                // Taking the other two axes in cyclic order makes u cross v point along the
                // positive axis, for example y cross z along x.
                const int u = (axis + 1) % 3;
                const int v = (axis + 2) % 3;
                const int sign = dir[0] + dir[1] + dir[2];
                std::array<float, 3> base = {static_cast<float>(x), static_cast<float>(y),
                                             static_cast<float>(z)};
                // The voxel's coordinates name its low corner, so a face looking up an axis lies
                // one unit further on.
                if (sign > 0) {
                    base[axis] += 1;
                }
                auto corner = [&](int du, int dv) {
                    std::array<float, 3> p = base;
                    p[u] += static_cast<float>(du);
                    p[v] += static_cast<float>(dv);
                    return add(p);
                };
                const uint32_t a = corner(0, 0);
                // Exchanging b and d for a negative direction reverses the winding: the first edge
                // then runs along v, and v cross u points down the axis.
                const uint32_t b = sign > 0 ? corner(1, 0) : corner(0, 1);
                const uint32_t c = corner(1, 1);
                const uint32_t d = sign > 0 ? corner(0, 1) : corner(1, 0);
                mesh.faces.push_back({a, b, c});
                mesh.faces.push_back({a, c, d});
            }
        }
        return mesh;
    }
};

// A U: a floor of 4 x 2 voxels with two pillars, so the gap between them is outside.
Voxels UShape() {
    // The floor spans x from -2 to 2 and y from -1 to 0. The pillars rise from it to y = 3 in the
    // outermost cells, leaving the gap at x from -1 to 1; the whole is 2 deep in z.
    Voxels v;
    for (int x = -2; x < 2; ++x) {
        for (int z = -1; z < 1; ++z) {
            v.filled.insert({x, -1, z});
        }
    }
    for (int y = 0; y < 3; ++y) {
        for (int z = -1; z < 1; ++z) {
            v.filled.insert({-2, y, z});
            v.filled.insert({1, y, z});
        }
    }
    return v;
}

// Distance from the origin to the mesh along the unit direction dir (ray from the origin).
float SurfaceDistance(const Mesh& mesh, const Vector3D& dir) {
    float best = 1e30f;
    for (const auto& f : mesh.faces) {
        // The small slack makes neighbouring triangles overlap slightly, so a ray through a shared
        // edge is not lost to rounding between them. With no crossing at all the result stays
        // 1e30.
        const float t = RayFromOriginHitsFace(mesh, f, dir, 1e-6f);
        if (t > 0 && t < best) {
            best = t;
        }
    }
    return best;
}

// Independent normal components favour no direction once normalized, whereas uniform ones would
// crowd towards the corners of a cube. The standard does not fix how the distribution draws its
// values, so the directions a seed yields can differ between libraries.
Vector3D RandomDirection(std::mt19937& random) {
    std::normal_distribution<float> normal;
    return normalized(Vector3D(normal(random), normal(random), normal(random)));
}

MovingSphere Sphere(const Vector3D& center, const Vector3D& motion, float radius) {
    MovingSphere s;
    s.center = center;
    s.motion = motion;
    s.radius = radius;
    return s;
}

}  // namespace

TEST(TreeCompiler, StarShapedPlanetoidClassifiesPointsAsItsMesh) {
    const Mesh mesh = BumpySphere(16, 32);
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    std::mt19937 random(7);
    // With the surface near 1, about (1 - 0.2) / 1.4 of the points, some 57 percent, fall inside,
    // well within the bounds checked at the end.
    std::uniform_real_distribution<float> distance(0.2f, 1.6f);
    int inside = 0;
    for (int i = 0; i < 1500; ++i) {
        const Vector3D dir = RandomDirection(random);
        const float surface = SurfaceDistance(mesh, dir);
        const float at = distance(random);
        // This close to the surface, rounding and the query's own small radius could tip the
        // answer either way.
        if (std::fabs(at - surface) < 1e-3f) {
            continue;
        }
        const int expected = at < surface ? 2 : 1;
        inside += expected == 2;
        // The tree is built at unit size and the scale is handed to the query, so a point moved
        // out by the same factor must get the same answer: 0.5 at scale 1 corresponds to 2.0 at
        // scale 4.
        for (float scale : {1.0f, 4.0f}) {
            ASSERT_EQ(descendPoint(tree.get(), dir * (at * scale), 1e-5f, scale), expected)
                << "distance " << at << " surface " << surface << " scale " << scale;
        }
    }
    EXPECT_GT(inside, 200);
    EXPECT_LT(inside, 1300);
}

// A sweep reports the plane it crossed as the contact plane, so a plane that is not part of the
// surface would hand the response a wrong normal: every plane must carry a face of the mesh.
TEST(TreeCompiler, EveryPlaneIsAFacePlaneOfTheMesh) {
    const Mesh bumpy = BumpySphere(12, 24);
    const Mesh concave = UShape().Surface();
    for (const Mesh* mesh : {&bumpy, &concave}) {
        auto tree = BuildCollisionTree(mesh->positions, mesh->faces);
        int planes = 0;
        int notOnAFace = 0;
        // Held in a std::function so that the lambda can call itself for both children. Leaves end
        // the recursion before the plane is read.
        std::function<void(const CollisionTreeNode&)> visit = [&](const CollisionTreeNode& node) {
            if (node.IsLeaf()) {
                return;
            }
            ++planes;
            const Plane& p = node.plane;
            bool onAFace = false;
            for (const auto& f : mesh->faces) {
                bool allOn = true;
                for (uint32_t v : f) {
                    const auto& q = mesh->positions[v];
                    allOn = allOn && std::fabs(p.a * q[0] + p.b * q[1] + p.c * q[2] + p.d) < 1e-5f;
                }
                const auto& a = mesh->positions[f[0]];
                const auto& b = mesh->positions[f[1]];
                const auto& c = mesh->positions[f[2]];
                const Vector3D n = cross(Vector3D(b[0] - a[0], b[1] - a[1], b[2] - a[2]),
                                         Vector3D(c[0] - a[0], c[1] - a[1], c[2] - a[2]));
                // A triangle collapsed to a line lies in countless planes and would vouch for a
                // wrong one, so only faces with area count.
                if (allOn && length(n) > 1e-9f) {
                    onAFace = true;
                    break;
                }
            }
            notOnAFace += onAFace ? 0 : 1;
            // The tolerance above measures a distance only if the normal has unit length.
            EXPECT_NEAR(length(p.Normal()), 1.0f, 1e-5f);
            visit(*node.outside);
            visit(*node.inside);
        };
        visit(*tree);
        // Guards against a trivial tree passing. The U has just 9 distinct face planes, so its
        // tree must use some plane in more than one node.
        EXPECT_GT(planes, 10);
        EXPECT_EQ(notOnAFace, 0);
    }
}

TEST(TreeCompiler, ConcaveSolidClassifiesPointsAsItsMesh) {
    const Voxels shape = UShape();
    const Mesh mesh = shape.Surface();
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    std::mt19937 random(11);
    std::uniform_real_distribution<float> coordinate(-3.5f, 3.5f);
    for (int i = 0; i < 3000; ++i) {
        const float p[3] = {coordinate(random), coordinate(random), coordinate(random)};
        bool nearFace = false;
        // Voxel walls lie on whole numbers, so a point with a coordinate such as 0.9995 is
        // skipped, even if no wall happens to be there.
        for (float c : p) {
            nearFace = nearFace || std::fabs(c - std::round(c)) < 1e-3f;
        }
        if (nearFace) {
            continue;
        }
        const int expected = shape.Inside(p[0], p[1], p[2]) ? 2 : 1;
        ASSERT_EQ(descendPoint(tree.get(), Vector3D(p[0], p[1], p[2]), 1e-5f, 1), expected)
            << p[0] << " " << p[1] << " " << p[2];
    }
}

TEST(TreeCompiler, SpheresDroppedOntoThePlanetoidStopOnItsSurface) {
    const Mesh mesh = BumpySphere(16, 32);
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    const float scale = 20;
    const float radius = 1;  // a fighter on a planetoid of radius about 20
    std::mt19937 random(3);
    const int drops = 1000;
    int wrong = 0;
    for (int i = 0; i < drops; ++i) {
        const Vector3D dir = RandomDirection(random);
        const float surface = SurfaceDistance(mesh, dir) * scale;
        const Vector3D start = dir * (surface + 3);
        // The centre starts 3 above the surface and travels 6 straight down, so touching level
        // ground at height 1 gives a fraction of (3 - 1) / 6, one third.
        const SweepHit hit = sweepSphere(tree.get(), scale, Sphere(start, dir * -6.0f, radius));
        ASSERT_TRUE(hit.IsHit()) << i;
        // The centre stops about one radius above the surface (a little more where the ground
        // slopes), never below it, against ground that faces up.
        const float stop = 3 - 6 * hit.fraction;
        EXPECT_GT(stop, 0.0f) << i;
        // On a plane tilted by an angle, a sphere of radius 1 touches with its centre 1 /
        // cos(angle) above the ground along dir. A cosine of 0.625 gives the upper limit of 1.6,
        // close to the 0.6 allowed for the normal.
        const bool onGround =
            stop > 0.9f && stop < 1.6f && dot(normalized(hit.node->plane.Normal()), dir) > 0.6f;
        wrong += onGround ? 0 : 1;
    }
    EXPECT_EQ(wrong, 0);
}

// Long oblique moves, up to half the planetoid's radius in one sweep, from clear of the surface
// to a point inside: a grain of dust at unit scale and a fighter on a planetoid of radius 12.
TEST(TreeCompiler, MotionIntoTheSolidIsHit) {
    const Mesh mesh = BumpySphere(12, 24);
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    struct Case {
        float scale;
        float radius;
    };
    for (const Case& c : {Case{1, 0.04f}, Case{12, 1}}) {
        // Seeding anew for each case gives both scales the same directions and proportions; only
        // the sphere's relative size differs, 0.04 against 1/12.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0, 1);
        int checked = 0;
        int missed = 0;
        for (int i = 0; i < 12000; ++i) {
            const Vector3D start =
                RandomDirection(random) * (c.scale * (0.8f + 1.2f * unit(random)));
            const Vector3D motion =
                RandomDirection(random) * (c.scale * (0.05f + 0.6f * unit(random)));
            // Keeps only moves whose whole sphere starts clear and whose centre ends inside. Such
            // a path has to cross the surface, so every sweep that gets past this filter must
            // report a hit.
            if (descendPoint(tree.get(), start, c.radius, c.scale) != 1 ||
                descendPoint(tree.get(), start + motion, 1e-5f, c.scale) != 2) {
                continue;
            }
            ++checked;
            const SweepHit hit = sweepSphere(tree.get(), c.scale, Sphere(start, motion, c.radius));
            if (!hit.IsHit()) {
                ++missed;
                continue;
            }
            EXPECT_GT(hit.fraction, 0.0f);
            EXPECT_LE(hit.fraction, 1.0f);
            // The contact plane faces the sphere where it touches.
            const Vector3D at = start + motion * hit.fraction;
            const Plane& p = hit.node->plane;
            // The plane is stored at unit scale, so its offset grows with the tree while its
            // normal does not: a face at x = 1 has d = -1, and at scale 12 it lies at x = 12.
            EXPECT_GT(dot(p.Normal(), at) + p.d * c.scale, 0.0f) << i;
        }
        EXPECT_GT(checked, 400) << c.scale;
        EXPECT_EQ(missed, 0) << c.scale;
    }
}

TEST(TreeCompiler, SlidingJustAboveTheSurfaceRarelyMeetsAWall) {
    const Mesh mesh = BumpySphere(16, 32);
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    const float scale = 20;
    const float radius = 1;
    std::mt19937 random(9);
    const int slides = 2000;
    int walls = 0;
    for (int i = 0; i < slides; ++i) {
        const Vector3D dir = RandomDirection(random);
        const Vector3D start = dir * (SurfaceDistance(mesh, dir) * scale + radius * 1.3f);
        const Vector3D tangent = normalized(cross(dir, RandomDirection(random)));
        const SweepHit hit = sweepSphere(tree.get(), scale, Sphere(start, tangent * 0.5f, radius));
        // The ground is gentle: a contact whose plane does not face up is a wall that is not there.
        if (hit.IsHit() && dot(normalized(hit.node->plane.Normal()), dir) < 0.6f) {
            ++walls;
        }
    }
    EXPECT_EQ(walls, 0);
}

TEST(TreeCompiler, WindingEitherWayGivesTheSameSolid) {
    Mesh mesh = BumpySphere(8, 16);
    auto forward = BuildCollisionTree(mesh.positions, mesh.faces);
    for (auto& f : mesh.faces) {
        // Exchanging two corners turns a face over, and doing it to every face keeps the mesh
        // consistent, unlike the single flipped face in the next test.
        std::swap(f[1], f[2]);
    }
    auto reversed = BuildCollisionTree(mesh.positions, mesh.faces);
    for (const Vector3D& p : {Vector3D(0, 0, 0), Vector3D(0.5f, 0.2f, 0), Vector3D(0, 1.5f, 0),
                              Vector3D(-1.4f, 0, 0.3f)}) {
        EXPECT_EQ(descendPoint(forward.get(), p, 1e-5f, 1),
                  descendPoint(reversed.get(), p, 1e-5f, 1));
    }
    // Agreement alone would also hold if both trees had inside and outside exchanged, so the
    // origin is pinned to inside.
    EXPECT_EQ(descendPoint(reversed.get(), Vector3D(0, 0, 0), 1e-5f, 1), 2);
}

TEST(TreeCompiler, OpenOrInconsistentMeshesAreRefused) {
    const Mesh closed = BumpySphere(8, 16);
    Mesh open = closed;
    // The last face is the second triangle of a bottom quad, which has area, so removing it opens
    // a real hole. Dropping a degenerate one would not.
    open.faces.pop_back();
    Mesh flipped = closed;
    // Face 40 lies in the second row of quads, clear of the poles, so turning it over makes it
    // disagree with real neighbours.
    std::swap(flipped.faces[40][1], flipped.faces[40][2]);
    Mesh badIndex = closed;
    // The mesh has 9 * 17 = 153 vertices, so this index is far past the end.
    badIndex.faces[3][0] = 100000;
    for (const Mesh* mesh : {&open, &flipped, &badIndex}) {
        EXPECT_THROW(BuildCollisionTree(mesh->positions, mesh->faces), CollisionTreeBuildError);
    }
    EXPECT_THROW(BuildCollisionTree({}, {}), CollisionTreeBuildError);
    // Shows that the unedited mesh is accepted, so the refusals above come from the edits.
    EXPECT_NO_THROW(CheckClosedMesh(closed.positions, closed.faces));
}

TEST(TreeCompiler, CompiledTreesSurviveTheFileFormat) {
    const Mesh mesh = UShape().Surface();
    auto tree = BuildCollisionTree(mesh.positions, mesh.faces);
    std::stringstream file;
    WriteCollisionTree(file, *tree);
    auto back = ReadCollisionTree(file);
    EXPECT_EQ(CountCollisionTreeNodes(back.get()), CountCollisionTreeNodes(tree.get()));
    // One point each in the left pillar, the gap, the floor and the right pillar.
    for (const Vector3D& p : {Vector3D(-1.5f, 1.5f, -0.5f), Vector3D(0, 1.5f, -0.5f),
                              Vector3D(0, -0.5f, -0.5f), Vector3D(1.5f, 2.5f, 0.5f)}) {
        EXPECT_EQ(descendPoint(back.get(), p, 1e-5f, 1), descendPoint(tree.get(), p, 1e-5f, 1));
    }
    // Fixed answers, because comparing the two trees would not notice an error they share.
    EXPECT_EQ(descendPoint(back.get(), Vector3D(0, 1.5f, -0.5f), 1e-5f, 1), 1);  // the gap
    EXPECT_EQ(descendPoint(back.get(), Vector3D(-1.5f, 1.5f, -0.5f), 1e-5f, 1), 2);
}
