// Every file the generators write is read back through the game's own readers and checked for
// what the game and the collision-tree compiler rely on.
#include <cmath>
#include <cstdlib>
#include <map>
#include <numbers>
#include <tuple>
#include <utility>

#include "platform/gfx/dds_reader.h"
#include "platform/gfx/x_mesh_loader.h"
#include "tests/platform/AssetTestFiles.h"
#include "tools/common/Recipe.h"
#include "tools/meshgen/Meshes.h"

using namespace platform::gfx;

namespace {

// The variable is checked for null because a std::string can't be built from a null pointer. When
// it is unset, the paths built from this start at the file system root.
std::string DataDir() {
    const char* dir = std::getenv("TAMO_DATA_DIR");
    return dir ? dir : "";
}

// TAMO_RECIPE_DIR is a macro, so the folder is fixed when the test is compiled, unlike the data
// folder.
std::vector<assetgen::RecipeSection> Recipe(const std::string& name) {
    return assetgen::ReadRecipeFile(std::string(TAMO_RECIPE_DIR) + "/" + name);
}

using V3 = std::array<double, 3>;

// Widens the floats to double, so that the products and sums in the geometry checks add little
// rounding of their own.
V3 At(const MeshData& m, uint32_t i) {
    return {m.positions[i][0], m.positions[i][1], m.positions[i][2]};
}
V3 Sub(const V3& a, const V3& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
V3 Cross(const V3& a, const V3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double Dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
double Length(const V3& a) {
    return std::sqrt(Dot(a, a));
}

// Solid angle of triangle (a, b, c) seen from the origin, signed by its winding.
double SolidAngle(const V3& a, const V3& b, const V3& c) {
    // Uses tan(angle / 2) = numerator / denominator. The three unit axes give 1 and 1, so 2 *
    // atan2(1, 1) is pi / 2, one eighth of the full sphere. atan2 also copes with a zero or
    // negative denominator, which large triangles produce.
    const double la = Length(a), lb = Length(b), lc = Length(c);
    const double numerator = Dot(a, Cross(b, c));
    const double denominator = la * lb * lc + Dot(a, b) * lc + Dot(a, c) * lb + Dot(b, c) * la;
    return 2 * std::atan2(numerator, denominator);
}

// Closed and watertight once vertices are welded by exact position: every edge is used once in
// each direction.
void ExpectWatertight(const MeshData& m) {
    std::map<std::array<float, 3>, uint32_t> weld;
    std::vector<uint32_t> id(m.positions.size());
    for (size_t i = 0; i < m.positions.size(); ++i) {
        // emplace keeps the first entry for a position, so copies of a corner that differ only in
        // their normals share one id: positions P, Q, P get 0, 1, 0. The size is read before the
        // insertion, which numbers new ids from 0 without gaps.
        id[i] = weld.emplace(m.positions[i], static_cast<uint32_t>(weld.size())).first->second;
    }
    std::map<std::pair<uint32_t, uint32_t>, int> edges;
    for (const auto& f : m.faces) {
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = id[f[static_cast<size_t>(k)]],
                           b = id[f[static_cast<size_t>((k + 1) % 3)]];
            ASSERT_NE(a, b) << "degenerate face";
            // Counts directed edges. Face (0, 1, 2) adds 0-1, 1-2 and 2-0, and the neighbour
            // across the first edge must add 1-0. A neighbour wound the wrong way would add 0-1
            // again and make the count 2.
            ++edges[{a, b}];
        }
    }
    for (const auto& [edge, count] : edges) {
        ASSERT_EQ(count, 1) << "edge used twice in one direction";
        const auto back = edges.find({edge.second, edge.first});
        ASSERT_TRUE(back != edges.end()) << "open edge";
    }
}

// Every face faces away from the origin and the faces wrap it exactly once: then every ray from
// the origin meets the surface once.
void ExpectStarShaped(const MeshData& m) {
    double total = 0;
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const V3 a = At(m, m.faces[f][0]), b = At(m, m.faces[f][1]), c = At(m, m.faces[f][2]);
        // This is six times the signed volume of the tetrahedron formed with the origin, positive
        // when the origin lies behind the face. Requiring that of every face makes all the angles
        // positive, so an excess can't cancel a gap in the sum.
        const double volume = Dot(a, Cross(b, c));
        ASSERT_GT(volume, 0) << "face " << f << " does not face away from the origin";
        total += SolidAngle(a, b, c);
    }
    // A surface that wrapped the origin twice would reach 8 pi, and one with a hole would stay
    // below 4 pi.
    EXPECT_NEAR(total, 4 * std::numbers::pi, 1e-6);
}

// Normals point out of the face they belong to, as the winding says.
void ExpectOutwardNormals(const MeshData& m) {
    ASSERT_EQ(m.normals.size(), m.positions.size());
    for (size_t f = 0; f < m.faces.size(); ++f) {
        const V3 a = At(m, m.faces[f][0]), b = At(m, m.faces[f][1]), c = At(m, m.faces[f][2]);
        // The normal that the winding implies. The stored ones may lean away from it on smooth
        // shapes, so they need only be less than 90 degrees off, but of unit length.
        const V3 n = Cross(Sub(b, a), Sub(c, a));
        for (const uint32_t v : m.faces[f]) {
            const V3 vn{m.normals[v][0], m.normals[v][1], m.normals[v][2]};
            ASSERT_GT(Dot(n, vn), 0) << "face " << f;
            ASSERT_NEAR(Length(vn), 1, 1e-4);
        }
    }
}

// Valid for formats with four bytes per texel, with alpha last. In a level 8 wide, texel (2, 1) is
// at (8 + 2) * 4 + 3 = 43.
uint8_t AlphaAt(const MipLevel& level, uint32_t x, uint32_t y) {
    return level.bytes[(static_cast<size_t>(y) * level.width + x) * 4 + 3];
}

}  // namespace

