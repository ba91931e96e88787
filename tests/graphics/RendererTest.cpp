// The scene renderer on the null device: the frame's passes and states, culling, alpha
// classes, the translucent order, world matrices, the sky and the light, and failed frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "graphics/GraphicsManager.h"
#include "graphics/Renderer.h"
#include "graphics/ViewCone.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/EffectFile.h"
#include "platform/gfx/null_device.h"
#include "platform/window/Window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace fs = std::filesystem;
namespace gfx = platform::gfx;

namespace {

constexpr float kPi = 3.14159265f;

// An unset TAMO_DATA_DIR gives an empty path, so the paths built on it become relative to the
// working directory; SetUp's file check then fails with a message unless the files happen to lie
// there.
fs::path StagedData() {
    const char* dir = std::getenv("TAMO_DATA_DIR");
    return dir == nullptr ? fs::path() : fs::path(dir);
}

// One draw as the log shows it: the pass it ran in and the device states at that moment.
struct Draw {
    // -1 stands for outside any pass, which is where text draws are expected.
    int pass = -1;
    std::string call;
    std::map<std::string, uint32_t> states;
    std::vector<float> colour;  // the last fvModelColor before the draw
};

// Replays the log in order, carrying states, colour and pass forward and copying them into each
// draw. A state is in the map once the log has set it, so a lookup with at() throws if the frame
// did not set that state before the draw.
std::vector<Draw> DrawsOf(const std::vector<std::string>& calls) {
    std::vector<Draw> draws;
    std::map<std::string, uint32_t> states;
    std::vector<float> colour;
    int pass = -1;
    for (const std::string& call : calls) {
        std::istringstream in(call);
        std::string verb;
        in >> verb;
        if (verb == "SetRenderState") {
            std::string name;
            uint32_t value = 0;
            in >> name >> value;
            states[name] = value;
        } else if (verb == "Effect.BeginPass") {
            in >> pass;
        } else if (verb == "Effect.EndPass") {
            // Without this reset, a draw after the end of a pass, such as a text, would be counted
            // in the pass that ran before it.
            pass = -1;
        } else if (verb == "Effect.SetFloatArray") {
            std::string name;
            in >> name;
            if (name == "fvModelColor") {
                colour.clear();
                // The values run to the end of the line; the failed read there ends the loop
                // before anything is pushed, so three logged numbers give three entries.
                for (float v = 0; in >> v;) {
                    colour.push_back(v);
                }
            }
        } else if (verb == "DrawSubset" || verb == "DrawPrimitive" || verb == "DrawText") {
            draws.push_back(Draw{pass, verb, states, colour});
        }
    }
    return draws;
}

// Gives the pass numbers in the order they begin, including passes that draw nothing. 17 is the
// length of "Effect.BeginPass " with its space, so the rest of the line is the number.
std::vector<int> PassesOf(const std::vector<std::string>& calls) {
    std::vector<int> passes;
    for (const std::string& call : calls) {
        if (call.starts_with("Effect.BeginPass ")) {
            passes.push_back(std::stoi(call.substr(17)));
        }
    }
    return passes;
}

// Compares by prefix, so a caller can leave out arguments: "SetMaterial" finds the call whatever
// follows it, and "Effect." finds every call on the effect.
std::vector<std::string> Matching(const std::vector<std::string>& calls,
                                  const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& call : calls) {
        if (call.starts_with(prefix)) {
            found.push_back(call);
        }
    }
    return found;
}

