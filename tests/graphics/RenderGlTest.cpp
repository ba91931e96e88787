// The renderer on the OpenGL device with the shipped effect, in a real window on a virtual
// display with Mesa's software GL: the six passes build, and known scenes come out with the
// colours they should have in the regions where they should be.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "graphics/GraphicsManager.h"
#include "graphics/Renderer.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/gfx/Device.h"
#include "platform/gfx/Letterbox.h"
#include "platform/gfx/PngWriter.h"
#include "platform/gfx/gl_device.h"
#include "platform/window/Window.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace gfx = platform::gfx;

namespace {

struct Mean {
    double r = 0, g = 0, b = 0;
    double Brightness() const { return (r + g + b) / 3; }
};

class RenderGlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* data = std::getenv("TAMO_DATA_DIR");
        ASSERT_NE(data, nullptr);
        platform::Framework().Reset();
        platform::Framework().SetSearchRoot(data);
        window_ = platform::CreateSdlWindow();
        platform::WindowDesc desc;
        desc.title = L"Tamo Framework";
        desc.className = L"TamoFRAMEWORK";
        ASSERT_TRUE(window_->Create(desc)) << "no window: " << SDL_GetError();
        manager_.UseBackend(gfx::Backend::OpenGL);
        manager_.SetUncapped(true);
        ASSERT_EQ(manager_.InitializeDevice(true, window_.get()), 0);
        manager_.PreloadSharedResources();
        camera_.eye = CameraPoint{0, 0, 40};
        camera_.target = CameraPoint{0, 0, 0};
        camera_.fieldOfView = 1.0f;
        camera_.nearPlane = 2;
        camera_.farPlane = 200;
        manager_.SetActiveCamera(&camera_);
    }
    void TearDown() override {
        manager_.destroy();
        window_.reset();
        platform::Framework().Reset();
    }

    // Renders a frame and keeps its pixels; TAMO_RENDER_SHOTS names a folder to save it in.
    void RenderAndRead(const char* name) {
        manager_.Render();
        ASSERT_EQ(GraphicsManagerProbe(manager_).device->ReadBackBuffer(pixels_, width_, height_),
                  gfx::Result::Ok);
        ASSERT_EQ(width_, 800u);
        ASSERT_EQ(height_, 600u);
        if (const char* dir = std::getenv("TAMO_RENDER_SHOTS")) {
            gfx::WritePngRgb(std::string(dir) + "/" + name + ".png", pixels_, width_, height_);
        }
    }
    // The mean colour of a rectangle of the back buffer, in 0..255 (y down from the top).
    Mean MeanOf(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        Mean m;
        double n = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const size_t i = (size_t{y} * width_ + x) * 4;
                m.r += pixels_[i];
                m.g += pixels_[i + 1];
                m.b += pixels_[i + 2];
                ++n;
            }
        }
        m.r /= n;
        m.g /= n;
        m.b /= n;
        return m;
    }

    GFXObject& AddPlanetoid() {
        GFXObject& o = manager_.AddObject(L"clone")->second;
        o.mesh = manager_.LoadMesh(L"planet", L"Assets\\planet_crater1.x");
        o.texture = manager_.LoadTexture(L"crater", L"Assets\\tex_crater1.dds");
        o.scaleXYZ = Vector3D(10, 10, 10);
        o.colour = {0, 0.4765625f, 0};
        return o;
    }

    std::unique_ptr<platform::Window> window_;
    GraphicsManager manager_;
    Camera camera_;
    std::vector<uint8_t> pixels_;
    uint32_t width_ = 0, height_ = 0;
};

TEST_F(RenderGlTest, TheShippedEffectBuildsAllSixPasses) {
    ASSERT_NE(GraphicsManagerProbe(manager_).effect, nullptr);
    EXPECT_EQ(GraphicsManagerProbe(manager_).effect->CurrentTechnique(), "Plastic_Toon");
    uint32_t passes = 0;
    ASSERT_EQ(GraphicsManagerProbe(manager_).effect->Begin(passes, 0), gfx::Result::Ok);
    EXPECT_EQ(passes, 6u);
    for (uint32_t pass = 0; pass < passes; ++pass) {
        EXPECT_EQ(GraphicsManagerProbe(manager_).effect->BeginPass(pass), gfx::Result::Ok) << pass;
        EXPECT_EQ(GraphicsManagerProbe(manager_).effect->EndPass(), gfx::Result::Ok);
    }
    EXPECT_EQ(GraphicsManagerProbe(manager_).effect->End(), gfx::Result::Ok);
}

