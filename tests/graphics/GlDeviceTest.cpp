// The OpenGL device in an SDL window: start-up with the preload, clearing, presenting and reading
// the back buffer back, orientation, culling and depth of draws, effects, text, loss and reset.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "graphics/GraphicsManager.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/Device.h"
#include "platform/window/Window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace gfx = platform::gfx;

namespace {

// Channels in the order the back buffer is read back, red first. Texture bytes in this file are
// given blue first.
struct Pixel {
    uint8_t r, g, b, a;
};

// Gives each test its own window and OpenGL device, using a GraphicsManager that belongs to the
// fixture. Tests draw through device_ or manager_ and judge the result by reading pixels back.
class GlDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* data = std::getenv("TAMO_DATA_DIR");
        // A failed assertion in SetUp skips the test body, but TearDown still runs and meets
        // whatever had been created by then.
        ASSERT_NE(data, nullptr);
        platform::Framework().Reset();
        platform::Framework().SetSearchRoot(data);
        window_ = platform::CreateSdlWindow();
        platform::WindowDesc desc;
        desc.title = L"Tamo Framework";
        desc.className = L"TamoFRAMEWORK";
        ASSERT_TRUE(window_->Create(desc)) << "no window: " << SDL_GetError();
        // The backend has to be chosen before InitializeDevice, which creates the device.
        manager_.UseBackend(gfx::Backend::OpenGL);
        manager_.SetUncapped(true);
        ASSERT_EQ(manager_.InitializeDevice(true, window_.get()), 0);
        device_ = manager_.Device();
        ASSERT_NE(device_, nullptr);
    }
    void TearDown() override {
        // The device draws into the window, so the manager lets go of it before the window is
        // destroyed.
        manager_.destroy();
        window_.reset();
        platform::Framework().Reset();
    }

    // Reads the entire back buffer for one pixel, so tests that look at many pixels call
    // ReadBackBuffer once themselves. y counts from the top of the screen.
    Pixel At(uint32_t x, uint32_t y) {
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        EXPECT_EQ(device_->ReadBackBuffer(rgba, w, h), gfx::Result::Ok);
        EXPECT_EQ(w, 800u);
        EXPECT_EQ(h, 600u);
        // Rows are tightly packed with four bytes a pixel: (10, 590) starts at byte (590 * 800 +
        // 10) * 4 = 1888040. The index is computed as size_t to keep it out of 32-bit arithmetic.
        const size_t i = (size_t{y} * w + x) * 4;
        return Pixel{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
    // A 2 x 2 texture: top row red, green; bottom row blue, white (bytes B, G, R, A).
    std::unique_ptr<gfx::Texture> Quadrants() {
        gfx::TextureData data;
        data.faces.resize(1);
        data.faces[0].push_back(gfx::MipLevel{
            2, 2, {0, 0, 255, 255, 0, 255, 0, 255, 255, 0, 0, 255, 255, 255, 255, 255}});
        std::unique_ptr<gfx::Texture> texture;
        EXPECT_EQ(device_->CreateTexture(data, texture), gfx::Result::Ok);
        // The caller owns the texture and has to keep it alive while it is drawn with.
        return texture;
    }
    // Draws the unit quad scaled to the whole screen at clip depth z with the fixed pipeline.
    void DrawQuad(const gfx::Texture* texture, float z) {
        // The quad spans -0.5 to 0.5, and the scale of 2 stretches it over clip space from -1 to
        // 1. With the identity as view and projection w stays 1, so z reaches the depth test
        // unchanged.
        device_->SetTransform(
            gfx::TransformType::World,
            gfx::MatrixMultiply(gfx::MatrixScaling(2, 2, 1), gfx::MatrixTranslation(0, 0, z)));
        device_->SetTransform(gfx::TransformType::View, gfx::Matrix());
        device_->SetTransform(gfx::TransformType::Projection, gfx::Matrix());
        device_->SetTexture(0, texture);
        device_->SetFVF(gfx::kFvfXyz | gfx::kFvfTex1);
        // The stride of 20 bytes is three floats of position and two of texture coordinates,
        // matching the vertex format set above.
        device_->SetStreamSource(0, GraphicsManagerProbe(manager_).quadVertexBuffer.get(), 0, 20);
        ASSERT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleFan, 0, 2), gfx::Result::Ok);
    }
    // Pass 3 of the effect, the screen-quad pass, over the whole back buffer.
    void DrawQuadPass(const gfx::Texture* texture, const gfx::Matrix& textureMatrix,
                      const float colour[3]) {
        gfx::Effect& effect = *GraphicsManagerProbe(manager_).effect;
        uint32_t passes = 0;
        // A fatal assertion leaves only this helper, not the test. Callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE so that they stop too.
        ASSERT_EQ(effect.Begin(passes, 0), gfx::Result::Ok);
        ASSERT_EQ(passes, 6u);
        ASSERT_EQ(effect.BeginPass(3), gfx::Result::Ok);
        // The parameters are set after BeginPass, so CommitChanges has to hand them to the pass
        // before the draw.
        effect.SetMatrix("matWorldViewProjection", gfx::MatrixScaling(2, 2, 1));
        effect.SetMatrix("matTexture", textureMatrix);
        effect.SetFloatArray("fvModelColor", colour, 3);
        effect.SetTexture("RenderTargetTexture", texture);
        ASSERT_EQ(effect.CommitChanges(), gfx::Result::Ok);
        device_->SetFVF(gfx::kFvfXyz | gfx::kFvfTex1);
        device_->SetStreamSource(0, GraphicsManagerProbe(manager_).quadVertexBuffer.get(), 0, 20);
        ASSERT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleFan, 0, 2), gfx::Result::Ok);
        // Closes the pass before the effect, mirroring Begin and BeginPass.
        effect.EndPass();
        effect.End();
    }
    // Takes the nearest texel without blending, so each quarter of the 2 x 2 texture shows one
    // pure colour and the tests can compare exact values. The texture has a single level, so mip
    // filtering is turned off.
    void PointSampling() {
        for (auto state : {gfx::SamplerState::MagFilter, gfx::SamplerState::MinFilter}) {
            device_->SetSamplerState(0, state, gfx::kFilterPoint);
        }
        device_->SetSamplerState(0, gfx::SamplerState::MipFilter, gfx::kFilterNone);
    }

    std::unique_ptr<platform::Window> window_;
    GraphicsManager manager_;
    // Borrowed from manager_, and not to be used after its destroy().
    gfx::Device* device_ = nullptr;
};