// Each test gets its own data directory, a fresh null device and a manager with a ball mesh and a
// texture loaded. Framework and null backend are global, so they are reset both before and after a
// test to keep one from seeing the settings of another.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's directory;
        // what an earlier process with the same id left there is removed first.
        root_ = fs::temp_directory_path() / ("tamo-render-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Assets");
        fs::create_directories(root_ / "Graphics");
        const fs::path staged = StagedData();
        // Checked before copying, since copy_file would throw on a missing source and hide the
        // path this message prints.
        ASSERT_TRUE(fs::is_regular_file(staged / "Graphics/tamoTestFx.fx")) << staged;
        fs::copy_file(staged / "Graphics/tamoTestFx.fx", root_ / "Graphics/tamoTestFx.fx");
        for (const char* file : {"Reticle.dds", "CoordinateSphere.dds", "EnvCubemap.dds",
                                 "whiteParticle.dds", "ball.x", "cube.x"}) {
            fs::copy_file(staged / "Assets" / file, root_ / "Assets" / file);
        }
        platform::Framework().Reset();
        platform::Framework().SetSearchRoot(root_);
        gfx::ResetNullBackend();
        // The backend is chosen before the device is created, so that Device() below has a null
        // device to return.
        manager_.UseBackend(gfx::Backend::Null);
        window_ = platform::CreateHeadlessWindow();
        ASSERT_TRUE(window_->Create(platform::WindowDesc{}));
        ASSERT_EQ(manager_.InitializeDevice(true, window_.get()), 0);
        manager_.PreloadSharedResources();
        ball_ = manager_.LoadMesh(L"Ball", L"Assets\\ball.x");
        texture_ = manager_.LoadTexture(L"Object", L"Assets\\CoordinateSphere.dds");
        // Looking down +z from the origin.
        camera_.eye = CameraPoint{0, 0, 0};
        camera_.target = CameraPoint{0, 0, 1};
        camera_.nearPlane = 1;
        camera_.farPlane = 100;
        // The camera is handed over by address, so a test can change camera_ afterwards; a test
        // that restarts the manager has to set it again.
        manager_.SetActiveCamera(&camera_);
    }
    void TearDown() override {
        // The manager goes first, while the null device it was using still exists; the backend is
        // reset after it.
        manager_.destroy();
        platform::Framework().Reset();
        gfx::ResetNullBackend();
        fs::remove_all(root_);
    }

    // Looked up in the backend on each call rather than stored, because a test may reset the
    // backend and initialise a second device.
    gfx::NullDevice& Device() { return *gfx::NullBackend().device; }

    // Every ball has the same name, and repeated calls still add separate objects. The returned
    // reference lets a test change outline, colour or mesh before the frame is rendered.
    GFXObject& AddBall(float x, float y, float z, float alpha = 1) {
        GFXObject& o = manager_.AddObject(L"clone")->second;
        o.mesh = ball_;
        o.texture = texture_;
        o.position = Vector3D(x, y, z);
        o.alpha = alpha;
        return o;
    }
    Billboard& AddBillboard(float x, float y, float z) {
        Billboard& b = manager_.AddBillboard(L"particle")->second;
        b.texture = manager_.FindTexture(L"PointParticle");
        b.position = Vector3D(x, y, z);
        // Set here because visibility is a condition for drawing: a billboard with visible false
        // is left out of the frame.
        b.visible = true;
        return b;
    }
    // Clears the log first, so the result holds the calls of this one frame, and returns it as a
    // copy that later frames do not change.
    std::vector<std::string> RenderOne() {
        Device().ClearCalls();
        manager_.Render();
        return Device().Calls();
    }

    fs::path root_;
    GraphicsManager manager_;
    std::unique_ptr<platform::Window> window_;
    MeshHandle ball_;
    TextureHandle texture_;
    Camera camera_;
};

// Eye and target both start at the origin, so a new camera has no viewing direction until one of
// them is set. The aspect is 4/3 and the field of view pi/2, in radians.
TEST(CameraTest, ANewCameraHoldsTheStartValues) {
    const Camera c;
    EXPECT_EQ(c.eye.x, 0.0f);
    EXPECT_EQ(c.eye.y, 0.0f);
    EXPECT_EQ(c.eye.z, 0.0f);
    EXPECT_EQ(c.target.x, 0.0f);
    EXPECT_EQ(c.target.y, 0.0f);
    EXPECT_EQ(c.target.z, 0.0f);
    EXPECT_EQ(c.up.x, 0.0f);
    EXPECT_EQ(c.up.y, 1.0f);
    EXPECT_EQ(c.up.z, 0.0f);
    EXPECT_EQ(c.aspect, 1.3333334f);
    EXPECT_EQ(c.fieldOfView, 1.5707964f);
    EXPECT_EQ(c.nearPlane, 0.001f);
    EXPECT_EQ(c.farPlane, 1000.0f);
}

TEST_F(RendererTest, WithoutAnActiveCameraTheBuiltInOneIsUsedAndStaysActive) {
    EXPECT_EQ(manager_.BuiltInCamera().eye.y, -10.0f);
    EXPECT_EQ(manager_.BuiltInCamera().target.y, 0.0f);
    EXPECT_EQ(manager_.BuiltInCamera().up.y, 1.0f);
    manager_.SetActiveCamera(nullptr);
    manager_.Render();
    // The fallback is stored as the active camera, not just used for the frame, so the second
    // Render finds a camera already set.
    EXPECT_EQ(manager_.ActiveCamera(), &manager_.BuiltInCamera());
    manager_.Render();
    EXPECT_EQ(manager_.ActiveCamera(), &manager_.BuiltInCamera());
}

