// GL fonts: faces found by fontconfig, glyphs rendered once by SDL_ttf into a coverage atlas,
// text drawn as one batch of quads per call.
#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/Utf8.h"
#include "platform/gfx/FontMatch.h"
#include "platform/gfx/NativeWindow.h"
#include "platform/gfx/TextLayout.h"
#include "platform/gfx/gl_device.h"

namespace platform::gfx {

namespace {

constexpr int kAtlasSize = 1024;
// A gap between neighbours, so linear filtering at a glyph's edge doesn't pick up the next glyph.
constexpr int kGlyphPadding = 1;

// A width of 0 means there is no image in the atlas: DrawText emits no quad but still moves the
// pen by advance.
struct Glyph {
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    int width = 0, height = 0;  // the rendered cell, pixels
    float advance = 0;          // unscaled
};

// Starts SDL_ttf only if it isn't running, so further fonts don't raise its initialisation count.
bool StartTtf() {
    return TTF_WasInit() > 0 || TTF_Init() == 0;
}

// Owns the SDL_ttf font and the atlas texture. DrawText lays out the text, fetches glyphs through
// Get, which fills the atlas on first use, and sends all quads in one draw call.
class GlFont final : public Font {
  public:
    GlFont(GlDevice& device, const FontDesc& desc, TTF_Font* font)
        : context_(device.Context()), desc_(desc), font_(font) {
        lineHeight_ = static_cast<float>(TTF_FontHeight(font_));
        if (desc_.width > 0) {
            // The requested average width, measured on the face's "x".
            int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
            if (TTF_GlyphMetrics32(font_, 'x', &minx, &maxx, &miny, &maxy, &advance) == 0 &&
                advance > 0) {
                // Stretches glyphs horizontally: a requested width of 10 with an "x" advance of 8
                // gives 1.25. Without a requested width the scale stays 1.
                scaleX_ = static_cast<float>(desc_.width) / static_cast<float>(advance);
            }
        }
        glGenTextures(1, &atlas_);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        // Zero coverage everywhere, so the gaps between glyphs sample as empty.
        std::vector<uint8_t> zero(size_t{kAtlasSize} * kAtlasSize, 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, kAtlasSize, kAtlasSize, 0, GL_RED, GL_UNSIGNED_BYTE,
                     zero.data());
        // The default minifying filter wants mipmaps, which this texture lacks; without this
        // setting it would be incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // Closing the font needs no GL, so it happens even when the context can't be used.
    ~GlFont() override {
        if (context_->Use()) {
            glDeleteTextures(1, &atlas_);
        }
        TTF_CloseFont(font_);
    }
    GlFont(const GlFont&) = delete;
    GlFont& operator=(const GlFont&) = delete;

    const FontDesc& Desc() const override { return desc_; }

    // Returns the height of the laid-out lines in pixels, or 0 for empty text or when there is no
    // device to draw with.
    int DrawText(const std::wstring& text, const Rect& rect, uint32_t format,
                 uint32_t color) override {
        if (text.empty() || context_->device == nullptr || !context_->Use()) {
            return 0;
        }
        GlDevice& device = *context_->device;
        // Measuring goes through Get, which may upload new glyphs, so the context must already be
        // in use here. The loop below then finds the same glyphs in the cache.
        const auto lines =
            LayoutText(text, rect, format, lineHeight_, [this](wchar_t c) { return Advance(c); });
        vertices_.clear();
        for (const TextLine& line : lines) {
            float pen = line.x;
            for (size_t i = line.begin; i < line.end; ++i) {
                const Glyph& g = Get(text[i]);
                if (g.width > 0) {
                    // Only the quad snaps to whole pixels; the pen keeps its fraction so that
                    // rounding doesn't add up. Advances of 7.5 from 0 place quads at 0, 8 and 15.
                    const float x0 = std::round(pen);
                    const float x1 = x0 + static_cast<float>(g.width) * scaleX_;
                    const float y0 = std::round(line.y);
                    const float y1 = y0 + static_cast<float>(g.height);
                    // Two triangles, six vertices of x, y, u, v each.
                    vertices_.insert(vertices_.end(),
                                     {x0, y0, g.u0, g.v0, x1, y0, g.u1, g.v0, x1, y1, g.u1, g.v1,
                                      x0, y0, g.u0, g.v0, x1, y1, g.u1, g.v1, x0, y1, g.u0, g.v1});
                }
                pen += g.advance * scaleX_;
            }
        }
        const int drawnHeight = static_cast<int>(lineHeight_ * static_cast<float>(lines.size()));
        // Text without visible glyphs still reports its height but touches no GL state for
        // drawing.
        if (vertices_.empty()) {
            return drawnHeight;
        }
        device.BindBackBuffer();
        const PresentParameters& params = device.Parameters();
        if (format & kTextNoClip) {
            glDisable(GL_SCISSOR_TEST);
        } else {
            glEnable(GL_SCISSOR_TEST);
            // GL counts scissor rows from the bottom. With a 600 pixel back buffer, a rect from
            // top 100 to bottom 140 starts at 600 - 140 = 460 and is 40 high. Negative sizes are a
            // GL error, hence the clamp to 0.
            glScissor(rect.left, static_cast<GLint>(params.backBufferHeight) - rect.bottom,
                      std::max(0, rect.right - rect.left), std::max(0, rect.bottom - rect.top));
        }
        // Text goes over whatever is there and leaves the depth buffer unchanged. The depth, cull
        // and blend settings stay this way on return.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_FALSE);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glUseProgram(device.TextProgram());
        glUniform2f(device.TextScreenSize(), static_cast<float>(params.backBufferWidth),
                    static_cast<float>(params.backBufferHeight));
        // The colour is 0xAARRGGBB, while the uniform takes red, green, blue, alpha: 0x80FF0000
        // becomes 1, 0, 0 and about 0.5.
        glUniform4f(device.TextColor(), static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                    static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                    static_cast<float>(color & 0xFF) / 255.0f,
                    static_cast<float>((color >> 24) & 0xFF) / 255.0f);
        glUniform1i(device.TextAtlas(), 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        // A sampler object left on unit 0 would override the atlas's own filter and wrap settings.
        glBindSampler(0, 0);
        glBindVertexArray(device.TextVertexArray());
        glBindBuffer(GL_ARRAY_BUFFER, device.TextBuffer());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)),
                     vertices_.data(), GL_STREAM_DRAW);
        // Four floats make a vertex, so one glyph's 24 floats count as 6.
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size() / 4));
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(0);
        return drawnHeight;
    }

  private:
    float Advance(wchar_t c) { return Get(c).advance * scaleX_; }

    // Caches failures as well, so a character that can't be rendered is tried once. The reference
    // survives later insertions, since an unordered_map doesn't move its elements.
    const Glyph& Get(wchar_t c) {
        const auto code = static_cast<uint32_t>(c);
        if (auto it = glyphs_.find(code); it != glyphs_.end()) {
            return it->second;
        }
        Glyph g;
        int minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
        // Control characters such as a line feed get an empty glyph with no advance.
        if (code >= 0x20 &&
            TTF_GlyphMetrics32(font_, code, &minx, &maxx, &miny, &maxy, &advance) == 0) {
            // Set before rendering, so a glyph whose image fails still takes up its space.
            g.advance = static_cast<float>(advance);
            SDL_Surface* rendered =
                TTF_RenderGlyph32_Blended(font_, code, SDL_Color{255, 255, 255, 255});
            // Converted to a known layout, so that Place can read coverage from the top byte of
            // each pixel.
            SDL_Surface* surface = rendered == nullptr ? nullptr
                                                       : SDL_ConvertSurfaceFormat(
                                                             rendered, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(rendered);
            if (surface != nullptr && surface->w > 0 && surface->h > 0 && Place(surface, g)) {
                // Set only after Place succeeds, since a non-zero width tells DrawText that the
                // texture coordinates are valid.
                g.width = surface->w;
                g.height = surface->h;
            }
            SDL_FreeSurface(surface);
        }
        return glyphs_.emplace(code, g).first->second;
    }

    // Copies the glyph's coverage into the atlas on a shelf; false when the atlas is full.
    bool Place(SDL_Surface* surface, Glyph& g) {
        const int w = surface->w;
        const int h = surface->h;
        if (w + kGlyphPadding > kAtlasSize || h + kGlyphPadding > kAtlasSize) {
            return false;
        }
        // Starts a new shelf when the row is full: at x 1000 a glyph 30 wide needs 1031 > 1024, so
        // it goes to x 0, below the tallest glyph of the old shelf plus padding.
        if (shelfX_ + w + kGlyphPadding > kAtlasSize) {
            shelfX_ = 0;
            shelfY_ += shelfHeight_ + kGlyphPadding;
            shelfHeight_ = 0;
        }
        // Nothing is evicted to make room. Get then caches the glyph with its advance alone; a
        // lower glyph may still fit later.
        if (shelfY_ + h > kAtlasSize) {
            return false;
        }
        std::vector<uint8_t> coverage(static_cast<size_t>(w) * static_cast<size_t>(h));
        SDL_LockSurface(surface);
        const auto* pixels = static_cast<const uint8_t*>(surface->pixels);
        for (int y = 0; y < h; ++y) {
            // Rows are pitch bytes apart, which can be more than w * 4.
            const uint8_t* row = pixels + static_cast<ptrdiff_t>(y) * surface->pitch;
            for (int x = 0; x < w; ++x) {
                uint32_t argb;
                std::memcpy(&argb, row + static_cast<ptrdiff_t>(x) * 4, 4);
                coverage[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                    static_cast<uint8_t>(argb >> 24);
            }
        }
        SDL_UnlockSurface(surface);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        // Coverage rows are packed: at GL's default alignment of 4, a row 7 pixels wide would be
        // read as 8 bytes and the glyph would shear.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, shelfX_, shelfY_, w, h, GL_RED, GL_UNSIGNED_BYTE,
                        coverage.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        constexpr float kSize = kAtlasSize;
        // Pixel positions become fractions of the atlas: x 512 gives 512 / 1024 = 0.5.
        g.u0 = static_cast<float>(shelfX_) / kSize;
        g.v0 = static_cast<float>(shelfY_) / kSize;
        g.u1 = static_cast<float>(shelfX_ + w) / kSize;
        g.v1 = static_cast<float>(shelfY_ + h) / kSize;
        shelfX_ += w + kGlyphPadding;
        // The tallest glyph so far decides where the next shelf begins.
        shelfHeight_ = std::max(shelfHeight_, h);
        return true;
    }

    std::shared_ptr<GlContext> context_;
    FontDesc desc_;
    TTF_Font* font_;
    float lineHeight_ = 0;
    float scaleX_ = 1;
    GLuint atlas_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfHeight_ = 0;
    std::unordered_map<uint32_t, Glyph> glyphs_;
    // Kept between calls so that its memory is reused; DrawText clears it first.
    std::vector<float> vertices_;
};

// Opens the face at the point size whose cell height comes closest to the requested height.
TTF_Font* OpenAtHeight(const std::string& file, int height) {
    // A first guess that takes the height as point size; the face is then measured and corrected
    // once.
    TTF_Font* font = TTF_OpenFont(file.c_str(), height);
    if (font == nullptr) {
        return nullptr;
    }
    const int measured = TTF_FontHeight(font);
    if (measured > 0 && measured != height) {
        // Assumes cell height grows in step with size: asking for 20 and measuring 24 gives 20 *
        // 20 / 24 = 16.67, so size 17. The result is kept at 1 or more.
        const int size = std::max(
            1, static_cast<int>(std::lround(static_cast<double>(height) * height / measured)));
        if (TTF_SetFontSize(font, size) != 0) {
            TTF_CloseFont(font);
            return nullptr;
        }
    }
    return font;
}

}  // namespace