TEST_F(GlDeviceTest, StartsPreloadsClearsPresentsAndReadsTheBackBufferBack) {
    manager_.PreloadSharedResources();
    for (const auto& e : manager_.Textures()) {
        EXPECT_NE(e.texture, nullptr);
    }
    ASSERT_NE(GraphicsManagerProbe(manager_).sky.cubeMap->texture, nullptr);
    EXPECT_TRUE(GraphicsManagerProbe(manager_).sky.cubeMap->texture->IsCube());
    EXPECT_GT(manager_.FindTexture(L"Reticle")->texture->Levels(), 1u);
    ASSERT_NE(GraphicsManagerProbe(manager_).sky.mesh->mesh, nullptr);
    // The sky is a box: six sides of two triangles each.
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.mesh->mesh->Data().faces.size(), 12u);

    // Without its sky, a frame of nothing shows the clear colour.
    GraphicsManagerProbe(manager_).sky.meshSet = false;
    manager_.Render();
    GraphicsManagerProbe(manager_).sky.meshSet = true;
    const Pixel cleared = At(400, 300);
    EXPECT_EQ(cleared.r, 0);
    EXPECT_EQ(cleared.g, 0);
    EXPECT_EQ(cleared.b, 0);
    // The clear colour of a rendered frame is black with its own alpha, so alpha tells a cleared
    // pixel from an opaque black one.
    EXPECT_EQ(cleared.a, 0xCC);

    // The colour is packed as alpha, red, green, blue from the highest byte down, so 0xFF336699
    // has to read back as 0x33, 0x66, 0x99. This catches swapped channels.
    device_->Clear(gfx::kClearTarget, 0xFF336699, 1, 0);
    // Read before Present, because the back buffer's contents are not guaranteed after a buffer
    // swap.
    const Pixel p = At(10, 590);
    EXPECT_EQ(p.r, 0x33);
    EXPECT_EQ(p.g, 0x66);
    EXPECT_EQ(p.b, 0x99);
    EXPECT_EQ(device_->Present(), gfx::Result::Ok);
    manager_.ReleasePreloadedResources();
}