// The scene holds one thing for each kind of draw, so each position in the log can be matched to
// one expected row.
TEST_F(RendererTest, OneFrameRunsThePassesInOrderWithTheirStates) {
    AddBall(0, 0, 10).outline = 0.2f;
    AddBall(0, 0, 12, 0.5f);
    AddBillboard(0, 0, 8);
    ScreenSprite& sprite = manager_.AddSprite(L"hud")->second;
    sprite.texture = texture_;
    sprite.visible = true;
    manager_.AddSprite(L"hidden")->second.texture = texture_;  // not visible: only a commit
    const TextHandle text = manager_.AddText(L"score");
    text->second.text = L"3";
    text->second.font = manager_.FindFont(L"ScoreFont");
    text->second.visible = true;
    // Whatever the last frame left on, the opaque passes start unblended.
    Device().SetRenderState(gfx::RenderState::AlphaBlendEnable, 1);

    const auto calls = RenderOne();
    // Pass 3 runs twice: first for billboards, tested against depth, and again after the
    // translucent pass for screen sprites, with the depth test off so that the scene cannot cover
    // them. Pass 5 takes the opaque ball because it has no bump map of its own.
    EXPECT_EQ(PassesOf(calls), (std::vector<int>{5, 1, 2, 3, 4, 3}));
    const auto draws = DrawsOf(calls);
    // Opaque ball, its outline, the sky, the billboard, the translucent ball, the sprite, the
    // text.
    ASSERT_EQ(draws.size(), 7u);
    struct Expected {
        int pass;
        uint32_t zEnable, cull, blend, zWrite;
    };
    const Expected expected[] = {
        {5, 1, gfx::kCullClockwise, 0, 1}, {1, 1, gfx::kCullCounterClockwise, 0, 1},
        {2, 1, gfx::kCullNone, 0, 0},      {3, 1, gfx::kCullNone, 1, 0},
        {4, 1, gfx::kCullClockwise, 1, 1}, {3, 0, gfx::kCullNone, 1, 1},
    };
    // Covers the six draws inside the effect; the seventh, the text, has no pass and is checked
    // below.
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].pass, expected[i].pass);
        EXPECT_EQ(draws[i].states.at("ZEnable"), expected[i].zEnable);
        EXPECT_EQ(draws[i].states.at("CullMode"), expected[i].cull);
        EXPECT_EQ(draws[i].states.at("AlphaBlendEnable"), expected[i].blend);
        EXPECT_EQ(draws[i].states.at("ZWriteEnable"), expected[i].zWrite);
        // Blend factors matter just for blended draws, and an earlier draw may come before the
        // frame has set them, where at() would throw.
        if (expected[i].blend == 1) {
            EXPECT_EQ(draws[i].states.at("SrcBlend"), gfx::kBlendSrcAlpha);
            EXPECT_EQ(draws[i].states.at("DestBlend"), gfx::kBlendInvSrcAlpha);
        }
    }
    // Texts come last, outside the effect, after it has ended.
    EXPECT_EQ(draws[6].call, "DrawText");
    EXPECT_EQ(draws[6].pass, -1);
    // The whole string is compared, so an "Effect.EndPass" cannot match. If the call were absent,
    // its position would be the log's size and the comparison below would fail.
    const auto end = std::find(calls.begin(), calls.end(), "Effect.End");
    const auto textAt = std::find_if(
        calls.begin(), calls.end(), [](const std::string& c) { return c.starts_with("DrawText"); });
    EXPECT_LT(end - calls.begin(), textAt - calls.begin());
    EXPECT_EQ(calls.back(), "Present");
    // Quads are fans of two triangles from stream 0 with 20-byte vertices.
    EXPECT_EQ(Matching(calls, "SetStreamSource 0 0 20").size(), 2u);
    // The two quads are the billboard and the visible sprite; a third would mean the hidden sprite
    // had been drawn.
    EXPECT_EQ(Matching(calls, "DrawPrimitive 2 0 2").size(), 2u);
    // The fixed-function states of the frame.
    for (const char* state :
         {"SetRenderState Lighting 1", "SetRenderState Ambient 2105376", "SetMaterial",
          "SetLight 0", "LightEnable 0 1", "SetSamplerState 0 0 3", "SetSamplerState 0 1 3",
          "SetSamplerState 1 0 3", "SetSamplerState 1 1 3", "SetTextureStageState 0 1 2",
          "SetTextureStageState 5 1 3", "SetTextureStageState 5 0 5", "SetTextureStageState 0 1 4",
          "Clear 3 0xCC000000 1.000000 0"}) {
        // Exactly one call per frame for each prefix, so setting a state twice fails as well as
        // leaving it out. Stage 0, state 1 appears with two values, 2 and 4, each set once.
        // Ambient 2105376 is 0x202020, a dark grey.
        EXPECT_EQ(Matching(calls, state).size(), 1u) << state;
    }
    // A next frame leaves the queue empty after it, as every frame does.
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.opaque.empty());
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.translucent.empty());
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.billboards.empty());
}

TEST_F(RendererTest, OpaqueObjectsKeepTheirOrderAndTakeTheToonPassOfTheirBumpMap) {
    // Own bump maps in pass 0, the colour texture as bump map in pass 5; a pass begins where
    // the kind changes, so the list order (the order of equal depths) stays as it was.
    const bool ownBump[] = {true, false, false, true, false};
    for (size_t i = 0; i < std::size(ownBump); ++i) {
        GFXObject& o = AddBall(0, 0, 10.0f + static_cast<float>(i));
        // Eighths are exact in binary and survive the trip through the log's text, so the red
        // value gives the object's index back: 3 becomes 0.375.
        o.colour = {static_cast<float>(i) / 8, 0, 0};
        if (ownBump[i]) {
            o.SetBump(texture_);
        }
    }
    const auto calls = RenderOne();
    // Objects 1 and 2 share one pass 5, so five objects need four passes: 0, 5, 0, 5. The later
    // passes begin even when they have nothing to draw, as the outline and translucent ones here.
    EXPECT_EQ(PassesOf(calls), (std::vector<int>{0, 5, 0, 5, 1, 2, 3, 4, 3}));
    std::vector<Draw> opaque;
    for (const Draw& d : DrawsOf(calls)) {
        if (d.pass == 0 || d.pass == 5) {
            opaque.push_back(d);
        }
    }
    ASSERT_EQ(opaque.size(), std::size(ownBump));
    for (size_t i = 0; i < opaque.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(opaque[i].pass, ownBump[i] ? 0 : 5);
        ASSERT_FALSE(opaque[i].colour.empty());
        EXPECT_FLOAT_EQ(opaque[i].colour[0], static_cast<float>(i) / 8);
    }
}