// Bad arguments, or SDL_ttf failing to start, give InvalidCall; a face that can't be found or
// opened gives NotAvailable.
Result CreateGlFont(GlDevice& device, const FontDesc& desc, std::unique_ptr<Font>& out) {
    if (desc.height <= 0 || desc.width < 0 || desc.faceName.empty() || !StartTtf()) {
        return Result::InvalidCall;
    }
    const std::string file = FindFontFile(ToUtf8(desc.faceName), desc.weight, desc.italic);
    if (file.empty()) {
        return Result::NotAvailable;
    }
    TTF_Font* font = OpenAtHeight(file, desc.height);
    if (font == nullptr) {
        return Result::NotAvailable;
    }
    // Synthesise bold only when fontconfig found no bold face for a bold request.
    if (desc.weight >= 600 && FontFileWeight(file) < 600) {
        TTF_SetFontStyle(font, TTF_STYLE_BOLD);
    }
    if (desc.italic) {
        // Adds italic to the current style, so a synthetic bold set above is kept.
        TTF_SetFontStyle(font, TTF_GetFontStyle(font) | TTF_STYLE_ITALIC);
    }
    // The styles have to be set by now, because the constructor measures the font. The new object
    // also takes over closing it.
    out = std::make_unique<GlFont>(device, desc, font);
    return Result::Ok;
}

}  // namespace platform::gfx