TEST_F(GlDeviceTest, TextureTopRowIsTheScreenTopAndCullingFollowsTheScreenWinding) {
    const auto texture = Quadrants();
    PointSampling();
    // Depth testing is off, so only the culling mode decides whether the quad appears.
    device_->SetRenderState(gfx::RenderState::ZEnable, 0);
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullClockwise);
    device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1, 0);
    DrawQuad(texture.get(), 0.5f);
    // Each point lies well inside one 400 x 300 quarter of the screen, away from the borders
    // between the colours.
    const Pixel topLeft = At(100, 100), topRight = At(700, 100), bottomLeft = At(100, 500),
                bottomRight = At(700, 500);
    // Red at the top left and blue at the bottom left prove the vertical direction. OpenGL counts
    // rows from the bottom, so a missing flip would swap the two.
    EXPECT_EQ(std::tuple(topLeft.r, topLeft.g, topLeft.b), std::tuple(255, 0, 0));
    EXPECT_EQ(std::tuple(topRight.r, topRight.g, topRight.b), std::tuple(0, 255, 0));
    EXPECT_EQ(std::tuple(bottomLeft.r, bottomLeft.g, bottomLeft.b), std::tuple(0, 0, 255));
    EXPECT_EQ(std::tuple(bottomRight.r, bottomRight.g, bottomRight.b), std::tuple(255, 255, 255));

    // The quad appears counter-clockwise on screen, so counter-clockwise culling hides it.
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullCounterClockwise);
    device_->Clear(gfx::kClearTarget, 0xFF000000, 1, 0);
    DrawQuad(texture.get(), 0.5f);
    // The texture would be red here; 0 is the clear colour, so nothing was drawn.
    EXPECT_EQ(At(100, 100).r, 0);
}

TEST_F(GlDeviceTest, DepthRunsFromZeroToOneAndTheNearerDrawWins) {
    const auto texture = Quadrants();
    PointSampling();
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device_->SetRenderState(gfx::RenderState::ZEnable, 1);
    // Depth writes have to be on as well: without them the first quad would leave no depth behind,
    // and the second would cover it whatever its distance.
    device_->SetRenderState(gfx::RenderState::ZWriteEnable, 1);

    // Depth below 0 is clipped, as in a [0, 1] depth range.
    device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1, 0);
    // OpenGL's default clip range reaches down to -1 and would keep this quad, so a black pixel
    // shows that the device uses the range from 0 to 1.
    DrawQuad(texture.get(), -0.25f);
    EXPECT_EQ(At(100, 100).r, 0);

    // Near first, then far: the far quad (drawn without texture, white) stays hidden.
    device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1, 0);
    DrawQuad(texture.get(), 0.2f);
    DrawQuad(nullptr, 0.8f);
    // The corner is red in the texture and white in the untextured quad. Green tells them apart: 0
    // means the near quad is visible, 255 would mean the far one won.
    EXPECT_EQ(std::tuple(At(100, 100).r, At(100, 100).g), std::tuple(255, 0));
    // Far first, then near: the near one covers it.
    device_->Clear(gfx::kClearTarget | gfx::kClearZBuffer, 0xFF000000, 1, 0);
    DrawQuad(nullptr, 0.8f);
    DrawQuad(texture.get(), 0.2f);
    EXPECT_EQ(std::tuple(At(100, 100).r, At(100, 100).g), std::tuple(255, 0));
}