TEST(SoftwareRendererTest, MesaSoftwareRasterisersAreRecognised) {
    EXPECT_TRUE(gfx::IsSoftwareRenderer("llvmpipe (LLVM 15.0.6, 256 bits)"));
    EXPECT_TRUE(gfx::IsSoftwareRenderer("softpipe"));
    EXPECT_FALSE(gfx::IsSoftwareRenderer("Mesa Intel(R) UHD Graphics 620 (KBL GT2)"));
    EXPECT_FALSE(gfx::IsSoftwareRenderer("AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6)"));
}

TEST(LetterboxTest, ThePictureIsTheLargestCentredFourByThreeRectangle) {
    struct Case {
        int width, height;
        gfx::Rect picture;
    };
    const Case cases[] = {
        {800, 600, {0, 0, 800, 600}},        // the window itself: no bars
        {1920, 1080, {240, 0, 1680, 1080}},  // wide display: bars left and right
        {1280, 1024, {0, 32, 1280, 992}},    // 5:4: bars above and below
        {1024, 768, {0, 0, 1024, 768}},      // 4:3 full screen fills it
        {1366, 768, {171, 0, 1195, 768}},    // odd margin: the picture keeps its width
        {600, 800, {0, 175, 600, 625}},      // portrait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        EXPECT_EQ(gfx::LetterboxRect(c.width, c.height), c.picture);
    }
}

TEST_F(RenderGlTest, TheSkyIsADarkStarfieldAllAround) {
    // The sky travels with the eye: far from the origin (beyond the far plane from it) it is
    // still all around.
    for (const float x : {0.0f, 500.0f}) {
        SCOPED_TRACE(x);
        camera_.eye.x = x;
        camera_.target.x = x;
        RenderAndRead("sky");
        // Deep space: dark on the whole, yet not the black of the clear colour, with stars.
        const Mean all = MeanOf(0, 0, 800, 600);
        EXPECT_GT(all.Brightness(), 3.0);
        EXPECT_LT(all.Brightness(), 80.0);
        int bright = 0;
        for (size_t i = 0; i < pixels_.size(); i += 4) {
            bright += pixels_[i] > 150 && pixels_[i + 1] > 150 && pixels_[i + 2] > 150 ? 1 : 0;
        }
        EXPECT_GT(bright, 50) << "no stars";
    }
}

TEST_F(RenderGlTest, APlanetoidInFrontIsLitGreenWithAnInkedEdgeAgainstTheSky) {
    AddPlanetoid();
    RenderAndRead("planetoid");
    // The ball of radius about 10 at distance 40 with a 1-radian lens fills the middle
    // (about 240 pixels across on a 600-pixel height).
    const Mean centre = MeanOf(360, 260, 440, 340);
    EXPECT_GT(centre.g, centre.r + 10);
    EXPECT_GT(centre.g, centre.b + 10);
    EXPECT_GT(centre.Brightness(), 40.0);
    const Mean corner = MeanOf(0, 0, 120, 90);
    EXPECT_LT(corner.Brightness(), centre.Brightness() / 2);
    // Lit from above (the sky's light at (0, 500, 500)): the upper half is brighter.
    const Mean upper = MeanOf(340, 200, 460, 260);
    const Mean lower = MeanOf(340, 340, 460, 400);
    EXPECT_GT(upper.Brightness(), lower.Brightness());
}

TEST_F(RenderGlTest, TheSkyDrawnAfterTheObjectsStaysBehindEvenTheFarthest) {
    // The sky comes after the opaque objects on the far plane: a planetoid near the far plane
    // (200), well beyond the sky cube's faces 50 units out, still shows in front of it.
    GFXObject& planetoid = AddPlanetoid();
    planetoid.position = Vector3D(0, 0, -140);
    RenderAndRead("far-planetoid");
    // 180 units from the eye: about 53 pixels across, green in the middle.
    const Mean centre = MeanOf(392, 292, 408, 308);
    EXPECT_GT(centre.g, centre.r + 10);
    EXPECT_GT(centre.g, centre.b + 10);
    EXPECT_GT(centre.Brightness(), 30.0);
}