void ExpectSameMesh(const assetgen::GenMesh& written, const MeshData& loaded, double tolerance);

TEST(GeneratedAssets, EveryTextureReadsBackWithAFullMipChain) {
    const auto sections = Recipe("textures.recipe");
    ASSERT_FALSE(sections.empty());
    for (const auto& section : sections) {
        SCOPED_TRACE(section.output);
        const TextureData t = LoadDdsFile(DataDir() + "/" + section.output);
        const auto& top = t.faces.at(0).at(0);
        uint32_t chain = 1;
        // Counts halvings of the longer side: 800 goes 400, 200, 100, 50, 25, 12, 6, 3, 1, which
        // makes ten levels with the top one.
        for (uint32_t s = std::max(top.width, top.height); s > 1; s /= 2) {
            ++chain;
        }
        for (const auto& face : t.faces) {
            EXPECT_EQ(face.size(), chain);
            EXPECT_EQ(face.back().width, 1u);
            EXPECT_EQ(face.back().height, 1u);
        }
        const bool cube = section.Text("kind") == "starfield";
        EXPECT_EQ(t.isCube, cube);
        EXPECT_EQ(t.faces.size(), cube ? 6u : 1u);
    }
}

TEST(GeneratedAssets, PreloadSetIsComplete) {
    // A missing or broken file makes the loader throw, so each call tests that the file exists as
    // well as its kind.
    for (const char* name :
         {"Assets/Reticle.dds", "Assets/CoordinateSphere.dds", "Assets/whiteParticle.dds"}) {
        EXPECT_FALSE(LoadDdsFile(DataDir() + "/" + name).isCube) << name;
    }
    EXPECT_TRUE(LoadDdsFile(DataDir() + "/Assets/EnvCubemap.dds").isCube);
    for (const char* name : {"Assets/ball.x", "Assets/cube.x"}) {
        EXPECT_FALSE(LoadXMeshFile(DataDir() + "/" + name).faces.empty()) << name;
    }
}

TEST(GeneratedAssets, ReticleAndParticleAreShapesOnTransparency) {
    for (const char* name : {"Assets/Reticle.dds", "Assets/whiteParticle.dds"}) {
        SCOPED_TRACE(name);
        const TextureData t = LoadDdsFile(DataDir() + "/" + name);
        ASSERT_EQ(t.format, PixelFormat::A8R8G8B8);
        const MipLevel& top = t.faces[0][0];
        EXPECT_EQ(AlphaAt(top, 0, 0), 0);
        EXPECT_EQ(AlphaAt(top, top.width - 1, top.height - 1), 0);
        EXPECT_GT(AlphaAt(top, top.width / 2, top.height / 2), 200);
    }
    // The particle fades: half-way out it is neither solid nor gone, and it is white.
    const MipLevel p = LoadDdsFile(DataDir() + "/Assets/whiteParticle.dds").faces[0][0];
    // Three quarters of the way across the middle row: in a texture 64 wide, texel 48, half-way
    // from the centre to the right edge.
    const uint8_t half = AlphaAt(p, p.width / 2 + p.width / 4, p.height / 2);
    EXPECT_GT(half, 40);
    EXPECT_LT(half, 220);
    EXPECT_EQ(p.bytes[(p.height / 2 * p.width + p.width / 2) * 4], 255);
}

TEST(GeneratedAssets, TheHudFrameIsTheScreensSizeWithAGlowThatEndsBeforeTheClearMiddle) {
    const TextureData t = LoadDdsFile(DataDir() + "/Assets/HUDEmbossed.dds");
    ASSERT_EQ(t.format, PixelFormat::A8R8G8B8);
    const MipLevel& top = t.faces[0][0];
    // The back buffer's size: drawn over the screen, one texel to a pixel.
    ASSERT_EQ(top.width, 800u);
    ASSERT_EQ(top.height, 600u);
    // Metal at the left edge, the glow just inside it, nothing from 64 pixels in.
    EXPECT_GT(AlphaAt(top, 2, 300), 200);
    EXPECT_GT(AlphaAt(top, 16, 300), 20);
    EXPECT_LT(AlphaAt(top, 16, 300), 120);
    // The points lie 64 in from the left (64), right (800 - 64 = 736) and bottom (600 - 64 = 536),
    // plus the centre.
    for (const auto& [x, y] : {std::pair{64u, 300u}, {736u, 300u}, {400u, 536u}, {400u, 300u}}) {
        EXPECT_EQ(AlphaAt(top, x, y), 0) << x << ", " << y;
    }
}