// Without pass 5 the renderer has to fall back to pass 0 for objects that have no bump map of
// their own, instead of beginning a pass the effect lacks.
TEST_F(RendererTest, AnEffectWithoutTheBumpFromTexturePassDrawsEveryOpaqueObjectInPassZero) {
    // The shipped effect cut to its first five passes.
    const fs::path file = root_ / "Graphics/tamoTestFx.fx";
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // Closed before the same file is opened for writing below.
    in.close();
    const std::string full = text.str();
    const size_t cut = full.find("[pass 5 vertex]");
    ASSERT_NE(cut, std::string::npos);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the manager starts again and reads it.
    std::ofstream(file) << full.substr(0, cut);
    // The manager started in SetUp with the full effect, so it is torn down and started again. The
    // mesh and texture handles came from the old device's resources and are loaded anew as well.
    manager_.destroy();
    gfx::ResetNullBackend();
    ASSERT_EQ(manager_.InitializeDevice(true, window_.get()), 0);
    manager_.PreloadSharedResources();
    ball_ = manager_.LoadMesh(L"Ball", L"Assets\\ball.x");
    texture_ = manager_.LoadTexture(L"Object", L"Assets\\CoordinateSphere.dds");
    manager_.SetActiveCamera(&camera_);
    AddBall(0, 0, 10);
    AddBall(0, 0, 12).SetBump(texture_);
    const auto calls = RenderOne();
    // One pass 0 holds both balls, with and without an own bump map, as there is no change of kind
    // to split it.
    EXPECT_EQ(PassesOf(calls), (std::vector<int>{0, 1, 2, 3, 4, 3}));
    size_t inPassZero = 0;
    for (const Draw& d : DrawsOf(calls)) {
        inPassZero += d.pass == 0 ? 1 : 0;
    }
    EXPECT_EQ(inPassZero, 2u);
}

// The classes are hidden up to and including 0, translucent between 0 and 1, and opaque from 1 up.
// NaN compares false with everything, so it must not slip through a test such as "alpha <= 0" into
// a drawn class.
TEST_F(RendererTest, AlphaDecidesBetweenHiddenTranslucentAndOpaque) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float alpha;
        AlphaClass kind;
    };
    const Case cases[] = {{-1, AlphaClass::Hidden},
                          {0, AlphaClass::Hidden},
                          {nan, AlphaClass::Hidden},
                          {0.0001f, AlphaClass::Translucent},
                          {0.999f, AlphaClass::Translucent},
                          {1, AlphaClass::Opaque},
                          {2, AlphaClass::Opaque}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        EXPECT_EQ(ClassifyAlpha(c.alpha), c.kind);
        manager_.EmptyObjects();
        // Every case has an outline thickness, so the counts also show that a translucent object
        // gets no outline even when it asks for one.
        AddBall(0, 0, 10, c.alpha).outline = 0.5f;
        const auto draws = DrawsOf(RenderOne());
        size_t opaque = 0, outlines = 0, translucent = 0;
        for (const Draw& d : draws) {
            // Both toon passes count as opaque, so the check does not depend on whether the object
            // has a bump map.
            opaque += d.pass == 0 || d.pass == 5 ? 1 : 0;
            outlines += d.pass == 1 ? 1 : 0;
            translucent += d.pass == 4 ? 1 : 0;
        }
        EXPECT_EQ(opaque, c.kind == AlphaClass::Opaque ? 1u : 0u);
        EXPECT_EQ(outlines, c.kind == AlphaClass::Opaque ? 1u : 0u);
        EXPECT_EQ(translucent, c.kind == AlphaClass::Translucent ? 1u : 0u);
    }
}

TEST_F(RendererTest, OutlinesOnlyForAPositiveThickness) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float outline : {-1.0f, 0.0f, nan, 0.0001f, 0.999f, 1.0f, 2.0f}) {
        SCOPED_TRACE(outline);
        manager_.EmptyObjects();
        AddBall(0, 0, 10).outline = outline;
        size_t outlines = 0;
        for (const Draw& d : DrawsOf(RenderOne())) {
            outlines += d.pass == 1 ? 1 : 0;
        }
        // NaN > 0 is false, so no outline is expected for it. There is no upper limit: 2.0 still
        // gives one.
        EXPECT_EQ(outlines, outline > 0 ? 1u : 0u);
    }
}

TEST_F(RendererTest, TranslucentObjectsAreDrawnFarthestFirstWhateverTheirListOrder) {
    // Colours name them: near, far, middle in list order; two at the same distance keep it.
    AddBall(0, 0, 5, 0.5f).colour = {0.1f, 0, 0};
    AddBall(0, 0, 40, 0.5f).colour = {0.2f, 0, 0};
    AddBall(0, 0, 20, 0.5f).colour = {0.3f, 0, 0};
    AddBall(0, 12, 16, 0.5f).colour = {0.4f, 0, 0};  // also 20 away, later in the list
    std::vector<float> order;
    for (const Draw& d : DrawsOf(RenderOne())) {
        if (d.pass == 4) {
            order.push_back(d.colour.at(0));
        }
    }
    // The distances are 5, 40, 20 and sqrt(12² + 16²) = 20. The 40 comes first, then the two at 20
    // in list order, 0.3 before 0.4, and the nearest last, which calls for a stable sort.
    EXPECT_EQ(order, (std::vector<float>{0.2f, 0.3f, 0.4f, 0.1f}));
}