TEST_F(GlDeviceTest, TheEffectsQuadPassDrawsWithItsParameters) {
    const auto texture = Quadrants();
    PointSampling();
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device_->SetRenderState(gfx::RenderState::ZEnable, 0);
    device_->Clear(gfx::kClearTarget, 0xFF000000, 1, 0);
    // The colour multiplies the texture. Green has to come out at half strength, 255 * 0.5 =
    // 127.5, which may round either way, so the check allows a difference of 1.
    const float colour[3] = {1, 0.5f, 1};
    ASSERT_NO_FATAL_FAILURE(DrawQuadPass(texture.get(), gfx::Matrix(), colour));
    gfx::Effect& effect = *GraphicsManagerProbe(manager_).effect;
    const Pixel topRight = At(700, 100);
    EXPECT_EQ(topRight.r, 0);
    EXPECT_NEAR(topRight.g, 128, 1);
    const Pixel bottomRight = At(700, 500);
    // White texels keep full red and blue, since those factors are 1.
    EXPECT_EQ(std::tuple(bottomRight.r, bottomRight.b), std::tuple(255, 255));
    gfx::Matrix read;
    // The value is still there after the effect has ended, because parameters belong to the effect
    // and not to a pass.
    ASSERT_EQ(effect.GetMatrix("matWorldViewProjection", read), gfx::Result::Ok);
    EXPECT_EQ(read, gfx::MatrixScaling(2, 2, 1));
}

TEST_F(GlDeviceTest, TheQuadPassShowsThePartOfTheTextureItsTextureMatrixSelects) {
    const auto texture = Quadrants();
    PointSampling();
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    device_->SetRenderState(gfx::RenderState::ZEnable, 0);
    // A rectangle in texture coordinates, with v growing downwards, and the colour it should fill
    // the screen with.
    struct Case {
        float uMin, vMin, uMax, vMax;
        uint8_t r, g, b;  // the one quadrant the rectangle holds
    };
    const Case cases[] = {
        {0.5f, 0, 1, 0.5f, 0, 255, 0},      // top right: green
        {0, 0.5f, 0.5f, 1, 0, 0, 255},      // bottom left: blue
        {0.5f, 0.5f, 1, 1, 255, 255, 255},  // bottom right: white
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uMin) + " " + std::to_string(c.vMin));
        // Rows (uMax - uMin, 0, 0, uMin), (0, vMax - vMin, 0, vMin), (0, 0, 1, 0), (0, 0, 0, 1).
        gfx::Matrix rect;
        // Maps u to u * (uMax - uMin) + uMin, and v likewise. In the first case the screen point
        // (100, 100) has u of about 0.125 and v of about 0.167, which become 0.56 and 0.08: inside
        // the green quarter. The remaining entries keep the identity's values.
        rect.m[0][0] = c.uMax - c.uMin;
        rect.m[0][3] = c.uMin;
        rect.m[1][1] = c.vMax - c.vMin;
        rect.m[1][3] = c.vMin;
        device_->Clear(gfx::kClearTarget, 0xFF000000, 1, 0);
        const float white[3] = {1, 1, 1};
        ASSERT_NO_FATAL_FAILURE(DrawQuadPass(texture.get(), rect, white));
        // Two opposite corners have to show the same colour. With the matrix ignored they would be
        // red and white; with its offsets ignored the red quarter would show.
        for (const auto& [x, y] : {std::pair{100u, 100u}, std::pair{700u, 500u}}) {
            const Pixel p = At(x, y);
            EXPECT_EQ(std::tuple(p.r, p.g, p.b), std::tuple(c.r, c.g, c.b)) << x << "," << y;
        }
    }
}