TEST(GeneratedAssets, StarfieldIsDarkSkyWithStarsOfManyBrightnessesAndColours) {
    const TextureData t = LoadDdsFile(DataDir() + "/Assets/EnvCubemap.dds");
    for (size_t f = 0; f < t.faces.size(); ++f) {
        const MipLevel& top = t.faces[f][0];
        double sum = 0;
        int bright = 0, dim = 0, tinted = 0;
        for (size_t i = 0; i < top.bytes.size(); i += 4) {
            const int b = top.bytes[i], g = top.bytes[i + 1], r = top.bytes[i + 2];
            // Brightness is the strongest channel, so a pure red or blue star counts as fully as a
            // white one. A texel with r 140, g 100 and b 90 is level 140: dim, and also tinted,
            // because red and blue differ by 50.
            const int level = std::max({r, g, b});
            sum += level;
            bright += level > 200;
            dim += level > 50 && level < 150;
            tinted += level > 100 && std::abs(r - b) > 30;
        }
        const size_t texels = top.bytes.size() / 4;
        EXPECT_LT(sum / texels, 40) << "face " << f << " is not a dark sky";
        EXPECT_GT(bright, 10) << "face " << f;
        EXPECT_GT(dim, 100) << "face " << f;
        EXPECT_GT(tinted, 10) << "face " << f;
    }
}

// Builds each mesh again in memory from the same recipe section and compares it with the file, so
// GenerateMesh must give the same result for the same section every time. Rounding to six decimals
// is off by at most 0.0000005, and the tolerance leaves room for float conversion too.
TEST(GeneratedAssets, EveryMeshReadsBackAsTheGeneratorWroteIt) {
    const auto sections = Recipe("meshes.recipe");
    ASSERT_FALSE(sections.empty());
    for (const auto& section : sections) {
        SCOPED_TRACE(section.output);
        const MeshData loaded = LoadXMeshFile(DataDir() + "/" + section.output);
        // Written with six decimals.
        ExpectSameMesh(assetgen::GenerateMesh(section), loaded, 2e-6);
        ExpectOutwardNormals(loaded);
        ExpectWatertight(loaded);
    }
}

TEST(GeneratedAssets, PlanetoidsAndThePlatformAreStarShapedAroundTheirOrigin) {
    int planetoids = 0;
    for (const auto& section : Recipe("meshes.recipe")) {
        const std::string kind = section.Text("kind");
        if (kind != "planetoid" && kind != "hexslab") {
            continue;
        }
        SCOPED_TRACE(section.output);
        ExpectStarShaped(LoadXMeshFile(DataDir() + "/" + section.output));
        planetoids += kind == "planetoid";
    }
    // Without this, a renamed kind would skip every section and the test would pass with nothing
    // checked.
    EXPECT_GE(planetoids, 3);
}

TEST(GeneratedAssets, ShapesHaveTheirStatedSizes) {
    struct Case {
        const char* file;
        double minRadius, maxRadius;
    };
    // The cube's corners lie at sqrt(3 * 0.5 * 0.5) = sqrt(0.75) from the centre of a cube with
    // side 1. Only vertices are measured, not the surface between them.
    for (const Case& c : {Case{"Assets/ball.x", 1 - 1e-5, 1 + 1e-5},
                          Case{"Assets/cube.x", std::sqrt(0.75) - 1e-5, std::sqrt(0.75) + 1e-5},
                          Case{"Assets/planet_egg.x", 0.8, 1.4}}) {
        SCOPED_TRACE(c.file);
        const MeshData m = LoadXMeshFile(DataDir() + "/" + c.file);
        for (size_t i = 0; i < m.positions.size(); ++i) {
            const double r = Length(At(m, static_cast<uint32_t>(i)));
            ASSERT_GE(r, c.minRadius);
            ASSERT_LE(r, c.maxRadius);
        }
    }
    // The egg is taller than it is wide and narrower at the top.
    const MeshData egg = LoadXMeshFile(DataDir() + "/Assets/planet_egg.x");
    // Both values are measured from the origin: the highest y, and the widest x on either side. If
    // side is 1, top must exceed 1.15.
    double top = 0, side = 0;
    for (const auto& p : egg.positions) {
        top = std::max(top, static_cast<double>(p[1]));
        side = std::max(side, static_cast<double>(std::fabs(p[0])));
    }
    EXPECT_GT(top, side * 1.15);
}