TEST_F(RendererTest, TheConeHoldsSpheresUpToItsPlanesAndSides) {
    // fov pi/2 and aspect 4/3: the corner half-angle is atan(sqrt(1 + 16/9)), 59.04 degrees.
    const ViewCone cone = ViewCone::FromCamera(camera_);
    // The cone goes round the corners of the view, not its edges, so nothing visible is culled. At
    // depth 1 the half height is 1 and the half width 4/3, so a corner lies sqrt(25/9) = 5/3 from
    // the axis.
    EXPECT_NEAR(cone.halfAngle, std::atan(std::sqrt(1.0f + 16.0f / 9.0f)), 1e-6);
    struct Case {
        float x, y, z, r;
        bool inside;
    };
    const float edge = 50 * std::tan(cone.halfAngle);  // 83.3 at depth 50
    // The radius is measured square to the side, not along x. A point 3 beyond the edge is 3 *
    // cos(59.04 degrees), about 1.54, from the side, so a radius of 4 reaches in and a radius of 1
    // does not.
    const Case cases[] = {
        {0, 0, 50, 1, true},         // on the axis
        {0, 0, 0.5f, 0.4f, false},   // wholly before the near plane
        {0, 0, 0.5f, 0.6f, true},    // reaching past it
        {0, 0, 100.5f, 0.6f, true},  // straddling the far plane by less than its radius
        {0, 0, 101, 0.5f, false},    // wholly past it
        {0, 0, -5, 1, false},        // behind the eye
        {edge - 3, 0, 50, 0, true},  // just inside the side
        {edge + 3, 0, 50, 0, false},
        {edge + 3, 0, 50, 4, true},   // its radius reaches in
        {0, edge + 3, 50, 1, false},  // round: the same in y
        {0, edge + 3, 50, 4, true},
        {0, 0, 0, 0, false},  // the apex itself
        // Each plane reaches 0.0001 beyond itself.
        {0, 0, 0.99995f, 0, true},
        {0, 0, 0.9998f, 0, false},
        {0, 0, 100.00005f, 0, true},
        {0, 0, 100.0002f, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << " " << c.y << " " << c.z << " r " << c.r);
        EXPECT_EQ(cone.Contains(c.x, c.y, c.z, c.r), c.inside);
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN position or radius has to be rejected. Comparisons with NaN are false, so the cone
    // must ask whether a sphere is inside rather than whether it is outside.
    EXPECT_FALSE(cone.Contains(nan, 0, 50, 1));
    EXPECT_FALSE(cone.Contains(0, 0, 50, nan));
}

TEST_F(RendererTest, CulledObjectsAndBillboardsStayOutOfEveryPass) {
    AddBall(0, 0, 10);
    AddBall(0, 0, -10);                     // behind
    AddBall(0, 0, 10).mesh = MeshHandle();  // nothing to draw
    // A mesh whose resource did not come back from a reset.
    fs::copy_file(root_ / "Assets/ball.x", root_ / "Assets/lost.x");
    const MeshHandle lost = manager_.LoadMesh(L"Lost", L"Assets\\lost.x");
    // The handle stays set while the resource behind it is gone, a different case from the empty
    // handle above. The mesh has its own name and file so that ball_ keeps its resource.
    lost->mesh.reset();
    AddBall(0, 0, 10).mesh = lost;
    AddBillboard(0, 0, 10);
    AddBillboard(0, 0, -10);
    AddBillboard(0, 0, 10).visible = false;
    // 3 before the near plane: the larger of width and height reaches it, the smaller not.
    Billboard& tall = AddBillboard(0, 0, -2);
    tall.width = 1;
    tall.height = 4;
    Billboard& wide = AddBillboard(0, 0, -2);
    wide.width = 4;
    wide.height = 1;
    // The log is not cleared here, since the device keeps the last frame's calls unless
    // recordAllCalls is set.
    manager_.Render();
    size_t objects = 0, quads = 0;
    for (const Draw& d : DrawsOf(Device().Calls())) {
        objects += d.pass == 0 || d.pass == 5 ? 1 : 0;
        quads += d.pass == 3 ? 1 : 0;
    }
    EXPECT_EQ(objects, 1u);
    // The three quads are the one at z 10, the tall one and the wide one; the one behind and the
    // invisible one are missing.
    EXPECT_EQ(quads, 3u);
}

TEST_F(RendererTest, TheConeUsesTheMeshOwnRadius) {
    // A triangle reaching two units out, as planetoid meshes reach past radius 1.
    std::ofstream(root_ / "Assets/far.x")
        << "xof 0303txt 0032\n"
           "Mesh far { 3; 0;0;0;, 2;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    const MeshHandle far = manager_.LoadMesh(L"Far", L"Assets\\far.x");
    // 1.9 before the near plane: within reach of radius 2, out of reach of radius 1.
    GFXObject& o = AddBall(0, 0, -0.9f);
    // Renders a new frame on each call, so the two checks below differ just in the object's mesh.
    auto drawn = [&] {
        size_t objects = 0;
        for (const Draw& d : DrawsOf(RenderOne())) {
            objects += d.pass == 0 || d.pass == 5 ? 1 : 0;
        }
        return objects;
    };
    EXPECT_EQ(drawn(), 0u);
    o.mesh = far;
    EXPECT_EQ(drawn(), 1u);
    EXPECT_FLOAT_EQ(ObjectBoundingRadius(o), 2.0f);
    o.scale = 0.5f;
    o.scaleXYZ = Vector3D(1, -3, 2);  // the largest size, whatever its sign
    // Mesh radius 2 times scale 0.5 times the largest absolute size, 3, gives 3. Without the
    // absolute value the 2 would win and the result would be 2.
    EXPECT_FLOAT_EQ(ObjectBoundingRadius(o), 3.0f);
}

TEST_F(RendererTest, MeshesMeasureTheirRadiusWhenLoaded) {
    // A triangle with one vertex two units out.
    std::ofstream(root_ / "Assets/far.x")
        << "xof 0303txt 0032\n"
           "Mesh far { 3; 0;0;0;, 2;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
    // The vertices lie 0, 2 and 1 from the origin, and the farthest sets the radius.
    const MeshHandle far = manager_.LoadMesh(L"Far", L"Assets\\far.x");
    EXPECT_FLOAT_EQ(far->radius, 2.0f);
    // A reset reloads the mesh and measures it again.
    far->radius = 7;
    // The first Render meets the lost device, the second one can reset it. The 7 written above can
    // become 2 again just by a new measurement, so a kept old value would show.
    Device().SimulateLoss();
    manager_.Render();
    Device().MakeResettable();
    manager_.Render();
    EXPECT_FLOAT_EQ(far->radius, 2.0f);
}

// Drops what follows the third component, which is enough for world matrices, as they have no
// perspective part.
gfx::Vec3 Apply(const gfx::Matrix& m, float x, float y, float z) {
    const auto p = gfx::TransformPoint(gfx::Vec3{x, y, z}, m);
    return gfx::Vec3{p[0], p[1], p[2]};
}

TEST_F(RendererTest, WorldMatrixScalesRotatesTranslatesThenFollowsTheParent) {
    GFXObject parent;
    parent.position = Vector3D(10, 0, 0);
    parent.scale = 2;  // the parent's own size applies to the child's placement
    // Much larger than the child's outline, so that it would show clearly if inflating the child
    // also inflated its parent.
    parent.outline = 5;
    GFXObject child;
    child.scale = 2;
    child.scaleXYZ = Vector3D(1, 2, 3);
    // Axis first, then the angle in radians: a quarter turn about z, which takes +x to +y.
    child.rotation = Vector4D(0, 0, 1, kPi / 2);
    child.position = Vector3D(1, 2, 3);
    child.outline = 0.5f;
    child.parent = &parent;
    // (1, 0, 0): scaled to (2, 0, 0), turned to (0, 2, 0), moved to (1, 4, 3); the parent
    // doubles that and moves it to (12, 8, 6).
    struct Case {
        const GFXObject* object;
        bool inflate;
        gfx::Vec3 in, out;
    };
    // The inflated child: x scales to 2 + 0.5 = 2.5, turns to (0, 2.5, 0), moves to (1, 4.5, 3),
    // and the parent makes that (12, 9, 6). Had the parent's outline counted too, its factor would
    // be 7 instead of 2.
    const Case cases[] = {
        {&child, false, {1, 0, 0}, {12, 8, 6}},
        {&child, false, {0, 1, 0}, {4, 4, 6}},  // (0, 4, 0) turned to (-4, 0, 0)
        {&child, true, {1, 0, 0}, {12, 9, 6}},  // inflated to 2.5; the parent is not inflated
        {&parent, false, {1, 0, 0}, {12, 0, 0}},
        {&parent, true, {1, 0, 0}, {17, 0, 0}},  // scale 2 + outline 5
    };
    for (const Case& c : cases) {
        const gfx::Vec3 p =
            Apply(ObjectWorldMatrix(*c.object, nullptr, c.inflate), c.in.x, c.in.y, c.in.z);
        EXPECT_NEAR(p.x, c.out.x, 1e-4);
        EXPECT_NEAR(p.y, c.out.y, 1e-4);
        EXPECT_NEAR(p.z, c.out.z, 1e-4);
    }
    // The base transform applies before everything else.
    GFXObject based;
    based.baseTransform = gfx::MatrixTranslation(1, 0, 0);
    based.scale = 3;
    const gfx::Vec3 p = Apply(ObjectWorldMatrix(based, nullptr, false), 0, 0, 0);
    // The origin moves to x = 1 and is then scaled to 3; with the base transform applied last it
    // would end at 1.
    EXPECT_NEAR(p.x, 3, 1e-5);
}

TEST_F(RendererTest, BillboardObjectsTurnToTheCameraOnlyWithAView) {
    GFXObject o;
    o.billboard = 1;
    // A camera on +x looking at the origin.
    const gfx::Matrix view =
        gfx::MatrixLookAtRH(gfx::Vec3{10, 0, 0}, gfx::Vec3{0, 0, 0}, gfx::Vec3{0, 1, 0});
    const gfx::Vec3 turned = Apply(ObjectWorldMatrix(o, &view, false), 0, 0, 1);
    // The object's own z becomes the direction of the camera's z: towards the camera at +x.
    EXPECT_NEAR(turned.x, 1, 1e-5);
    EXPECT_NEAR(turned.z, 0, 1e-5);
    // The billboard flag alone turns nothing: with a null view the object keeps its own
    // orientation.
    const gfx::Vec3 kept = Apply(ObjectWorldMatrix(o, nullptr, false), 0, 0, 1);
    EXPECT_NEAR(kept.z, 1, 1e-5);
}

// Two calls share the name fvLightPosition: SetVector carries the circling light with four
// components, and SetFloatArray the sky's fixed one with three. The verb in the prefix tells them
// apart.
TEST_F(RendererTest, TheLightCirclesEachFrameAndTheSkySetsItsOwn) {
    const auto first = RenderOne();
    EXPECT_EQ(Matching(first, "Effect.SetVector fvLightPosition"),
              (std::vector<std::string>{"Effect.SetVector fvLightPosition 0 70 10 1"}));
    EXPECT_EQ(Matching(first, "Effect.SetFloatArray fvLightPosition"),
              (std::vector<std::string>{"Effect.SetFloatArray fvLightPosition 0 500 500"}));
    EXPECT_EQ(Matching(first, "Effect.SetFloatArray fvDiffuse"),
              (std::vector<std::string>{"Effect.SetFloatArray fvDiffuse 1 1 1"}));
    EXPECT_EQ(Matching(first, "Effect.SetFloatArray fvSpecularColor").size(), 1u);
    EXPECT_EQ(Matching(first, "Effect.SetTexture EnvironmentTexture").size(), 1u);
    EXPECT_EQ(Matching(first, "Effect.SetVector fvEyePosition 0 0 0 1").size(), 1u);
    const auto second = RenderOne();
    EXPECT_EQ(Matching(second, "Effect.SetVector fvLightPosition"),
              (std::vector<std::string>{"Effect.SetVector fvLightPosition 0.998334 70 9.95004 1"}));
    // The position is (10 sin a, 70, 10 cos a), with a growing by 0.1 after each frame. The first
    // frame uses 0 and gives (0, 70, 10); the second uses 0.1 and gives (0.998334, 70, 9.95004),
    // leaving 0.2 for the next.
    EXPECT_FLOAT_EQ(GraphicsManagerProbe(manager_).lightAngle, 0.2f);
    // Without objects the sky is the first mesh drawn, 100 times its size around the eye;
    // the toon passes read the sky's light, set before them.
    const auto draws = DrawsOf(second);
    ASSERT_FALSE(draws.empty());
    EXPECT_EQ(draws[0].pass, 2);
    EXPECT_EQ(draws[0].call, "DrawSubset");
    const auto skyLight =
        std::find(second.begin(), second.end(), "Effect.SetFloatArray fvLightPosition 0 500 500");
    const auto firstPass = std::find_if(second.begin(), second.end(), [](const std::string& c) {
        return c.starts_with("Effect.BeginPass");
    });
    // If the light were set after the first pass began, the toon passes ahead of the sky would
    // still use the circling light.
    EXPECT_LT(skyLight - second.begin(), firstPass - second.begin());
}

TEST_F(RendererTest, TheSkyNeedsBothItsMeshAndItsCubeMap) {
    GraphicsManagerProbe(manager_).sky.meshSet = false;
    auto calls = RenderOne();
    // The sky's light is set even when the sky itself is not drawn, since the toon passes depend
    // on it.
    EXPECT_EQ(Matching(calls, "Effect.SetFloatArray fvLightPosition").size(), 1u);
    EXPECT_TRUE(DrawsOf(calls).empty());
    GraphicsManagerProbe(manager_).sky.meshSet = true;
    GraphicsManagerProbe(manager_).sky.cubeMapSet = false;
    EXPECT_TRUE(DrawsOf(RenderOne()).empty());
    GraphicsManagerProbe(manager_).sky.cubeMapSet = true;
    // With both parts back the sky is the frame's single draw, which shows that the empty frames
    // above came from the flags and not from something else.
    EXPECT_EQ(DrawsOf(RenderOne()).size(), 1u);
    // Both flags are still true here, so the renderer has to look at the texture behind the handle
    // as well.
    GraphicsManagerProbe(manager_)
        .sky.cubeMap->texture.reset();  // a cube map that did not come back
    calls = RenderOne();
    EXPECT_TRUE(DrawsOf(calls).empty());
}

TEST_F(RendererTest, AFailedBeginSceneDrawsNothingAndStillPresents) {
    AddBall(0, 0, 10);
    AddBillboard(0, 0, 8);
    const TextHandle text = manager_.AddText(L"score");
    text->second.text = L"3";
    text->second.font = manager_.FindFont(L"ScoreFont");
    text->second.visible = true;
    // The switch belongs to the global backend, which TearDown resets, so later tests begin their
    // scenes normally again.
    gfx::NullBackend().failBeginScene = true;
    const auto calls = RenderOne();
    EXPECT_TRUE(DrawsOf(calls).empty());
    EXPECT_TRUE(Matching(calls, "Effect.").empty());
    // A scene that did not begin must not be ended, though the frame is still presented.
    EXPECT_EQ(Matching(calls, "EndScene").size(), 0u);
    EXPECT_EQ(calls.back(), "Present");
    // The queues are emptied on this path too; otherwise these entries would still be there when
    // the next frame fills them.
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.opaque.empty());
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.billboards.empty());
}