TEST_F(GlDeviceTest, ShaderErrorsFailTheEffectWithTheCompilersTextAndTheFilesLine) {
    gfx::EffectFile file;
    std::string error;
    // Parsing succeeds because the parser does not compile the shader source; the undefined name
    // is only found when the device creates the effect.
    ASSERT_TRUE(
        gfx::ParseEffectFile("tamo-effect 1\n[technique T]\n[pass 0 vertex]\n"
                             "void main() { gl_Position = vec4(0.0); }\n"
                             "[pass 0 fragment]\nout vec4 c;\nvoid main() {\n"
                             "  c = undefinedThing;\n}\n",
                             file, error));
    std::unique_ptr<gfx::Effect> effect;
    std::string errors;
    EXPECT_EQ(device_->CreateEffect(file, effect, errors), gfx::Result::Fail);
    // On failure no effect is handed out, and the reason comes back in errors.
    EXPECT_EQ(effect, nullptr);
    EXPECT_NE(errors.find("technique T, pass 0"), std::string::npos) << errors;
    EXPECT_NE(errors.find("undefinedThing"), std::string::npos) << errors;
    EXPECT_NE(errors.find(":8("), std::string::npos) << errors;
}

TEST_F(GlDeviceTest, CompressedAndCubeTexturesUpload) {
    gfx::TextureData dxt;
    dxt.format = gfx::PixelFormat::DXT1;
    dxt.faces.resize(1);
    // All three levels take 8 bytes, since DXT1 stores whole 4 x 4 blocks and the 2 x 2 and 1 x 1
    // levels still fill one each.
    dxt.faces[0].push_back(gfx::MipLevel{4, 4, std::vector<uint8_t>(8, 0x55)});
    dxt.faces[0].push_back(gfx::MipLevel{2, 2, std::vector<uint8_t>(8, 0x55)});
    dxt.faces[0].push_back(gfx::MipLevel{1, 1, std::vector<uint8_t>(8, 0x55)});
    std::unique_ptr<gfx::Texture> texture;
    EXPECT_EQ(device_->CreateTexture(dxt, texture), gfx::Result::Ok);
    EXPECT_EQ(texture->Levels(), 3u);
    // One byte short in a middle level is enough: the data has to be refused as invalid before it
    // is uploaded.
    dxt.faces[0][1].bytes.pop_back();
    EXPECT_EQ(device_->CreateTexture(dxt, texture), gfx::Result::InvalidData);

    gfx::TextureData cube;
    cube.format = gfx::PixelFormat::X8R8G8B8;
    cube.isCube = true;
    // Six faces of one pixel; X8R8G8B8 takes four bytes a pixel even though the fourth channel is
    // unused.
    cube.faces.assign(6, {gfx::MipLevel{1, 1, {1, 2, 3, 4}}});
    EXPECT_EQ(device_->CreateTexture(cube, texture), gfx::Result::Ok);
    EXPECT_TRUE(texture->IsCube());
}

TEST_F(GlDeviceTest, TextIsDrawnWhiteInsideItsRectangleOnly) {
    const TextHandle text = manager_.AddText(L"score");
    text->second.text = L"Tamo 1234567890";
    text->second.font = manager_.FindFont(L"ScoreFont2");
    text->second.visible = true;
    // Position and size are fractions of the screen: x is 0.25 * 800 = 200, and the line height is
    // a fraction of the width, 0.05 * 800 = 40.
    text->second.x = 0.25f;
    text->second.y = 0.5f;
    text->second.lineHeight = 0.05f;
    text->second.lineWidth = 1.0f;
    text->second.align = 0x11;
    manager_.Render();
    std::vector<uint8_t> rgba;
    uint32_t w = 0, h = 0;
    ASSERT_EQ(device_->ReadBackBuffer(rgba, w, h), gfx::Result::Ok);
    // Rectangle: left 200, top 300, 600 wide, 40 high.
    int inside = 0, outside = 0;
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // Text is white on a dark background, so the red channel is enough. The threshold
            // leaves out the faint edge pixels of smoothed glyphs.
            const bool lit = rgba[(size_t{y} * w + x) * 4] > 128;
            const bool in = x >= 200 && x < 800 && y >= 300 && y < 340;
            if (lit) {
                ++(in ? inside : outside);
            }
        }
    }
    // Requires a fair number of lit pixels, so stray dots do not pass for text, while a single lit
    // pixel outside the rectangle already fails the test.
    EXPECT_GT(inside, 50);
    EXPECT_EQ(outside, 0);
}