TEST_F(RenderGlTest, ThePlanetoidsHighlightIsASmallSpotWhereTheLightMirrorsToTheEye) {
    AddPlanetoid();
    RenderAndRead("highlight");
    // The highlight adds white to the green ball, so only it has much red and blue. The light
    // at (0, 500, 500) and the eye at (0, 0, 40) meet in the mirror direction (0, 0.33, 0.95):
    // the point (0, 3.3, 9.5) of the ball, which the lens puts at pixel (400, 241).
    double sumX = 0;
    double sumY = 0;
    int count = 0;
    for (uint32_t y = 180; y < 320; ++y) {
        for (uint32_t x = 330; x < 470; ++x) {
            const size_t i = (size_t{y} * width_ + x) * 4;
            if (pixels_[i] > 90 && pixels_[i + 2] > 90) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    // A stepped spot of a few degrees of the ball: some 240 pixels, not a broad sheen.
    EXPECT_GT(count, 100);
    EXPECT_LT(count, 600);
    if (count > 0) {
        EXPECT_NEAR(sumX / count, 400, 6);
        EXPECT_NEAR(sumY / count, 241, 6);
    }
}

TEST_F(RenderGlTest, ABumpMapFromTheColourTextureLooksTheSameInEitherToonPass) {
    // Pass 5 reads the colour texture once for colour and height; pass 0 reads the same
    // texture given as the object's own bump map a second time. Every pixel must agree, on a
    // lit face, the highlight and the inked edge, at two sizes (two mip levels of the taps).
    for (const float scale : {10.0f, 3.0f}) {
        SCOPED_TRACE(scale);
        manager_.EmptyObjects();
        GFXObject& planetoid = AddPlanetoid();
        planetoid.scaleXYZ = Vector3D(scale, scale, scale);
        planetoid.rotation = Vector4D(0.3f, 1, 0.2f, 0.7f);
        ASSERT_TRUE(planetoid.bumpFromTexture);
        RenderAndRead("bump-from-texture");
        const std::vector<uint8_t> once = pixels_;
        planetoid.SetBump(planetoid.texture);
        RenderAndRead("bump-of-its-own");
        size_t differing = 0;
        for (size_t i = 0; i < pixels_.size(); ++i) {
            differing += pixels_[i] != once[i] ? 1 : 0;
        }
        EXPECT_EQ(differing, 0u);
        // The picture holds the planetoid, not only the sky.
        EXPECT_GT(MeanOf(390, 290, 410, 310).g, 40.0);
    }
}

TEST_F(RenderGlTest, AnOutlineDrawsTheInflatedHullsBackFacesAsADarkRing) {
    // A bright planetoid far behind, a small ball in front of it.
    GFXObject& back = AddPlanetoid();
    back.mesh = manager_.LoadMesh(L"ice", L"Assets\\planet_crater2.x");
    back.texture = manager_.LoadTexture(L"ice", L"Assets\\tex_crater2.dds");
    back.position = Vector3D(0, 0, -60);
    back.scaleXYZ = Vector3D(40, 40, 40);
    GFXObject& ball = manager_.AddObject(L"clone")->second;
    ball.mesh = manager_.LoadMesh(L"Ball", L"Assets\\ball.x");
    ball.texture = manager_.FindTexture(L"Object");
    ball.scale = 3;
    // The ball's edge lies about 41 pixels from the centre; the ring is just outside it.
    auto ring = [this] {
        double sum = 0;
        int n = 0;
        for (int y = -60; y <= 60; ++y) {
            for (int x = -60; x <= 60; ++x) {
                const double r = std::hypot(x, y);
                if (r >= 45 && r <= 49) {
                    const size_t i = (size_t(300 + y) * width_ + size_t(400 + x)) * 4;
                    sum += (pixels_[i] + pixels_[i + 1] + pixels_[i + 2]) / 3.0;
                    ++n;
                }
            }
        }
        return sum / n;
    };
    RenderAndRead("no-outline");
    const double plain = ring();
    ball.outline = 0.6f;
    RenderAndRead("outline");
    const double outlined = ring();
    EXPECT_GT(plain, 60.0);
    EXPECT_LT(outlined, plain / 3);
    // Only the hull's far side is drawn: the ball itself still shows inside the ring.
    EXPECT_GT(MeanOf(390, 290, 410, 310).Brightness(), 60.0);
}

TEST_F(RenderGlTest, AHalfTransparentPlanetoidShowsTheSkyThrough) {
    AddPlanetoid();
    RenderAndRead("opaque");
    const Mean opaque = MeanOf(360, 260, 440, 340);
    GraphicsManagerProbe(manager_).objects.front().second.alpha = 0.5f;
    RenderAndRead("translucent");
    const Mean half = MeanOf(360, 260, 440, 340);
    EXPECT_LT(half.Brightness(), opaque.Brightness() * 0.8);
    EXPECT_GT(half.Brightness(), opaque.Brightness() * 0.3);
}

TEST_F(RenderGlTest, SpritesAndBillboardsBlendTheirTexturesOverTheScene) {
    // A screen sprite in the lower left quarter, white particle texture tinted red; a billboard
    // particle tinted blue in the middle of the view.
    ScreenSprite& sprite = manager_.AddSprite(L"hud")->second;
    sprite.texture = manager_.FindTexture(L"PointParticle");
    sprite.position = {0.25f, 0.25f};
    sprite.width = 0.5f;
    sprite.height = 0.5f;
    sprite.colour = {1, 0, 0};
    sprite.visible = true;
    Billboard& particle = manager_.AddBillboard(L"particle")->second;
    particle.texture = manager_.FindTexture(L"PointParticle");
    particle.width = particle.height = 6;
    particle.colour = {0, 0.3f, 1};
    particle.visible = true;
    RenderAndRead("quads");
    // The sprite spans x 0..0.5 of 1.333 wide, y 0..0.5 from the bottom: pixels 0..300 by
    // 300..600; its centre is solid red.
    const Mean spriteCentre = MeanOf(140, 440, 160, 460);
    EXPECT_GT(spriteCentre.r, 200);
    EXPECT_LT(spriteCentre.g, 60);
    // Blended: its soft corner lets the sky through.
    const Mean spriteCorner = MeanOf(0, 590, 10, 600);
    EXPECT_LT(spriteCorner.r, 100);
    const Mean billboardCentre = MeanOf(396, 296, 404, 304);
    EXPECT_GT(billboardCentre.b, 180);
    EXPECT_GT(billboardCentre.b, billboardCentre.r + 100);
}

TEST_F(RenderGlTest, TheHudPictureDrawnInSlicesGivesThePixelsOfTheWholeQuad) {
    AddPlanetoid();
    ScreenSprite& hud = manager_.AddSprite(L"HUD")->second;
    const TextureHandle picture = manager_.LoadTexture(L"HUDPicture", L"Assets/HUDEmbossed.dds");
    hud.texture = picture;
    hud.width = manager_.AspectRatio();
    hud.anchor = kAnchorLeft | kAnchorBottom;
    hud.colour = {0.1f, 0.7f, 0.8f};
    hud.visible = true;
    ASSERT_FALSE(picture->shownAreas.empty());
    // The light circles a step each frame: both frames start from the same angle.
    GraphicsManagerProbe(manager_).lightAngle = 0;
    RenderAndRead("hud-sliced");
    const std::vector<uint8_t> sliced = pixels_;
    const uint32_t slicedTriangles = renderStats.lastTriangles;
    picture->shownAreas.clear();
    picture->slices.clear();
    GraphicsManagerProbe(manager_).lightAngle = 0;
    RenderAndRead("hud-whole");
    // The slices are more triangles than the quad's two, and cover exactly what it shows.
    EXPECT_GT(slicedTriangles, renderStats.lastTriangles + 4);
    ASSERT_EQ(sliced.size(), pixels_.size());
    size_t differing = 0;
    for (size_t i = 0; i < sliced.size(); ++i) {
        differing += sliced[i] != pixels_[i] ? 1 : 0;
    }
    EXPECT_EQ(differing, 0u);
    // The frame is there: its teal runs down the left edge.
    const Mean edge = MeanOf(0, 150, 6, 450);
    EXPECT_GT(edge.g, edge.r + 40);
}

}  // namespace