// Switching the scene off leaves the objects in the manager, so the last frame draws them again
// without adding them anew.
TEST_F(RendererTest, WithoutDrawingTheSceneAFrameOnlyClearsPresentsAndMovesTheLight) {
    AddBall(0, 0, 10);
    AddBillboard(0, 0, 8);
    manager_.SetDrawScene(false);
    const auto calls = RenderOne();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_TRUE(calls[0].starts_with("Clear 3 "));
    EXPECT_EQ(calls[1], "Present");
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.opaque.empty());
    EXPECT_TRUE(GraphicsManagerProbe(manager_).queue.billboards.empty());
    RenderOne();
    // Two frames at 0.1 each: the light moves on although nothing was drawn, so its place depends
    // on the number of frames rendered.
    EXPECT_FLOAT_EQ(GraphicsManagerProbe(manager_).lightAngle, 0.2f);
    manager_.SetDrawScene(true);
    EXPECT_FALSE(DrawsOf(RenderOne()).empty());
}

TEST_F(RendererTest, TheNullDeviceKeepsOnlyTheLastFrameUnlessAskedForAll) {
    AddBall(0, 0, 10);
    for (int i = 0; i < 5; ++i) {
        manager_.Render();
    }
    EXPECT_EQ(Device().CountCalls("Present"), 1u);
    EXPECT_EQ(Device().CountCalls("BeginScene"), 1u);
    gfx::NullBackend().recordAllCalls = true;
    for (int i = 0; i < 3; ++i) {
        manager_.Render();
    }
    // The log still holds the fifth frame when full recording starts, and three more frames make
    // four.
    EXPECT_EQ(Device().CountCalls("Present"), 4u);
}