TEST_F(GlDeviceTest, ManyTextsOfOneSizeInAFrameEachDrawTheirOwnGlyphs) {
    // Twelve texts of the same length (uploads of one size, some 340 KB in all) in bands 50
    // pixels apart: every band shows its own text, clipped to its rectangle, and the gaps stay
    // dark. The rows alternate between two strings in two places, so a text drawn from
    // another's vertices would show in the wrong place.
    constexpr int kTexts = 12;
    // Twelve bands of 50 pixels fill the 600 rows exactly. The text takes the first 24 rows of its
    // band and the rest is the gap.
    constexpr int kBand = 50;
    constexpr int kLineHeight = 24;
    for (int i = 0; i < kTexts; ++i) {
        const TextHandle text = manager_.AddText(L"line" + std::to_wstring(i));
        // 300 glyphs: the first ones show, the rest run off the screen and are clipped.
        text->second.text = (i % 2 == 0 ? std::wstring(300, L'M') : std::wstring(300, L'.'));
        text->second.font = manager_.FindFont(L"ScoreFont2");
        text->second.visible = true;
        text->second.x = (i % 2 == 0) ? 0.0f : 0.5f;
        // y is measured from the bottom of the screen as a fraction of its height: text 1 gets 550
        // / 600, which puts its top at row 50.
        text->second.y = static_cast<float>(600 - i * kBand) / 600.0f;
        // Divided by the width of 800, not the height, as in the rectangle of the test before.
        text->second.lineHeight = static_cast<float>(kLineHeight) / 800.0f;
        text->second.lineWidth = 0.5f;
        text->second.align = 0x11;
    }
    // The second frame repeats the checks on a device that already holds the first frame's
    // uploads.
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        manager_.Render();
        std::vector<uint8_t> rgba;
        uint32_t w = 0, h = 0;
        ASSERT_EQ(device_->ReadBackBuffer(rgba, w, h), gfx::Result::Ok);
        // Counts bright pixels in a rectangle whose right and bottom edges are not included, using
        // one read of the back buffer for all the bands.
        auto lit = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
            int n = 0;
            for (uint32_t y = y0; y < y1; ++y) {
                for (uint32_t x = x0; x < x1; ++x) {
                    n += rgba[(size_t{y} * w + x) * 4] > 128 ? 1 : 0;
                }
            }
            return n;
        };
        for (int i = 0; i < kTexts; ++i) {
            SCOPED_TRACE(i);
            const auto top = static_cast<uint32_t>(i * kBand);
            // Its rectangle: the left half for the rows of Ms, the right half for the dots.
            const uint32_t left = i % 2 == 0 ? 0 : 400;
            const int own = lit(left, top, left + 400, top + kLineHeight);
            // 400 - left picks the opposite half: the right one when left is 0, the left one when
            // it is 400. Light there would mean a text was drawn with the other row's vertices.
            const int other = lit(400 - left, top, 800 - left, top + kLineHeight);
            EXPECT_GT(own, 200);
            EXPECT_EQ(other, 0);
            // Starts one row below the rectangle and covers the full width down to the next band.
            EXPECT_EQ(lit(0, top + kLineHeight + 1, 800, top + kBand), 0);
            // Even rows run from 0 to 10, so the row of dots below that is compared with is always
            // on the screen.
            if (i % 2 == 0) {
                // Solid letters light far more of their half than a row of dots does.
                EXPECT_GT(own, 4 * lit(400, top + kBand, 800, top + kBand + kLineHeight));
            }
        }
    }
}

