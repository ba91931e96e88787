// The shown areas of a mostly clear picture and the slices a sprite draws of them: every texel
// that filtering can read lies inside them, the clear middle stays out, and the slices keep the
// quad's own mapping of position to texture coordinate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "graphics/SpriteSlices.h"

namespace gfx = platform::gfx;

namespace {

// An A8R8G8B8 picture of the given alpha, with every mip level down to 1 x 1 (each texel of a
// level the mean of the four beneath it, rounded up so nothing shown vanishes).
gfx::TextureData Picture(unsigned width, unsigned height,
                         const std::function<uint8_t(unsigned, unsigned)>& alpha) {
    gfx::TextureData data;
    data.format = gfx::PixelFormat::A8R8G8B8;
    data.faces.resize(1);
    gfx::MipLevel top{width, height, std::vector<uint8_t>(size_t{width} * height * 4, 0x80)};
    for (unsigned y = 0; y < height; ++y) {
        for (unsigned x = 0; x < width; ++x) {
            top.bytes[(size_t{y} * width + x) * 4 + 3] = alpha(x, y);
        }
    }
    data.faces[0].push_back(top);
    while (data.faces[0].back().width > 1 || data.faces[0].back().height > 1) {
        const gfx::MipLevel& above = data.faces[0].back();
        gfx::MipLevel next{std::max(1u, above.width / 2), std::max(1u, above.height / 2), {}};
        next.bytes.assign(size_t{next.width} * next.height * 4, 0x80);
        for (unsigned y = 0; y < next.height; ++y) {
            for (unsigned x = 0; x < next.width; ++x) {
                unsigned sum = 0;
                for (unsigned dy = 0; dy < 2; ++dy) {
                    for (unsigned dx = 0; dx < 2; ++dx) {
                        const unsigned ax = std::min(above.width - 1, 2 * x + dx);
                        const unsigned ay = std::min(above.height - 1, 2 * y + dy);
                        sum += above.bytes[(size_t{ay} * above.width + ax) * 4 + 3];
                    }
                }
                next.bytes[(size_t{y} * next.width + x) * 4 + 3] =
                    static_cast<uint8_t>((sum + 3) / 4);
            }
        }
        data.faces[0].push_back(std::move(next));
    }
    return data;
}

bool Inside(const std::vector<TextureArea>& areas, double u, double v) {
    // Texture coordinates wrap, as the sampler repeats the picture.
    u -= std::floor(u);
    v -= std::floor(v);
    for (const TextureArea& a : areas) {
        if (u >= a[0] && u <= a[2] && v >= a[1] && v <= a[3]) {
            return true;
        }
    }
    return false;
}

// Every texel of levels 0 to last with a non-zero alpha, and every place a bilinear tap at
// that level reads it from, lies inside the areas.
void ExpectEveryReadTexelInside(const gfx::TextureData& data, size_t last,
                                const std::vector<TextureArea>& areas) {
    for (size_t l = 0; l <= last; ++l) {
        const gfx::MipLevel& level = data.faces[0][l];
        const double w = level.width;
        const double h = level.height;
        for (unsigned y = 0; y < level.height; ++y) {
            for (unsigned x = 0; x < level.width; ++x) {
                if (level.bytes[(size_t{y} * level.width + x) * 4 + 3] == 0) {
                    continue;
                }
                for (const double du : {-0.5, 0.5, 1.49}) {
                    for (const double dv : {-0.5, 0.5, 1.49}) {
                        ASSERT_TRUE(Inside(areas, (x + du) / w, (y + dv) / h))
                            << "level " << l << " texel " << x << ", " << y;
                    }
                }
            }
        }
    }
}

// A 512 x 384 frame: a border 10 texels wide, a 20-texel spot in the middle of the top edge's
// inside, clear elsewhere.
uint8_t Frame(unsigned x, unsigned y) {
    const bool border = x < 10 || y < 10 || x >= 502 || y >= 374;
    const bool spot = x >= 246 && x < 266 && y >= 40 && y < 60;
    return border || spot ? 200 : 0;
}

TEST(SpriteSlices, TheFramesAreasHoldEveryTexelFilteringReadsAndLeaveTheMiddleOut) {
    const gfx::TextureData data = Picture(512, 384, Frame);
    const auto shown = ShownAreas(data);
    // Each coarser level reaches farther, until the areas would cover most of the picture.
    ASSERT_GE(shown.size(), 3u);
    EXPECT_LT(shown.size(), data.faces[0].size());
    for (size_t level = 0; level < shown.size(); ++level) {
        SCOPED_TRACE(level);
        ExpectEveryReadTexelInside(data, level, shown[level]);
        // The middle of the picture, away from the spot, is never drawn.
        EXPECT_FALSE(Inside(shown[level], 0.5, 0.6));
    }
    // Level 0 alone: the border's cells, the spot's, and nothing between them.
    EXPECT_FALSE(Inside(shown[0], 0.5, 0.3));
    EXPECT_TRUE(Inside(shown[0], 0.5, 0.12));
    EXPECT_FALSE(Inside(shown[0], 0.3, 0.12));
    double area = 0;
    for (const TextureArea& a : shown[0]) {
        area += (a[2] - a[0]) * (a[3] - a[1]);
    }
    EXPECT_LT(area, 0.3);
}

TEST(SpriteSlices, ScatteredPairsOfTexelsAreEachInsideTheAreas) {
    // Pairs of side-by-side texels at places of a fixed draw: many of them straddle the edge
    // between two cells, where the columns of the pair reach different cells.
    std::mt19937 draw(7);
    std::vector<uint8_t> alpha(size_t{512} * 512, 0);
    for (int k = 0; k < 60; ++k) {
        const unsigned x = draw() % 511;
        const unsigned y = draw() % 512;
        alpha[size_t{y} * 512 + x] = 255;
        alpha[size_t{y} * 512 + x + 1] = 255;
    }
    const gfx::TextureData data =
        Picture(512, 512, [&](unsigned x, unsigned y) { return alpha[size_t{y} * 512 + x]; });
    const auto shown = ShownAreas(data);
    ASSERT_FALSE(shown.empty());
    for (size_t level = 0; level < shown.size(); ++level) {
        SCOPED_TRACE(level);
        ExpectEveryReadTexelInside(data, level, shown[level]);
    }
}

TEST(SpriteSlices, TexelsOnOneEdgeAreReadAcrossTheOpposite) {
    // Only the leftmost column shows; a repeating sampler reads it at the right edge too.
    const gfx::TextureData data = Picture(
        256, 256, [](unsigned x, unsigned) { return static_cast<uint8_t>(x == 0 ? 255 : 0); });
    const auto shown = ShownAreas(data);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(Inside(shown[0], 0.999, 0.5));
    EXPECT_TRUE(Inside(shown[0], 0.001, 0.5));
    EXPECT_FALSE(Inside(shown[0], 0.5, 0.5));
}

TEST(SpriteSlices, PicturesThatWouldNotPayHaveNoAreas) {
    struct Case {
        const char* what;
        gfx::TextureData data;
    };
    gfx::TextureData opaqueFormat = Picture(256, 256, Frame);
    opaqueFormat.format = gfx::PixelFormat::X8R8G8B8;
    gfx::TextureData cube = Picture(256, 256, Frame);
    cube.isCube = true;
    const Case cases[] = {
        {"mostly shown",
         Picture(256, 256,
                 [](unsigned x, unsigned) { return static_cast<uint8_t>(x < 200 ? 255 : 0); })},
        {"too small", Picture(128, 512, Frame)},
        {"no alpha", opaqueFormat},
        {"cube map", cube},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(ShownAreas(c.data).empty()) << c.what;
    }
}

TEST(SpriteSlices, TheCoarsestLevelReadGrowsWithTheTexelsAPixelSpans) {
    const struct {
        float texelsPerPixel;
        int level;
    } cases[] = {{0.5f, 1}, {1.0f, 1}, {1.28f, 1}, {1.5f, 2}, {2.0f, 2}, {4.0f, 3}, {1e30f, 64}};
    for (const auto& c : cases) {
        EXPECT_EQ(CoarsestLevelRead(c.texelsPerPixel), c.level) << c.texelsPerPixel;
    }
}

TEST(SpriteSlices, SlicesKeepTheQuadsMappingAndClipToTheTextureRectangle) {
    const std::vector<TextureArea> shown = {{0, 0, 0.25f, 1}, {0.75f, 0.5f, 1, 1}};
    // The whole texture: texture coordinates are the areas', positions the quad's.
    const std::vector<float> whole = SliceVertices(shown, {0, 0, 1, 1});
    ASSERT_EQ(whole.size(), 2u * 6 * 5);
    for (size_t i = 0; i < whole.size(); i += 5) {
        EXPECT_EQ(whole[i], whole[i + 3] - 0.5f);
        EXPECT_EQ(whole[i + 1], 0.5f - whole[i + 4]);
        EXPECT_EQ(whole[i + 2], 0.0f);
    }
    EXPECT_EQ(whole[3], 0.0f);
    EXPECT_EQ(whole[5 + 3], 0.25f);
    // The right half: the first area is outside it, the second fills the lower right of the
    // sprite, s from 0.5 to 1 of the sprite.
    const std::vector<float> right = SliceVertices(shown, {0.5f, 0, 1, 1});
    ASSERT_EQ(right.size(), 6u * 5);
    EXPECT_EQ(right[3], 0.5f);
    EXPECT_EQ(right[4], 0.5f);
    EXPECT_EQ(right[10 + 3], 1.0f);
    EXPECT_EQ(right[10 + 4], 1.0f);
    // A rectangle that repeats the texture, or an empty one, is drawn whole.
    EXPECT_TRUE(SliceVertices(shown, {0, 0, 2, 1}).empty());
    EXPECT_TRUE(SliceVertices(shown, {0.5f, 0, 0.5f, 1}).empty());
}

}  // namespace