TEST_F(RendererTest, TexturesOfQuadsAndTheirAnchors) {
    // The four values are left, top, right and bottom. The scale is the size, 0.75 - 0.25 = 0.5 in
    // x and 1.0 - 0.5 = 0.5 in y, and the offset is the left and top corner, kept in the last
    // column.
    const gfx::Matrix t = TextureMatrix({0.25f, 0.5f, 0.75f, 1.0f});
    EXPECT_FLOAT_EQ(t.m[0][0], 0.5f);
    EXPECT_FLOAT_EQ(t.m[0][3], 0.25f);
    EXPECT_FLOAT_EQ(t.m[1][1], 0.5f);
    EXPECT_FLOAT_EQ(t.m[1][3], 0.5f);
    EXPECT_FLOAT_EQ(t.m[2][2], 1.0f);
    EXPECT_FLOAT_EQ(t.m[3][3], 1.0f);
    struct Case {
        uint8_t anchor;
        float ax, ay;
    };
    for (const Case& c : {Case{0x22, 0, 0}, Case{0x11, 0.5f, -0.5f}, Case{0x44, -0.5f, 0.5f},
                          Case{0x05, 0.5f, 0}}) {
        const auto offset = AnchorOffset(c.anchor);
        // Compared exactly, as 0 and 0.5 have no rounding error in binary.
        EXPECT_EQ(offset[0], c.ax);
        EXPECT_EQ(offset[1], c.ay);
    }
}