TEST_F(GlDeviceTest, ALostDeviceIsResetOnALaterFrameWithItsResourcesBack) {
    manager_.PreloadSharedResources();
    // Recovery takes two frames. The first Render notices the loss and lets go of the textures;
    // the second resets the device and loads them again.
    device_->SimulateLoss();
    // The simulated loss goes straight to the state in which a reset is possible.
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::Result::DeviceNotReset);
    manager_.Render();
    EXPECT_TRUE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.cubeMap->texture, nullptr);
    manager_.Render();
    EXPECT_FALSE(GraphicsManagerProbe(manager_).deviceLost);
    EXPECT_NE(GraphicsManagerProbe(manager_).sky.cubeMap->texture, nullptr);
    EXPECT_NE(manager_.FindFont(L"ScoreFont")->font, nullptr);
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::Result::Ok);
    const ObjectHandle o = manager_.AddObject(L"clone");
    (void)o;
    device_->SetRenderState(gfx::RenderState::CullMode, gfx::kCullNone);
    // Draws the mesh for real, which shows that the device can use it again after the reset.
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.mesh->mesh->DrawSubset(0), gfx::Result::Ok);
    // The sky mesh has no subset 5, and asking for one is refused instead of ignored.
    EXPECT_EQ(GraphicsManagerProbe(manager_).sky.mesh->mesh->DrawSubset(5),
              gfx::Result::InvalidCall);
}

TEST_F(GlDeviceTest, AFailedResetLeavesTheDeviceWaitingForAnotherReset) {
    gfx::PresentParameters bad = device_->Parameters();
    // A back buffer of width 0 cannot be made, so the reset has to fail. The parameters are a
    // copy; the device's own stay as they were.
    bad.backBufferWidth = 0;
    EXPECT_NE(device_->Reset(bad), gfx::Result::Ok);
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::Result::DeviceNotReset);
    // Until a reset succeeds the device reports the loss to anyone who tries to present.
    EXPECT_EQ(device_->Present(), gfx::Result::DeviceLost);
    // The old back buffer is kept, and a good reset makes the device ready.
    EXPECT_EQ(device_->Parameters().backBufferWidth, 800u);
    gfx::PresentParameters good = device_->Parameters();
    EXPECT_EQ(device_->Reset(good), gfx::Result::Ok);
    EXPECT_EQ(device_->TestCooperativeLevel(), gfx::Result::Ok);
    // Clears and reads a pixel to show that the device draws again and does not merely report that
    // it is ready.
    device_->Clear(gfx::kClearTarget, 0xFF102030, 1, 0);
    EXPECT_EQ(At(400, 300).b, 0x30);
}

TEST_F(GlDeviceTest, DrawsNeverReadPastTheVertexBuffer) {
    device_->SetFVF(gfx::kFvfXyz | gfx::kFvfTex1);
    device_->SetStreamSource(0, GraphicsManagerProbe(manager_).quadVertexBuffer.get(), 0, 20);
    // A fan of n triangles needs n + 2 vertices. Three triangles would need five, and the quad has
    // four.
    EXPECT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleFan, 0, 3),
              gfx::Result::InvalidCall);
    // Two triangles need four vertices, but starting at vertex 1 the last of them would be vertex
    // 4, one past the end.
    EXPECT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleFan, 1, 2),
              gfx::Result::InvalidCall);
    // Here the range would fit, as four vertices 12 bytes apart end before byte 80. The draw is
    // refused because the stride is smaller than the 20 bytes of the vertex format.
    device_->SetStreamSource(0, GraphicsManagerProbe(manager_).quadVertexBuffer.get(), 0, 12);
    EXPECT_EQ(device_->DrawPrimitive(gfx::PrimitiveType::TriangleFan, 0, 2),
              gfx::Result::InvalidCall);
    // Writing 12 bytes from offset 70 would end at 82, past the 80 bytes of four vertices; the
    // write is refused as a whole.
    EXPECT_EQ(GraphicsManagerProbe(manager_).quadVertexBuffer->Write(70, "0123456789ab", 12),
              gfx::Result::InvalidCall);
}

}  // namespace
