// The device-independent pieces of the graphics layer: matrices, the effect file format, text
// layout and the checks made before a resource is built.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/gfx/EffectFile.h"
#include "platform/gfx/Matrix.h"
#include "platform/gfx/ResourceChecks.h"
#include "platform/gfx/TextLayout.h"
#include "platform/gfx/null_device.h"

namespace gfx = platform::gfx;

namespace {

// Compares all four homogeneous components without dividing by w, so a matrix that disturbs w
// fails here even where the projected point would look right.
void ExpectPoint(const std::array<float, 4>& p, float x, float y, float z, float w) {
    EXPECT_NEAR(p[0], x, 1e-5f);
    EXPECT_NEAR(p[1], y, 1e-5f);
    EXPECT_NEAR(p[2], z, 1e-5f);
    EXPECT_NEAR(p[3], w, 1e-5f);
}

TEST(Matrices, RotationsTurnTheWayOfTheRowVectorConvention) {
    const float quarter = std::numbers::pi_v<float> / 2;
    // A quarter turn about z takes the x axis to the y axis. With row vectors the image of x is
    // the matrix's first row, (cos, sin, 0, 0), which is (0, 1, 0, 0) here; a transposed matrix
    // would give (0, -1, 0).
    ExpectPoint(gfx::TransformPoint({1, 0, 0}, gfx::MatrixRotationAxis({0, 0, 1}, quarter)), 0, 1,
                0, 1);
    // The axis is normalised first.
    ExpectPoint(gfx::TransformPoint({1, 0, 0}, gfx::MatrixRotationAxis({0, 0, 5}, quarter)), 0, 1,
                0, 1);
    ExpectPoint(gfx::TransformPoint({1, 0, 0}, gfx::MatrixRotationZ(quarter)), 0, 1, 0, 1);
    // The same sense of rotation about x takes y to z.
    ExpectPoint(gfx::TransformPoint({0, 1, 0}, gfx::MatrixRotationAxis({1, 0, 0}, quarter)), 0, 0,
                1, 1);
}

TEST(Matrices, ProductsApplyTheLeftMatrixFirst) {
    // Scaling comes first: (1, 1, 1) becomes (2, 3, 4) and then (3, 4, 5). The other order would
    // give (4, 6, 8), so the numbers tell the two apart.
    const gfx::Matrix m =
        gfx::MatrixMultiply(gfx::MatrixScaling(2, 3, 4), gfx::MatrixTranslation(1, 1, 1));
    ExpectPoint(gfx::TransformPoint({1, 1, 1}, m), 3, 4, 5, 1);
    gfx::Matrix inverse;
    ASSERT_TRUE(gfx::MatrixInverse(m, inverse));
    ExpectPoint(gfx::TransformPoint({3, 4, 5}, inverse), 1, 1, 1, 1);
    // A scale of 0 on one axis makes the determinant 0, so there is no inverse and the function
    // has to report that through its result.
    EXPECT_FALSE(gfx::MatrixInverse(gfx::MatrixScaling(1, 0, 1), inverse));
}

TEST(Matrices, RightHandedViewLooksDownMinusZAndProjectionDepthRunsFromZeroToOne) {
    // The eye stands at z = 10 and looks at the origin, ten units away. The right-handed view puts
    // the target at z = -10, the left-handed one below at z = +10.
    const gfx::Matrix view = gfx::MatrixLookAtRH({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    ExpectPoint(gfx::TransformPoint({0, 0, 0}, view), 0, 0, -10, 1);
    // This point lies in the plane of the eye, so its view depth is 0, and x and y pass through
    // unchanged.
    ExpectPoint(gfx::TransformPoint({1, 2, 10}, view), 1, 2, 0, 1);
    const gfx::Matrix lh = gfx::MatrixLookAtLH({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    ExpectPoint(gfx::TransformPoint({0, 0, 0}, lh), 0, 0, 10, 1);

    // The arguments are the vertical angle, the aspect, the near distance 1 and the far distance
    // 100.
    const gfx::Matrix proj = gfx::MatrixPerspectiveFovRH(std::numbers::pi_v<float> / 2, 2, 1, 100);
    // Depth is only meaningful after the division by w, which is -z here. For z = -100 the clip
    // depth is 100 and w is 100, giving 1; for z = -1 the clip depth is 0.
    auto depth = [&](float z) {
        const auto p = gfx::TransformPoint({0, 0, z}, proj);
        return p[2] / p[3];
    };
    EXPECT_NEAR(depth(-1), 0, 1e-6f);
    EXPECT_NEAR(depth(-100), 1, 1e-6f);
    // 90 degrees vertically: y = -z is the top edge; x is squeezed by the aspect.
    const auto corner = gfx::TransformPoint({2, 1, -1}, proj);
    // At z = -1 w is 1. The 90 degree angle leaves y = 1 as it is, and the aspect of 2 halves x =
    // 2 to 1, so the point lands on the top right corner.
    EXPECT_NEAR(corner[0] / corner[3], 1, 1e-6f);
    EXPECT_NEAR(corner[1] / corner[3], 1, 1e-6f);

    // The box runs from 0 to 4/3 across and 0 to 1 up, so its corners map to -1 and 1. z = 0 is
    // halfway between -1000 and 1000, hence the depth of 0.5.
    const gfx::Matrix ortho = gfx::MatrixOrthoOffCenterRH(0, 4.0f / 3, 0, 1, -1000, 1000);
    ExpectPoint(gfx::TransformPoint({0, 0, 0}, ortho), -1, -1, 0.5f, 1);
    ExpectPoint(gfx::TransformPoint({4.0f / 3, 1, 0}, ortho), 1, 1, 0.5f, 1);
    // A zero vector has no direction; it has to come back as zero instead of as NaN from a
    // division by its length.
    const gfx::Vec3 zero = gfx::Vec3Normalize({0, 0, 0});
    EXPECT_EQ(zero.x + zero.y + zero.z, 0);
}

constexpr const char* kValidEffect = R"(tamo-effect 1
// comment
[common]
uniform mat4 matWorld;
[technique Plastic_Toon]
[pass 1 vertex]
void main() { one(); }
[pass 0 vertex]
void main() { zero(); }
[pass 0 fragment]
void main() { zeroF(); }
[pass 1 fragment]
void main() { oneF(); }
[technique Other]
[pass 0 vertex]
v
[pass 0 fragment]
f
)";

TEST(EffectFiles, TechniquesHoldTheirPassesInNumberOrderWithLinesOfTheFile) {
    gfx::EffectFile file;
    std::string error;
    ASSERT_TRUE(gfx::ParseEffectFile(kValidEffect, file, error)) << error;
    ASSERT_EQ(file.techniques.size(), 2u);
    const gfx::EffectTechnique* toon = file.Find("Plastic_Toon");
    ASSERT_NE(toon, nullptr);
    // Index 0 has to hold pass 0 although pass 1 appears first in the text.
    ASSERT_EQ(toon->passes.size(), 2u);
    EXPECT_EQ(toon->passes[0].vertex.source, "void main() { zero(); }\n");
    EXPECT_EQ(toon->passes[0].vertex.firstLine, 9);
    EXPECT_EQ(toon->passes[1].fragment.source, "void main() { oneF(); }\n");
    EXPECT_EQ(file.common.source, "uniform mat4 matWorld;\n");
    EXPECT_EQ(file.common.firstLine, 4);
    EXPECT_EQ(file.Find("Missing"), nullptr);
}

TEST(EffectFiles, MalformedFilesFailWithTheReason) {
    struct Case {
        const char* text;
        // Only a part of the expected message: the loop searches for it inside the error, so the
        // parser may put a line number or other words around it.
        const char* reason;
    };
    const Case cases[] = {
        {"", "not an effect file"},
        {"effect 2\n", "line 1: not an effect file"},
        {"tamo-effect 1\n", "no technique"},
        {"tamo-effect 1\nstray text\n", "line 2: text outside a section"},
        {"tamo-effect 1\n[pass 0 vertex]\n", "line 2: pass outside a technique"},
        {"tamo-effect 1\n[technique A]\n[pass 0 vertex]\nv\n", "needs a vertex and a fragment"},
        {"tamo-effect 1\n[technique A]\n[pass 1 vertex]\nv\n[pass 1 fragment]\nf\n",
         "pass 0 is missing"},
        {"tamo-effect 1\n[technique A]\n", "has no pass"},
        {"tamo-effect 1\n[technique A]\n[pass 0 vertex]\n[pass 0 vertex]\n",
         "line 4: shader given"},
        {"tamo-effect 1\n[technique A]\n[pass x vertex]\n", "line 3: bad pass number"},
        {"tamo-effect 1\n[technique A]\n[pass 99999999999 vertex]\n", "bad pass number"},
        {"tamo-effect 1\n[technique A]\n[pass 0 geometry]\n", "expected \"vertex\""},
        {"tamo-effect 1\n[technique A]\n[technique A]\n", "given twice"},
        {"tamo-effect 1\n[technique A B]\n", "bad technique name"},
        {"tamo-effect 1\n[shader]\n", "unknown section"},
        {"tamo-effect 1\n[technique A]\n[common]\n", "before techniques"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gfx::EffectFile file;
        std::string error;
        EXPECT_FALSE(gfx::ParseEffectFile(c.text, file, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(TextLayouts, WrapAtSpacesAndAlignEachLine) {
    // Every character 10 pixels wide, lines 20 high, a 100 x 100 rectangle at (50, 10).
    const auto advance = [](wchar_t) { return 10.0f; };
    const gfx::Rect rect{50, 10, 150, 110};
    const std::wstring text = L"aaaa bbbb cc\nd";
    // "aaaa bbbb" takes 90 of the 100 pixels, and adding " cc" would need 120, so the line breaks
    // there. The space or newline at a break belongs to neither line.
    auto lines = gfx::LayoutText(text, rect, gfx::kTextWordBreak | gfx::kTextCenter, 20, advance);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(text.substr(lines[0].begin, lines[0].end - lines[0].begin), L"aaaa bbbb");
    EXPECT_EQ(text.substr(lines[1].begin, lines[1].end - lines[1].begin), L"cc");
    EXPECT_EQ(text.substr(lines[2].begin, lines[2].end - lines[2].begin), L"d");
    // Centring leaves (100 - 90) / 2 = 5 pixels before the first line, so 50 + 5 = 55; "cc" is 20
    // wide and starts at 50 + 40 = 90. The third line's top is 10 + 2 * 20 = 50.
    EXPECT_FLOAT_EQ(lines[0].x, 55);
    EXPECT_FLOAT_EQ(lines[1].x, 90);
    EXPECT_FLOAT_EQ(lines[2].y, 50);

    lines = gfx::LayoutText(text, rect, gfx::kTextSingleLine | gfx::kTextRight | gfx::kTextVCenter,
                            20, advance);
    // In single-line mode the newline does not break and is measured like any other character: 14
    // characters make 140 pixels. Aligned to the right edge at 150, the line starts at 10, left of
    // the rectangle, and vertical centring gives 10 + (100 - 20) / 2 = 50.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FLOAT_EQ(lines[0].width, 140);
    EXPECT_FLOAT_EQ(lines[0].x, 10);
    EXPECT_FLOAT_EQ(lines[0].y, 50);

    // Without word breaks only newlines break; bottom alignment stacks lines on the bottom.
    lines = gfx::LayoutText(text, rect, gfx::kTextBottom, 20, advance);
    ASSERT_EQ(lines.size(), 2u);
    // The bottom edge is 110, so the last line starts at 90 and the one above it at 70.
    EXPECT_FLOAT_EQ(lines[1].y, 90);
    EXPECT_FLOAT_EQ(lines[0].y, 70);

    // A word wider than the rectangle stays whole on its own line.
    const std::wstring wide = L"abcdefghijklmno p";
    lines = gfx::LayoutText(wide, rect, gfx::kTextWordBreak, 20, advance);
    ASSERT_EQ(lines.size(), 2u);
    // All 15 letters stay together although they need 150 pixels; only the space after them is a
    // place to break.
    EXPECT_EQ(lines[0].end - lines[0].begin, 15u);
    // Empty text still yields one line of width 0, and front() depends on there being one.
    EXPECT_TRUE(gfx::LayoutText(L"", rect, gfx::kTextWordBreak, 20, advance).front().width == 0);
}

// Builds a texture that agrees with itself, with zeroed bytes of exactly the size each level
// needs. Each level halves the one before it, so size 8 with 4 levels gives 8, 4, 2 and 1.
gfx::TextureData Texture(gfx::PixelFormat format, uint32_t size, uint32_t levels, bool cube) {
    gfx::TextureData data;
    data.format = format;
    data.isCube = cube;
    data.faces.resize(cube ? 6 : 1);
    for (auto& face : data.faces) {
        uint32_t s = size;
        for (uint32_t l = 0; l < levels; ++l) {
            face.push_back(
                gfx::MipLevel{s, s, std::vector<uint8_t>(gfx::LevelByteSize(format, s, s))});
            // Stops the halving at 1, so asking for more levels than the size has repeats 1 x 1
            // and never reaches 0.
            s = std::max(1u, s / 2);
        }
    }
    return data;
}

TEST(ResourceChecks, TextureDataMustAgreeWithItself) {
    using F = gfx::PixelFormat;
    std::string error;
    EXPECT_TRUE(gfx::CheckTextureData(Texture(F::A8R8G8B8, 8, 4, false), error)) << error;
    EXPECT_TRUE(gfx::CheckTextureData(Texture(F::DXT1, 8, 4, true), error)) << error;
    // DXT formats store whole 4 x 4 blocks, of 8 bytes for DXT1 and 16 for DXT5. A 2 x 2 level
    // still takes one block, and 5 x 4 needs two, so 32 bytes.
    EXPECT_EQ(gfx::LevelByteSize(F::DXT1, 2, 2), 8u);
    EXPECT_EQ(gfx::LevelByteSize(F::DXT5, 5, 4), 32u);

    struct Case {
        const char* what;
        std::function<void(gfx::TextureData&)> spoil;
    };
    const Case cases[] = {
        {"no faces", [](gfx::TextureData& d) { d.faces.clear(); }},
        {"cube with one face", [](gfx::TextureData& d) { d.isCube = true; }},
        {"no level", [](gfx::TextureData& d) { d.faces[0].clear(); }},
        {"short level", [](gfx::TextureData& d) { d.faces[0][1].bytes.pop_back(); }},
        {"wrong mip size", [](gfx::TextureData& d) { d.faces[0][2].width = 3; }},
        {"zero size", [](gfx::TextureData& d) { d.faces[0][0].width = 0; }},
        {"chain past 1x1",
         [](gfx::TextureData& d) {
             // The 8 x 8 texture already ends at 1 x 1 with its fourth level. This fifth level has
             // the right byte count for its size, so only the length of the chain is wrong.
             d.faces[0].push_back(gfx::MipLevel{1, 1, std::vector<uint8_t>(4)});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh valid texture for each case, so the refusal can only come from the one change
        // made by spoil.
        gfx::TextureData d = Texture(F::A8R8G8B8, 8, 4, false);
        c.spoil(d);
        EXPECT_FALSE(gfx::CheckTextureData(d, error));
    }
    gfx::TextureData cube = Texture(F::DXT5, 8, 2, true);
    // Leaves the last face with one level while the other five have two; the levels have to match
    // across the faces.
    cube.faces[5].pop_back();
    EXPECT_FALSE(gfx::CheckTextureData(cube, error));
}

TEST(ResourceChecks, MeshIndicesAndSubsetsMustBeInRange) {
    gfx::MeshData mesh;
    // Three vertices shared by two triangles, each triangle in its own subset with its own
    // material. Normals and texture coordinates are left empty, which is accepted; once present,
    // their number has to match the vertices, as the cases below show.
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.faces = {{0, 1, 2}, {2, 1, 0}};
    mesh.faceSubsets = {0, 1};
    mesh.materials.resize(2);
    std::string error;
    EXPECT_TRUE(gfx::CheckMeshData(mesh, error)) << error;
    EXPECT_EQ(gfx::MeshSubsetCount(mesh), 2u);

    struct Case {
        const char* what;
        std::function<void(gfx::MeshData&)> spoil;
    };
    // The limits are exclusive: with three vertices index 3 is the first bad one, and with two
    // materials subset 2 is.
    const Case cases[] = {
        {"index past the vertices", [](gfx::MeshData& m) { m.faces[1][2] = 3; }},
        {"normals short", [](gfx::MeshData& m) { m.normals.resize(2); }},
        {"texcoords long", [](gfx::MeshData& m) { m.texCoords.resize(4); }},
        {"subset list short", [](gfx::MeshData& m) { m.faceSubsets.pop_back(); }},
        {"subset without material", [](gfx::MeshData& m) { m.faceSubsets[1] = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gfx::MeshData m = mesh;
        c.spoil(m);
        EXPECT_FALSE(gfx::CheckMeshData(m, error));
    }
}

}  // namespace

TEST(DeviceStateChecks, StatesOutsideTheirTablesAreRefusedOnEitherSide) {
    using namespace platform::gfx;
    NullDevice device{PresentParameters{}};
    // Empties the call log, so the check further down sees only what this test did.
    device.ClearCalls();
    // Gives the value -1 in the enum's own type, the neighbour below the first entry, to test the
    // lower bound as Count tests the upper one.
    const auto below = [](auto count) { return static_cast<decltype(count)>(-1); };
    EXPECT_EQ(device.SetRenderState(below(RenderState::Count), 1), Result::InvalidCall);
    EXPECT_EQ(device.SetRenderState(RenderState::Count, 1), Result::InvalidCall);
    // The getter has no result code to refuse with, so it answers 0 for a state outside the table.
    EXPECT_EQ(device.GetRenderState(below(RenderState::Count)), 0u);
    EXPECT_EQ(device.SetTransform(below(TransformType::Count), Matrix()), Result::InvalidCall);
    EXPECT_EQ(device.SetTextureStageState(-1, TextureStageState{}, 1), Result::InvalidCall);
    EXPECT_EQ(device.SetTextureStageState(0, below(TextureStageState::Count), 1),
              Result::InvalidCall);
    EXPECT_EQ(device.SetTextureStageState(kTextureStages, TextureStageState{}, 1),
              Result::InvalidCall);
    // A refused call leaves no entry in the log either, so the log holds accepted calls only.
    EXPECT_TRUE(device.Calls().empty());

    // An accepted state reads back and is logged.
    EXPECT_EQ(device.SetRenderState(RenderState::ZEnable, 0), Result::Ok);
    EXPECT_EQ(device.GetRenderState(RenderState::ZEnable), 0u);
    // Setting the state made the single entry; reading it back adds none.
    EXPECT_EQ(device.Calls().size(), 1u);
}