// Every uniform the shipped effect declares is a parameter the renderer sets by that name.
TEST(ShippedEffectTest, EveryUniformIsANameTheRendererSets) {
    std::ifstream in(StagedData() / "Graphics/tamoTestFx.fx");
    ASSERT_TRUE(in);
    std::stringstream text;
    text << in.rdbuf();
    gfx::EffectFile file;
    std::string error;
    ASSERT_TRUE(gfx::ParseEffectFile(text.str(), file, error)) << error;
    // The technique points into file, which has to outlive it.
    const gfx::EffectTechnique* technique = file.Find("Plastic_Toon");
    ASSERT_NE(technique, nullptr);
    // Passes 0 to 5, the numbers the frame tests expect.
    EXPECT_EQ(technique->passes.size(), 6u);
    std::set<std::string> names;
    for (const std::string* name : RendererParameterNames()) {
        names.insert(*name);
    }
    // The set drops duplicates, so a name listed twice would lower the count below 16.
    EXPECT_EQ(names.size(), 16u);
    // Matches declarations of a single name, such as "uniform vec4 x;", and captures the x. An
    // array or a list of names does not match this pattern.
    const std::regex uniform(R"(uniform\s+\w+\s+(\w+)\s*;)");
    std::set<std::string> declared;
    auto collect = [&](const std::string& source) {
        // The default-constructed second iterator marks the end of the matches.
        for (std::sregex_iterator it(source.begin(), source.end(), uniform), end; it != end; ++it) {
            declared.insert((*it)[1]);
        }
    };
    // Uniforms may stand in the source shared by the passes or in a single shader, so both are
    // searched; the set merges repeated declarations.
    collect(file.common.source);
    for (const gfx::EffectPass& pass : technique->passes) {
        collect(pass.vertex.source);
        collect(pass.fragment.source);
    }
    for (const std::string& name : declared) {
        EXPECT_TRUE(names.count(name)) << name << " is declared but never set";
    }
    // Every parameter the renderer sets is read by the effect, except those only the
    // fixed-function stand-in would use.
    EXPECT_TRUE(declared.count("EnvironmentTexture"));
    EXPECT_TRUE(declared.count("RenderBumpTexture"));
    EXPECT_TRUE(declared.count("matTexture"));
}

}  // namespace
