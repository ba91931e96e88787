// Texture routines of the menu art: the title overlay, the button sheet, the title emblems, the
// instruction screen, the two logos and the game-over sheet. Text is set with SDL2_ttf in the
// Liberation faces, so every label is real type rather than pixels drawn by hand.
//
// Screens are drawn on canvases in screen proportions (4:3 for full-screen pictures, the
// button's own proportions for a button) and then resampled into their cell of the texture, so a
// picture keeps its shapes however the sheet's cells are proportioned.
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/texgen/Image.h"
#include "tools/texgen/Textures.h"

namespace assetgen {
namespace {

constexpr double kPi = std::numbers::pi;

using Colour = std::array<double, 3>;

// Eases from 0 at e0 to 1 at e1, level at both ends, and holds 0 or 1 beyond them. The two edges
// must differ because their difference is the divisor. A quarter of the way in, t = 0.25 gives
// 0.0625 * 2.5, about 0.16.
double SmoothStep(double e0, double e1, double x) {
    const double t = Clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// t is not limited here, so a value outside 0 to 1 runs past a or b.
Colour Mix(const Colour& a, const Colour& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// Straight-alpha "over": src drawn on top of dst with the extra opacity `opacity`.
void BlendOver(Rgba& dst, const Colour& colour, double alpha) {
    alpha = Clamp01(alpha);
    // Leaving early for a clear source also keeps outA above zero, so the division below cannot
    // become 0 / 0 on an empty pixel.
    if (alpha <= 0) {
        return;
    }
    // Half-opaque paint over a half-opaque pixel gives 0.5 + 0.5 * 0.5 = 0.75, and the new colour
    // then counts for 0.5 / 0.75, two thirds of the mix. The colour stays straight, not
    // premultiplied, so dst[3] must keep its old value until the loop is done.
    const double outA = alpha + dst[3] * (1 - alpha);
    for (int c = 0; c < 3; ++c) {
        dst[c] = (colour[c] * alpha + dst[c] * dst[3] * (1 - alpha)) / outA;
    }
    dst[3] = outA;
}

// Fills the pixels whose signed distance (negative inside, in pixels) the function gives, with
// one pixel of anti-aliasing; the colour function may shade by position.
void FillShape(Image& image, const std::function<double(double, double)>& distance,
               const std::function<Rgba(double, double)>& paint, int x0 = 0, int y0 = 0,
               int x1 = -1, int y1 = -1) {
    // A negative end bound stands for the image's far edge. That covers the defaults, and also a
    // computed box lying wholly left of or above the image, which then only costs a wider scan
    // because the distance still decides what is painted.
    if (x1 < 0) {
        x1 = image.width;
    }
    if (y1 < 0) {
        y1 = image.height;
    }
    // Callers pass boxes that hang over the edge, and At does no bounds check, so the box is cut
    // to the image here.
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(image.width, x1);
    y1 = std::min(image.height, y1);
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // The distance is taken at the pixel's centre: -0.5 or less is fully covered, 0 is
            // half covered and 0.5 or more is clear. A caller's box therefore needs a small margin
            // round the shape, and a distance that is not in true pixels makes the edge harder or
            // softer.
            const double coverage = Clamp01(0.5 - distance(px, py));
            if (coverage > 0) {
                const Rgba p = paint(px, py);
                BlendOver(image.At(x, y), {p[0], p[1], p[2]}, p[3] * coverage);
            }
        }
    }
}

Rgba Solid(const Colour& c, double a = 1) {
    return {c[0], c[1], c[2], a};
}

// Distance to a rounded rectangle given by its corners.
double RoundedBox(double px, double py, double left, double top, double right, double bottom,
                  double radius) {
    // Measures from an inner box shrunk by the radius, then takes the radius off again, which
    // rounds the corners. For a box from (0, 0) to (100, 40) with radius 10, the point (105, 20)
    // has qx = 55 - 40 = 15 and qy = -10, giving 15 - 10 = 5 pixels outside. The radius should be
    // no more than half the shorter side.
    const double cx = (left + right) / 2, cy = (top + bottom) / 2;
    const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
    const double qx = std::abs(px - cx) - hx, qy = std::abs(py - cy) - hy;
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double Circle(double px, double py, double cx, double cy, double r) {
    return std::hypot(px - cx, py - cy) - r;
}

// Distance to a convex or star-shaped polygon, sign from the even-odd rule.
double Polygon(double px, double py, const std::vector<std::array<double, 2>>& points) {
    // Walks the edges with j one step behind i, starting at the last point, so the outline closes
    // by itself. Neighbouring points must differ, or the edge length below divides by zero. An
    // empty list leaves the huge start value, which counts as outside.
    double best = 1e30;
    bool inside = false;
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const auto& a = points[i];
        const auto& b = points[j];
        const double ex = b[0] - a[0], ey = b[1] - a[1];
        const double wx = px - a[0], wy = py - a[1];
        // Projects the point on the edge and limits the result to its ends, so beyond a corner the
        // distance is taken to that corner.
        const double t = std::clamp((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0, 1.0);
        best = std::min(best, std::hypot(wx - ex * t, wy - ey * t));
        // Counts the edges that a ray to the right crosses. The first test is false for a
        // horizontal edge, which keeps the division that follows from meeting a zero height, and
        // its one-sided comparison counts a shared corner once when the outline passes through the
        // ray there.
        if ((a[1] > py) != (b[1] > py) && px < (b[0] - a[0]) * (py - a[1]) / (b[1] - a[1]) + a[0]) {
            inside = !inside;
        }
    }
    return inside ? -best : best;
}

// A soft radial glow.
void Glow(Image& image, double cx, double cy, double radius, const Colour& colour,
          double strength) {
    // The opacity falls with the square of the remaining distance, so half-way out a quarter of
    // the strength is left. It reaches zero at the radius, and the box around the circle cuts
    // nothing visible. The radius is a divisor and must be positive.
    const int x0 = static_cast<int>(cx - radius), x1 = static_cast<int>(cx + radius) + 1;
    const int y0 = static_cast<int>(cy - radius), y1 = static_cast<int>(cy + radius) + 1;
    for (int y = std::max(0, y0); y < std::min(image.height, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image.width, x1); ++x) {
            const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy) / radius;
            if (r < 1) {
                BlendOver(image.At(x, y), colour, strength * std::pow(1 - r, 2));
            }
        }
    }
}

// Resamples src to w x h with a box filter in premultiplied colour (shrinking and stretching).
Image Resample(const Image& src, int w, int h) {
    Image out(w, h);
    // Each output pixel covers sx by sy source pixels, and every source pixel counts by the area
    // it shares with that patch. From 768 rows to 1024, sy is 0.75: output row 1 spans 0.75 to 1.5
    // and takes 0.25 of source row 0 and 0.5 of row 1. One axis may shrink while the other
    // stretches.
    const double sx = static_cast<double>(src.width) / w, sy = static_cast<double>(src.height) / h;
    for (int y = 0; y < h; ++y) {
        const double fy0 = y * sy, fy1 = (y + 1) * sy;
        for (int x = 0; x < w; ++x) {
            const double fx0 = x * sx, fx1 = (x + 1) * sx;
            Rgba sum{};
            double area = 0;
            // The limit to src.height matters at the last row, where rounding may carry fy1 just
            // past the end and its ceiling one row too far. The columns are guarded in the same
            // way.
            for (int iy = static_cast<int>(fy0);
                 iy < std::min(src.height, static_cast<int>(std::ceil(fy1))); ++iy) {
                const double wy = std::min(fy1, iy + 1.0) - std::max(fy0, static_cast<double>(iy));
                for (int ix = static_cast<int>(fx0);
                     ix < std::min(src.width, static_cast<int>(std::ceil(fx1))); ++ix) {
                    const double wx =
                        std::min(fx1, ix + 1.0) - std::max(fx0, static_cast<double>(ix));
                    const double wgt = wx * wy;
                    const Rgba& p = src.At(ix, iy);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c] * p[3] * wgt;
                    }
                    sum[3] += p[3] * wgt;
                    area += wgt;
                }
            }
            // Dividing by the summed alpha turns the colour back to straight alpha. A patch that
            // is wholly clear keeps the zero colour it was created with, while alpha itself is
            // averaged over the area.
            Rgba& o = out.At(x, y);
            if (sum[3] > 0) {
                for (int c = 0; c < 3; ++c) {
                    o[c] = sum[c] / sum[3];
                }
            }
            o[3] = area > 0 ? sum[3] / area : 0;
        }
    }
    return out;
}

// Copies src into dst with its top left corner at (x, y), replacing what was there.
void Place(Image& dst, const Image& src, int x, int y) {
    // Alpha is copied too, not blended, so clear margins in src also wipe what dst held there.
    // Pixels that fall outside dst are dropped.
    for (int j = 0; j < src.height; ++j) {
        for (int i = 0; i < src.width; ++i) {
            if (x + i >= 0 && x + i < dst.width && y + j >= 0 && y + j < dst.height) {
                dst.At(x + i, y + j) = src.At(i, j);
            }
        }
    }
}

// --- Type ---------------------------------------------------------------------------------

// The Liberation faces, found in the directories the Debian packages install them to.
std::string FontFile(const std::string& fontDir, const std::string& face) {
    // The caller's directory is tried first, so a face found there wins over the system's copy.
    // Opening the file is only a test that it can be read: it is closed at once and the path is
    // returned for SDL_ttf to open again.
    const std::vector<std::string> dirs = {fontDir, "/usr/share/fonts/truetype/liberation",
                                           "/usr/share/fonts/truetype/liberation2"};
    for (const std::string& dir : dirs) {
        const std::string path = dir + "/" + face + ".ttf";
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            std::fclose(f);
            return path;
        }
    }
    throw std::runtime_error("font " + face + " not found (fonts-liberation)");
}

struct FontDeleter {
    void operator()(TTF_Font* font) const { TTF_CloseFont(font); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

enum class Align { Left, Centre, Right };

// Face and size choose the font; the other fields only take effect while drawing. A shadow or
// outline of 0 switches that layer off, so a fresh style is plain white text starting at x.
// Callers often copy a style and change a few fields, which carries over everything they do not
// reset.
struct TextStyle {
    std::string face = "LiberationSans-Bold";
    int size = 32;
    Colour colour{1, 1, 1};
    double opacity = 1;
    int outline = 0;  // pixels of outline drawn under the text
    Colour outlineColour{0, 0, 0};
    double outlineOpacity = 0.8;
    int shadow = 0;  // offset of a soft drop shadow
    Align align = Align::Left;
};

// Measures, wraps and draws text with fonts it opens on first use and keeps until it is destroyed.
// The outline width is a setting of the shared font object, not of a call, so Width and Draw set
// it before each measurement or render. Code added here must do the same, or it inherits the width
// the last call left behind.
class Typesetter {
  public:
    explicit Typesetter(std::string fontDir) : fontDir_(std::move(fontDir)) {
        // SDL_ttf is started once per process: a later Typesetter finds it running and skips the
        // call. The destructor only closes fonts and leaves the library up.
        if (TTF_WasInit() == 0 && TTF_Init() != 0) {
            throw std::runtime_error(std::string("TTF_Init: ") + TTF_GetError());
        }
    }

    // Width of the text in pixels.
    int Width(const std::string& text, const TextStyle& style) {
        // Measured with no outline, because SDL_ttf adds the outline to the size it reports.
        // Outlined and plain text of the same size therefore centre and wrap alike.
        int w = 0, h = 0;
        TTF_SetFontOutline(Font(style.face, style.size), 0);
        TTF_SizeUTF8(Font(style.face, style.size), text.c_str(), &w, &h);
        return w;
    }
    int LineHeight(const TextStyle& style) {
        return TTF_FontLineSkip(Font(style.face, style.size));
    }

    // Draws one line with its left, centre or right at x and the top of its line box at y.
    void Draw(Image& image, const std::string& text, double x, double y, const TextStyle& style) {
        if (text.empty()) {
            return;
        }
        const int width = Width(text, style);
        double left = x;
        if (style.align == Align::Centre) {
            left = x - width / 2.0;
        } else if (style.align == Align::Right) {
            left = x - width;
        }
        // The position is rounded once and shared by all layers, so shadow, outline and letters
        // keep whole-pixel offsets from one another and the glyphs are not blurred by resampling.
        const int ix = static_cast<int>(std::lround(left)), iy = static_cast<int>(std::lround(y));
        TTF_Font* font = Font(style.face, style.size);
        // The layers go from back to front. The shadow is the text thickened by its own offset;
        // that render is larger on every side, so with its corner at (ix, iy) its letters lie the
        // same number of pixels right of and below the real ones.
        if (style.shadow > 0) {
            TTF_SetFontOutline(font, style.shadow);
            Composite(image, Render(font, text), ix - style.shadow + style.shadow,
                      iy - style.shadow + style.shadow, {0, 0, 0}, 0.45);
        }
        // An outlined render starts `outline` pixels further left and higher than the bare glyphs,
        // so it is moved back by as much: with an outline of 4, text at x 100 has its outline
        // start at 96. The fill follows and covers the middle.
        if (style.outline > 0) {
            TTF_SetFontOutline(font, style.outline);
            Composite(image, Render(font, text), ix - style.outline, iy - style.outline,
                      style.outlineColour, style.outlineOpacity);
        }
        // Besides preparing the last layer, this leaves the cached font without an outline for
        // later calls.
        TTF_SetFontOutline(font, 0);
        Composite(image, Render(font, text), ix, iy, style.colour, style.opacity);
    }

    // Breaks the text into lines no wider than maxWidth.
    std::vector<std::string> Wrap(const std::string& text, int maxWidth, const TextStyle& style) {
        std::vector<std::string> lines;
        std::istringstream words(text);
        std::string word, line;
        // Reading by words makes runs of spaces and line breaks count as one space. Words are
        // added while the line still fits; a single word wider than maxWidth gets a line to itself
        // and is not split. Empty text yields no lines.
        while (words >> word) {
            const std::string candidate = line.empty() ? word : line + " " + word;
            if (!line.empty() && Width(candidate, style) > maxWidth) {
                lines.push_back(line);
                line = word;
            } else {
                line = candidate;
            }
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        return lines;
    }

  private:
    // Fonts are cached under "face@size", since an SDL_ttf font is opened for one size. The map
    // owns the font, so the returned pointer must not be closed and lasts as long as the
    // Typesetter. A failed open throws before anything is stored.
    TTF_Font* Font(const std::string& face, int size) {
        const std::string key = face + "@" + std::to_string(size);
        auto it = fonts_.find(key);
        if (it == fonts_.end()) {
            TTF_Font* font = TTF_OpenFont(FontFile(fontDir_, face).c_str(), size);
            if (font == nullptr) {
                throw std::runtime_error(std::string("TTF_OpenFont: ") + TTF_GetError());
            }
            TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
            it = fonts_.emplace(key, std::unique_ptr<TTF_Font, FontDeleter>(font)).first;
        }
        return it->second.get();
    }

    // The text's coverage as an alpha-only image.
    static Image Render(TTF_Font* font, const std::string& text) {
        // Rendered in opaque white, so the alpha of each pixel is purely the glyph's coverage;
        // Composite brings in the colour and opacity later.
        std::unique_ptr<SDL_Surface, SurfaceDeleter> rendered(
            TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255}));
        if (!rendered) {
            throw std::runtime_error(std::string("TTF_RenderUTF8_Blended: ") + TTF_GetError());
        }
        // Converted to a fixed layout so that alpha is in the top eight bits of every 32-bit
        // pixel, which the shift by 24 below relies on.
        std::unique_ptr<SDL_Surface, SurfaceDeleter> surface(
            SDL_ConvertSurfaceFormat(rendered.get(), SDL_PIXELFORMAT_ARGB8888, 0));
        if (!surface) {
            throw std::runtime_error("could not convert a text surface");
        }
        Image out(surface->w, surface->h);
        SDL_LockSurface(surface.get());
        const auto* bytes = static_cast<const uint8_t*>(surface->pixels);
        for (int y = 0; y < surface->h; ++y) {
            // Rows are found through the pitch because a surface may pad them beyond width * 4
            // bytes. The pixel is copied out with memcpy, which asks nothing of the address's
            // alignment.
            const auto* row = bytes + static_cast<ptrdiff_t>(y) * surface->pitch;
            for (int x = 0; x < surface->w; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, row + static_cast<ptrdiff_t>(x) * 4, 4);
                out.At(x, y) = {1, 1, 1, ((pixel >> 24) & 0xFF) / 255.0};
            }
        }
        SDL_UnlockSurface(surface.get());
        return out;
    }

    // Tints the coverage while blending it; the colour stored in the coverage image is ignored.
    // Parts beyond the image are clipped, so text may run over an edge.
    static void Composite(Image& image, const Image& coverage, int x, int y, const Colour& colour,
                          double opacity) {
        for (int j = 0; j < coverage.height; ++j) {
            for (int i = 0; i < coverage.width; ++i) {
                if (x + i >= 0 && x + i < image.width && y + j >= 0 && y + j < image.height) {
                    BlendOver(image.At(x + i, y + j), colour, coverage.At(i, j)[3] * opacity);
                }
            }
        }
    }

    std::string fontDir_;
    std::map<std::string, std::unique_ptr<TTF_Font, FontDeleter>> fonts_;
};

// --- Shared looks -------------------------------------------------------------------------

// A field of small stars over a deep vertical gradient, deterministic from the seed.
void SpaceBackdrop(Image& image, uint32_t seed, const Colour& top, const Colour& bottom,
                   int stars) {
    // This overwrites every pixel, alpha included, so it has to come before anything else on the
    // canvas. The image needs at least two rows, as the gradient divides by height - 1.
    for (int y = 0; y < image.height; ++y) {
        const Colour c = Mix(top, bottom, static_cast<double>(y) / (image.height - 1));
        for (int x = 0; x < image.width; ++x) {
            image.At(x, y) = Solid(c);
        }
    }
    // A linear congruential generator in wrapping 32-bit arithmetic. Its lowest bits repeat
    // soonest, so the low eight are dropped and the other 24 are scaled to 0 up to just under 1.
    // Each star takes its numbers in a fixed order; one more call, or a changed order, gives a
    // different sky for the same seed.
    uint32_t state = seed * 2654435761u + 1;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int i = 0; i < stars; ++i) {
        const double x = next() * image.width, y = next() * image.height;
        // Multiplying two draws favours small values: the product averages 0.25, so brightness
        // averages about 0.48 in a range of 0.3 to 1. The radius below is skewed in the same way,
        // which leaves few large stars.
        const double b = 0.3 + 0.7 * next() * next();
        const double r = 0.6 + 1.4 * next() * next();
        const Colour tint = Mix({0.75, 0.85, 1.0}, {1.0, 0.9, 0.75}, next());
        FillShape(
            image, [&](double px, double py) { return Circle(px, py, x, y, r); },
            [&](double, double) { return Solid(tint, b); }, static_cast<int>(x - r - 2),
            static_cast<int>(y - r - 2), static_cast<int>(x + r + 3), static_cast<int>(y + r + 3));
    }
}

// A shaded sphere with a highlight from the upper left, used for planetoids in the pictures.
void Planet(Image& image, double cx, double cy, double r, const Colour& lit, const Colour& dark,
            double alpha = 1) {
    FillShape(
        image, [&](double px, double py) { return Circle(px, py, cx, cy, r); },
        [&](double px, double py) {
            // Treats (nx, ny, nz) as the surface normal of a ball seen from the front.
            // Anti-aliased pixels just beyond the radius would put a negative number under the
            // root, hence the max. The light comes from the upper left, y being down: the middle
            // of the disc has nz = 1 and gets 0.58.
            const double nx = (px - cx) / r, ny = (py - cy) / r;
            const double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
            const double light = Clamp01(-0.55 * nx - 0.6 * ny + 0.58 * nz);
            Colour c = Mix(dark, lit, light);
            // The high power keeps the white spot small: where the base is 0.9 only about 0.08
            // remains.
            const double highlight = std::pow(Clamp01(-0.4 * nx - 0.45 * ny + 0.8 * nz), 24);
            c = Mix(c, {1, 1, 1}, highlight * 0.6);
            return Solid(c, alpha);
        },
        static_cast<int>(cx - r - 2), static_cast<int>(cy - r - 2), static_cast<int>(cx + r + 3),
        static_cast<int>(cy + r + 3));
}

// A rounded panel with a vertical gradient and a border.
void Panel(Image& image, double left, double top, double right, double bottom, double radius,
           const Colour& upper, const Colour& lower, double alpha, const Colour& border,
           double borderWidth, double borderAlpha = 1) {
    FillShape(
        image,
        [&](double px, double py) { return RoundedBox(px, py, left, top, right, bottom, radius); },
        [&](double, double py) {
            return Solid(Mix(upper, lower, Clamp01((py - top) / (bottom - top))), alpha);
        },
        static_cast<int>(left) - 2, static_cast<int>(top) - 2, static_cast<int>(right) + 3,
        static_cast<int>(bottom) + 3);
    // The border covers the distances from -borderWidth to 0, so it lies wholly inside the panel's
    // outline and the fill's box is large enough for it too. With a width of 6, a point 3 pixels
    // inside gives 0 - 3 = -3, the middle of the band. It is drawn after the fill to lie on top.
    if (borderWidth > 0) {
        FillShape(
            image,
            [&](double px, double py) {
                return std::abs(RoundedBox(px, py, left, top, right, bottom, radius) +
                                borderWidth / 2) -
                       borderWidth / 2;
            },
            [&](double, double) { return Solid(border, borderAlpha); }, static_cast<int>(left) - 2,
            static_cast<int>(top) - 2, static_cast<int>(right) + 3, static_cast<int>(bottom) + 3);
    }
}

// The seven title emblems, each drawn in a square cell of `size` pixels.
void Emblem(Image& cell, int which) {
    // All measures are fractions of the cell's width, so the cell must be square. The emblem is
    // blended over what the cell already holds, and a number outside 0 to 6 draws nothing.
    const double s = cell.width, c = s / 2;
    const Colour ink{0.05, 0.04, 0.10};
    // Taking w off a distance pushes the shape's edge outwards by w, 3.5 % of the cell, about 18
    // pixels at 512. The grown copy is painted in ink first and the shape itself over it, which
    // leaves the ink visible as a rim.
    auto outlined = [&](const std::function<double(double, double)>& shape,
                        const std::function<Rgba(double, double)>& paint) {
        const double w = s * 0.035;
        FillShape(
            cell, [&](double x, double y) { return shape(x, y) - w; },
            [&](double, double) { return Solid(ink, 0.9); });
        FillShape(cell, shape, paint);
    };
    // Alternates outer and inner points, starting straight up and going clockwise as y points
    // down; `turn` rotates the whole star. Five points make ten corners, 36 degrees apart.
    auto star = [&](int points, double outer, double inner, double turn) {
        std::vector<std::array<double, 2>> pts;
        for (int i = 0; i < points * 2; ++i) {
            const double a = turn + kPi * i / points;
            const double r = (i % 2 == 0) ? outer : inner;
            pts.push_back({c + r * std::sin(a), c - r * std::cos(a)});
        }
        return pts;
    };
    // Returns a gradient along the diagonal from upper left to lower right; at the cell's centre t
    // is 0.5 * 1.3 - 0.1 = 0.55. The inner lambda copies its colours because the arguments are
    // temporaries that are gone by the time it paints.
    auto shade = [&](const Colour& lit, const Colour& dark) {
        return [=](double x, double y) {
            const double t = Clamp01((x + y) / (2 * s) * 1.3 - 0.1);
            return Solid(Mix(lit, dark, t));
        };
    };
    switch (which) {
        case 0: {  // ringed planetoid
            const double r = s * 0.27;
            // Turns the point by the ring's tilt and stretches its short axis by 1 / 0.32, so a
            // plain circular band becomes a flat ellipse. The band is squeezed with it and is
            // about a third as thick where it passes the planetoid's middle.
            auto ring = [&](double x, double y) {
                const double dx = x - c, dy = y - c;
                const double ca = std::cos(-0.35), sa = std::sin(-0.35);
                const double u = dx * ca - dy * sa, v = (dx * sa + dy * ca) / 0.32;
                return std::abs(std::hypot(u, v) - s * 0.40) - s * 0.035;
            };
            auto backRing = [&](double x, double y) {
                const double dy = y - c, dx = x - c;
                // The sign of the tilted height splits the ring: the upper half is painted before
                // the planetoid and the lower half after it, so the ring seems to pass round. 1e9
                // keeps the other half clear even after `outlined` takes its rim off.
                return ((dx * std::sin(-0.35) + dy * std::cos(-0.35)) < 0) ? ring(x, y) : 1e9;
            };
            auto frontRing = [&](double x, double y) {
                const double dy = y - c, dx = x - c;
                return ((dx * std::sin(-0.35) + dy * std::cos(-0.35)) >= 0) ? ring(x, y) : 1e9;
            };
            outlined(backRing, [](double, double) { return Solid({0.98, 0.86, 0.45}); });
            FillShape(
                cell, [&](double x, double y) { return Circle(x, y, c, c, r + s * 0.035); },
                [&](double, double) { return Solid(ink, 0.9); });
            Planet(cell, c, c, r, {1.0, 0.62, 0.22}, {0.55, 0.16, 0.05});
            outlined(frontRing, [](double, double) { return Solid({0.98, 0.86, 0.45}); });
            break;
        }
        case 1: {  // five-pointed star
            const auto pts = star(5, s * 0.44, s * 0.19, 0);
            outlined([&](double x, double y) { return Polygon(x, y, pts); },
                     shade({1.0, 0.95, 0.45}, {0.95, 0.55, 0.05}));
            break;
        }
        case 2: {  // crescent moon
            // The larger of one distance and the negative of another is the first disc with the
            // second cut out, here a smaller disc moved to the upper right.
            auto moon = [&](double x, double y) {
                return std::max(Circle(x, y, c, c, s * 0.40),
                                -Circle(x, y, c + s * 0.17, c - s * 0.10, s * 0.33));
            };
            outlined(moon, shade({0.80, 0.95, 1.0}, {0.30, 0.50, 0.95}));
            break;
        }
        case 3: {  // four-pointed spark
            // The turn of a quarter pi puts the four points on the diagonals instead of the axes.
            const auto pts = star(4, s * 0.45, s * 0.13, kPi / 4);
            outlined([&](double x, double y) { return Polygon(x, y, pts); },
                     shade({1.0, 0.65, 0.95}, {0.75, 0.10, 0.55}));
            FillShape(
                cell, [&](double x, double y) { return Circle(x, y, c, c, s * 0.08); },
                [](double, double) {
                    return Solid({1, 1, 1}, 0.9);
                });
            break;
        }
        case 4: {  // lightning bolt
            const std::vector<std::array<double, 2>> pts = {
                {c + s * 0.10, c - s * 0.45}, {c - s * 0.28, c + s * 0.06},
                {c - s * 0.02, c + s * 0.06}, {c - s * 0.12, c + s * 0.45},
                {c + s * 0.28, c - s * 0.08}, {c + s * 0.02, c - s * 0.08}};
            outlined([&](double x, double y) { return Polygon(x, y, pts); },
                     shade({0.85, 1.0, 0.45}, {0.25, 0.70, 0.10}));
            break;
        }
        case 5: {  // shield hexagon with a core
            // The first corner is at angle 0, so the hexagon has points at left and right and flat
            // edges at top and bottom.
            std::vector<std::array<double, 2>> pts;
            for (int i = 0; i < 6; ++i) {
                const double a = kPi / 3 * i;
                pts.push_back({c + s * 0.42 * std::cos(a), c + s * 0.42 * std::sin(a)});
            }
            outlined([&](double x, double y) { return Polygon(x, y, pts); },
                     shade({0.45, 1.0, 0.80}, {0.05, 0.50, 0.45}));
            FillShape(
                cell, [&](double x, double y) { return Circle(x, y, c, c, s * 0.16); },
                [&](double, double) { return Solid(ink, 0.85); });
            Planet(cell, c, c, s * 0.12, {0.95, 1.0, 1.0}, {0.25, 0.75, 0.85});
            break;
        }
        case 6: {  // comet with its tail
            auto tail = [&](double x, double y) {
                // A wedge from the head towards the upper right, fading out.
                const double hx = c - s * 0.14, hy = c + s * 0.14;
                const double dx = x - hx, dy = y - hy;
                // `along` runs from the head's centre to the upper right and `across` is the
                // distance from that line.
                const double along = (dx - dy) / std::sqrt(2.0);
                const double across = std::abs(dx + dy) / std::sqrt(2.0);
                // Behind the head's centre the shape is a disc of radius 0.17 s. The wedge has the
                // same half width where `along` is 0, so the two join without a step; it then
                // narrows to nothing at 0.52 s.
                if (along < 0) {
                    return std::hypot(dx, dy) - s * 0.17;
                }
                const double half = s * 0.17 * (1 - along / (s * 0.52));
                return std::max(across - half, along - s * 0.52);
            };
            const double hx = c - s * 0.14, hy = c + s * 0.14;
            FillShape(
                cell, [&](double x, double y) { return tail(x, y) - s * 0.035; },
                [&](double, double) { return Solid(ink, 0.9); });
            FillShape(cell, tail, [&](double x, double y) {
                // The same measure as in `tail`, divided by the tail's length, so the colour runs
                // from 0 at the head to 1 at the tip. It is negative behind the head, which the
                // clamp absorbs.
                const double along = ((x - hx) - (y - hy)) / std::sqrt(2.0) / (s * 0.52);
                return Solid(Mix({0.70, 1.0, 1.0}, {0.15, 0.45, 0.95}, Clamp01(along)));
            });
            Planet(cell, hx, hy, s * 0.15, {1.0, 1.0, 1.0}, {0.35, 0.80, 1.0});
            break;
        }
        default:
            break;
    }
}

uint32_t SeedOf(const RecipeSection& s) {
    // A negative seed wraps to a large unsigned value, which is well defined and just as
    // repeatable.
    return static_cast<uint32_t>(s.Integer("seed", 1));
}

int Size(const RecipeSection& s, const std::string& key, int fallback) {
    const int v = s.Integer(key, fallback);
    // Accepts 16 to 4096. A power of two has a single bit set, so v & (v - 1) is zero for it: 1024
    // & 1023 is 0, while 1000 & 999 is 992.
    if (v < 16 || v > 4096 || (v & (v - 1)) != 0) {
        throw std::runtime_error("[" + s.output + "]: " + key + " must be a power of two");
    }
    return v;
}

// The recipe's "|"-separated list under key.
std::vector<std::string> List(const RecipeSection& s, const std::string& key) {
    // Empty items are kept because callers go by position: "Play||Quit" gives three items with a
    // blank in the middle. A missing key gives one blank item.
    std::vector<std::string> items;
    std::string text = s.Text(key, "");
    size_t start = 0;
    // The comparison includes the end of the text, so a closing bar still yields the blank item
    // after it.
    while (start <= text.size()) {
        const size_t bar = text.find('|', start);
        std::string item =
            text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
        // Only spaces are trimmed. An item of nothing but spaces has no first other character and
        // becomes blank.
        const size_t a = item.find_first_not_of(' '), b = item.find_last_not_of(' ');
        items.push_back(a == std::string::npos ? "" : item.substr(a, b - a + 1));
        if (bar == std::string::npos) {
            break;
        }
        start = bar + 1;
    }
    return items;
}

// Canvas size of a full-screen picture: 4:3, as the 800 x 600 back buffer.
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

// --- Routines -----------------------------------------------------------------------------

// The overlay drawn over the title scene: clear where the emblems bounce, a dark band with the
// help line at the foot, a faint panel behind the buttons.
std::vector<Image> TitleBackground(const RecipeSection& s) {
    const int size = Size(s, "size", 1024);
    Typesetter type(s.Text("font_dir", ""));
    Image canvas(kScreenW, kScreenH);
    // The recipe gives both edges as fractions measured up from the foot of the screen, while the
    // canvas counts down from the top: 0.47 becomes 0.53 * 768, about row 407, and 0.22 about row
    // 599.
    const double buttonsTop = (1 - s.Number("buttons_top", 0.47)) * kScreenH;
    const double buttonsBottom = (1 - s.Number("buttons_bottom", 0.22)) * kScreenH;
    for (int y = 0; y < kScreenH; ++y) {
        // Darkening towards the top edge and below the emblems, clear in between.
        const double topShade = 0.55 * (1 - SmoothStep(0, 70, y));
        // Starts 60 pixels above the buttons and deepens smoothly to 0.72 at the last rows, so the
        // shade has no visible upper edge.
        const double lowShade = 0.72 * SmoothStep(buttonsTop - 60, kScreenH, y);
        const Colour tint = Mix({0.02, 0.03, 0.10}, {0.03, 0.02, 0.08}, y / double(kScreenH));
        for (int x = 0; x < kScreenW; ++x) {
            // The fourth power keeps the middle clear: half-way to a side the shade is 0.35 *
            // 0.0625, about 0.02, and the full 0.35 comes only at the edge.
            const double side = 0.35 * std::pow(std::abs(x - kScreenW / 2.0) / (kScreenW / 2.0), 4);
            // The strongest of the three shades is taken, not their sum, so the corners do not
            // darken twice. The pixel is written outright and forms the base for the blending
            // below.
            canvas.At(x, y) = Solid(tint, std::max({topShade, lowShade, side}));
        }
    }
    // A glowing rule above the buttons and a panel behind them.
    FillShape(
        canvas,
        [&](double x, double y) {
            // The larger of the two distances limits both directions at once: 2.4 pixels high and
            // 84 % of the screen wide. The paint fades to nothing at the same 0.42 of the width,
            // which hides the rule's ends.
            return std::max(std::abs(y - (buttonsTop - 14)) - 1.2,
                            std::abs(x - kScreenW / 2.0) - kScreenW * 0.42);
        },
        [&](double x, double) {
            const double fade = 1 - std::pow(std::abs(x - kScreenW / 2.0) / (kScreenW * 0.42), 2);
            return Solid({0.45, 0.85, 1.0}, 0.9 * fade);
        },
        0, static_cast<int>(buttonsTop) - 20, kScreenW, static_cast<int>(buttonsTop) - 8);
    Panel(canvas, 40, buttonsTop - 4, kScreenW - 40, buttonsBottom + 4, 18, {0.05, 0.08, 0.20},
          {0.02, 0.03, 0.10}, 0.35, {0.35, 0.60, 0.95}, 1.5, 0.35);

    TextStyle hint;
    hint.face = "LiberationSans-Regular";
    hint.size = 21;
    hint.colour = {0.80, 0.88, 1.0};
    hint.align = Align::Centre;
    const double hintY = kScreenH - 62;
    type.Draw(canvas, s.Text("hint", ""), kScreenW / 2.0, hintY, hint);
    TextStyle mark;
    mark.face = "LiberationSans-Bold";
    mark.size = 20;
    mark.colour = {0.55, 0.75, 1.0};
    mark.opacity = 0.8;
    mark.align = Align::Left;
    type.Draw(canvas, s.Text("corner", ""), 24, 14, mark);
    return {Resample(canvas, size, size)};
}

// The button sheet: eight rows (or `rows`: 1, 2, 4 or 8, the sheet as high as they are), each
// with the normal look on the left half and the highlighted look on the right half.
std::vector<Image> MenuButtons(const RecipeSection& s) {
    const int size = Size(s, "size", 1024);
    const int rows = s.Integer("rows", 8);
    if (rows < 1 || rows > 8 || (rows & (rows - 1)) != 0) {
        throw std::runtime_error("[" + s.output + "]: rows must be 1, 2, 4 or 8");
    }
    Typesetter type(s.Text("font_dir", ""));
    const std::vector<std::string> labels = List(s, "labels");
    // A cell stays size / 2 by size / 8 whatever the number of rows; only the sheet's height
    // changes. At 1024 with two rows the cells are 512 x 128 and the sheet is 1024 x 256.
    const int cellW = size / 2, cellH = size / 8;
    Image sheet(size, cellH * rows);
    // Drawn at twice the cell size, in the button's screen proportions (4:1), then shrunk.
    const int w = 1024, h = 256;
    for (int row = 0; row < rows; ++row) {
        const std::string label = row < static_cast<int>(labels.size()) ? labels[row] : "";
        // A row with a blank label, or one past the end of the list, is left fully transparent,
        // and the rows after it keep their places.
        if (label.empty()) {
            continue;
        }
        for (int half = 0; half < 2; ++half) {
            const bool lit = half == 1;
            Image button(w, h);
            // The radius is half the panel's height, (256 - 28) / 2 = 114, so both ends are full
            // half circles.
            const double m = 14, r = (h - 2 * m) / 2;
            if (lit) {
                // The glow goes down first and the opaque panel covers its middle, so it shows
                // only in the 14-pixel margin and round the ends.
                Glow(button, w / 2.0, h / 2.0, w * 0.55, {1.0, 0.70, 0.25}, 0.35);
                Panel(button, m, m, w - m, h - m, r, {1.0, 0.82, 0.35}, {0.95, 0.45, 0.08}, 1,
                      {1.0, 0.97, 0.85}, 7);
            } else {
                Panel(button, m, m, w - m, h - m, r, {0.16, 0.24, 0.46}, {0.06, 0.09, 0.22}, 0.92,
                      {0.45, 0.70, 1.0}, 5);
            }
            // A sheen over the upper half.
            FillShape(
                button,
                [&](double x, double y) {
                    return std::max(RoundedBox(x, y, m + 14, m + 10, w - m - 14, h / 2.0, r - 10),
                                    0.0 - 1.0);
                },
                [&](double, double y) {
                    // Fades from 0.16 at the panel's top edge to 0 at mid-height, so the sheen has
                    // no lower border.
                    return Solid({1, 1, 1}, 0.16 * (1 - (y - m) / (h / 2.0 - m)));
                },
                0, 0, w, h / 2 + 2);
            TextStyle text;
            text.face = "LiberationSans-Bold";
            text.size = 104;
            text.align = Align::Centre;
            // Both looks use the size at which the label clears the pointers of the lit one.
            const double room = w - 2 * (m + r * 0.75 + 40);
            // The room is 1024 - 2 * (14 + 85.5 + 40) = 745 pixels, so text reaches at most 372.5
            // from the middle and the pointers begin at 390.5. The size drops in steps of 4 and
            // stops at 40; a label too wide even then is drawn as it is, so labels have to be
            // short.
            while (text.size > 40 && type.Width(label, text) > room) {
                text.size -= 4;
            }
            if (lit) {
                text.colour = {0.18, 0.06, 0.02};
                text.outline = 0;
            } else {
                text.colour = {0.92, 0.96, 1.0};
                text.outline = 4;
                text.outlineColour = {0.02, 0.03, 0.10};
                text.outlineOpacity = 0.7;
            }
            // Centres the line box, not the visible letters, and moves it down by 2. It must
            // follow the loop above, since the line height depends on the final size.
            const double textTop = (h - type.LineHeight(text)) / 2.0 + 2;
            type.Draw(button, label, w / 2.0, textTop, text);
            if (lit) {
                // Pointers on both ends mark the focused button.
                for (int side = -1; side <= 1; side += 2) {
                    // `side` mirrors one triangle: its centre is 412.5 pixels left or right of the
                    // middle and its tip points outwards.
                    const double cx = w / 2.0 + side * (w / 2.0 - m - r * 0.75);
                    const std::vector<std::array<double, 2>> tri = {
                        {cx - side * 22.0, h / 2.0 - 30},
                        {cx - side * 22.0, h / 2.0 + 30},
                        {cx + side * 26.0, h / 2.0}};
                    FillShape(
                        button, [&](double x, double y) { return Polygon(x, y, tri); },
                        [](double, double) {
                            return Solid({0.18, 0.06, 0.02});
                        });
                }
            }
            Place(sheet, Resample(button, cellW, cellH), half * cellW, row * cellH);
        }
    }
    return {sheet};
}

// The seven title emblems in a grid of two columns and four rows (the last cell is empty).
std::vector<Image> TitleGlyphs(const RecipeSection& s) {
    const int cell = Size(s, "cell", 256);
    Image sheet(cell * 2, cell * 4);
    for (int i = 0; i < 7; ++i) {
        // Each emblem is drawn at twice the cell's size, so the shrinking smooths its edges
        // further. Cells fill row by row: number 5 lands in column 1 of row 2.
        Image big(cell * 2, cell * 2);
        Emblem(big, i);
        Place(sheet, Resample(big, cell, cell), (i % 2) * cell, (i / 2) * cell);
    }
    return {sheet};
}

// The program's icon: the ringed planetoid emblem on a rounded night-blue tile, drawn at four
// times its size and shrunk, so each of the icon's sizes is sharp at its own resolution.
std::vector<Image> AppIcon(const RecipeSection& s) {
    // Icon sizes need not be powers of two (48, 96, ...).
    const int size = s.Integer("size", 256);
    if (size < 16 || size > 1024) {
        throw std::runtime_error("[" + s.output + "]: size must be 16 to 1024");
    }
    const int big = size * 4;
    Image canvas(big, big);
    const double inset = big * 0.04;
    Panel(canvas, inset, inset, big - inset, big - inset, big * 0.18, {0.10, 0.16, 0.38},
          {0.02, 0.03, 0.12}, 1, {0.45, 0.70, 1.0}, big * 0.025);
    // The tile has to be painted before this, because Emblem blends over what is there. Number 0
    // is the ringed planetoid.
    Emblem(canvas, 0);
    return {Resample(canvas, size, size)};
}

// One block of the instruction screen: a heading and lines, each "key | explanation" or plain
// text that wraps.
struct InfoBlock {
    std::string heading;
    std::vector<std::string> lines;
};

// Paints the backdrop first, then two panels, and fills each from numbered recipe lines. The form
// of a line decides its look: a bar makes a key cap with an explanation, a leading star a bullet
// paragraph, and the rest are sub-headings. y carries the position down the column and is not
// checked against the panel's foot, so the recipe has to keep its text short enough.
std::vector<Image> InstructionScreen(const RecipeSection& s) {
    const int size = Size(s, "size", 1024);
    Typesetter type(s.Text("font_dir", ""));
    Image canvas(kScreenW, kScreenH);
    SpaceBackdrop(canvas, SeedOf(s), {0.02, 0.03, 0.09}, {0.06, 0.04, 0.14}, 500);
    Planet(canvas, kScreenW - 60, 90, 120, {0.40, 0.30, 0.70}, {0.06, 0.04, 0.14}, 0.55);
    Planet(canvas, 70, kScreenH - 40, 90, {0.25, 0.55, 0.55}, {0.03, 0.06, 0.10}, 0.45);

    TextStyle title;
    title.face = "LiberationSans-Bold";
    title.size = 50;
    title.colour = {1.0, 0.85, 0.40};
    title.outline = 3;
    title.outlineColour = {0.25, 0.08, 0.0};
    title.align = Align::Centre;
    type.Draw(canvas, s.Text("title", ""), kScreenW / 2.0, 22, title);

    const double columnTop = 100;
    const double columns[2][2] = {{30, 488}, {524, 994}};
    for (int col = 0; col < 2; ++col) {
        const double left = columns[col][0], right = columns[col][1];
        Panel(canvas, left, columnTop, right, col == 0 ? kScreenH - 30 : kScreenH - 110, 16,
              {0.07, 0.10, 0.24}, {0.03, 0.04, 0.12}, 0.82, {0.35, 0.60, 0.95}, 2);
        TextStyle heading;
        heading.face = "LiberationSans-Bold";
        heading.size = 28;
        heading.colour = {0.55, 0.85, 1.0};
        type.Draw(canvas, s.Text(col == 0 ? "left_heading" : "right_heading", ""), left + 20,
                  columnTop + 12, heading);
        double y = columnTop + 58;
        const std::string prefix = col == 0 ? "left_" : "right_";
        for (int i = 1; i <= 30; ++i) {
            char key[16];
            // Builds the keys left_01 to left_30 and right_01 to right_30. An absent or empty one
            // is skipped and takes no space, so the numbering may have gaps.
            std::snprintf(key, sizeof key, "%02d", i);
            const std::string line = s.Text(prefix + key, "");
            if (line.empty()) {
                continue;
            }
            // The bar is looked for before the star, so a line holding both is treated as a key
            // cap.
            const size_t bar = line.find('|');
            TextStyle body;
            body.face = "LiberationSans-Regular";
            body.size = 19;
            body.colour = {0.90, 0.93, 1.0};
            if (bar != std::string::npos) {
                // A key cap and what it does.
                std::string keyText = line.substr(0, bar);
                std::string what = line.substr(bar + 1);
                // Trims the blanks round the bar. For a key of only spaces the search returns
                // npos, and adding 1 wraps to 0, so everything is erased as intended.
                keyText.erase(keyText.find_last_not_of(' ') + 1);
                what.erase(0, what.find_first_not_of(' '));
                TextStyle cap = body;
                cap.face = "LiberationSans-Bold";
                cap.size = 17;
                cap.colour = {0.10, 0.07, 0.02};
                // The cap grows with its text, 9 pixels on either side, but is at least 40 wide so
                // that single letters get a proper key. A text 60 wide gives 78.
                const double capW = std::max(40, type.Width(keyText, cap) + 18);
                Panel(canvas, left + 20, y + 1, left + 20 + capW, y + 27, 6, {1.0, 0.90, 0.60},
                      {0.90, 0.62, 0.25}, 1, {1.0, 0.97, 0.88}, 1.5);
                cap.align = Align::Centre;
                type.Draw(canvas, keyText, left + 20 + capW / 2, y + 4, cap);
                // Explanations line up 160 pixels from the panel's left edge as long as the cap is
                // no wider than 128; a wider cap pushes only its own text to the right. In the
                // left column that is x 190, leaving 488 - 16 - 190 = 282 pixels to wrap in.
                const double textLeft = left + 20 + std::max(capW, 128.0) + 12;
                for (const std::string& part :
                     type.Wrap(what, static_cast<int>(right - 16 - textLeft), body)) {
                    type.Draw(canvas, part, textLeft, y + 3, body);
                    // y moves on by each wrapped line, so the next entry starts below however many
                    // lines the text needed.
                    y += type.LineHeight(body);
                }
                y += 9;
            } else if (line[0] == '*') {
                // A bullet paragraph.
                const std::string text = line.substr(line.find_first_not_of("* "));
                FillShape(
                    canvas,
                    [&](double px, double py) { return Circle(px, py, left + 28, y + 13, 4); },
                    [](double, double) {
                        return Solid({1.0, 0.75, 0.30});
                    });
                // The text starts 42 pixels in and may be the column's width less 60, so it ends
                // at least 18 pixels before the panel's right edge.
                for (const std::string& part :
                     type.Wrap(text, static_cast<int>(right - left - 60), body)) {
                    type.Draw(canvas, part, left + 42, y + 2, body);
                    y += type.LineHeight(body);
                }
                y += 7;
            } else {
                // A sub-heading is drawn in one piece and not wrapped, so it must fit the column's
                // width. It gets extra space above and below to set off the group it opens.
                TextStyle sub = body;
                sub.face = "LiberationSans-Bold";
                sub.colour = {1.0, 0.80, 0.40};
                y += 4;
                type.Draw(canvas, line, left + 20, y, sub);
                y += type.LineHeight(sub) + 4;
            }
        }
    }
    return {Resample(canvas, size, size)};
}

// The studio mark (left half) and the game's title card (right half), each a full screen.
std::vector<Image> Logos(const RecipeSection& s) {
    const int width = Size(s, "width", 2048), height = Size(s, "height", 1024);
    Typesetter type(s.Text("font_dir", ""));
    Image sheet(width, height);

    // The studio: a lantern of nested orbits on a warm dusk ground.
    Image studio(kScreenW, kScreenH);
    for (int y = 0; y < kScreenH; ++y) {
        for (int x = 0; x < kScreenW; ++x) {
            // The distance is measured in screen widths, so the glow of the ground is round on the
            // canvas. The dark colour is reached where r * 1.6 is 1, which is 640 pixels from the
            // centre.
            const double r = std::hypot(x - kScreenW / 2.0, y - kScreenH * 0.42) / kScreenW;
            studio.At(x, y) = Solid(Mix({0.20, 0.10, 0.08}, {0.03, 0.02, 0.04}, Clamp01(r * 1.6)));
        }
    }
    const double cx = kScreenW / 2.0, cy = kScreenH * 0.40;
    Glow(studio, cx, cy, 260, {1.0, 0.70, 0.30}, 0.55);
    for (int i = 0; i < 9; ++i) {
        // Nine ellipses 20 degrees apart fill half a turn, which is enough because an ellipse
        // looks the same after 180 degrees.
        const double a = kPi * i / 9;
        const double ca = std::cos(a), sa = std::sin(a);
        FillShape(
            studio,
            [&](double x, double y) {
                const double dx = x - cx, dy = y - cy;
                // Turns the point into the ellipse's own axes and stretches the short one, giving
                // orbits 150 by 42 pixels. The lines get thinner along the flat sides, since the
                // stretch applies to their thickness too. The box of 160 each way holds the long
                // axis at any angle.
                const double u = dx * ca + dy * sa, v = (-dx * sa + dy * ca) / 0.28;
                return std::abs(std::hypot(u, v) - 150) - 2.2;
            },
            [&](double, double) {
                return Solid({1.0, 0.80, 0.45}, 0.75);
            },
            static_cast<int>(cx) - 160, static_cast<int>(cy) - 160, static_cast<int>(cx) + 160,
            static_cast<int>(cy) + 160);
    }
    FillShape(
        studio, [&](double x, double y) { return Circle(x, y, cx, cy, 58); },
        [&](double x, double y) {
            // Squaring r keeps the core pale: half-way out only a quarter of the orange is mixed
            // in.
            const double r = std::hypot(x - cx, y - cy) / 58;
            return Solid(Mix({1.0, 0.98, 0.85}, {1.0, 0.60, 0.15}, r * r));
        },
        static_cast<int>(cx) - 62, static_cast<int>(cy) - 62, static_cast<int>(cx) + 62,
        static_cast<int>(cy) + 62);
    TextStyle studioName;
    studioName.face = "LiberationSerif-Bold";
    studioName.size = 64;
    studioName.colour = {1.0, 0.90, 0.70};
    studioName.align = Align::Centre;
    studioName.outline = 2;
    studioName.outlineColour = {0.25, 0.10, 0.02};
    type.Draw(studio, s.Text("studio", ""), cx, kScreenH * 0.68, studioName);
    // Starts as a copy of the name's style, so the centring carries over; the outline is switched
    // off by its width, which leaves the copied outline colour without effect.
    TextStyle studioLine = studioName;
    studioLine.face = "LiberationSerif-Italic";
    studioLine.size = 30;
    studioLine.outline = 0;
    studioLine.colour = {0.95, 0.75, 0.50};
    type.Draw(studio, s.Text("studio_line", ""), cx, kScreenH * 0.68 + 86, studioLine);
    // Each 4:3 screen is fitted to half the sheet, 1024 x 1024 at the default size, so it looks
    // stretched in the texture and regains its shape when that half is shown over a full screen.
    Place(sheet, Resample(studio, width / 2, height), 0, 0);

    // The title card: the game's name over planetoids in space.
    Image card(kScreenW, kScreenH);
    // The order below is the depth: backdrop, glow, planetoids, platform and then the text, each
    // blended over the last.
    SpaceBackdrop(card, SeedOf(s), {0.01, 0.02, 0.07}, {0.05, 0.03, 0.12}, 900);
    Glow(card, kScreenW * 0.5, kScreenH * 0.42, 420, {0.30, 0.20, 0.60}, 0.35);
    Planet(card, 170, 560, 150, {0.95, 0.55, 0.25}, {0.20, 0.05, 0.03});
    Planet(card, 860, 190, 95, {0.40, 0.85, 0.75}, {0.03, 0.12, 0.16});
    Planet(card, 720, 640, 48, {0.85, 0.85, 1.0}, {0.10, 0.10, 0.25});
    // A platform drifting between them.
    Panel(card, 470, 600, 610, 616, 8, {0.75, 0.78, 0.85}, {0.35, 0.38, 0.45}, 1, {0.15, 0.15, 0.2},
          2);
    TextStyle name;
    name.face = "LiberationSans-Bold";
    name.size = 230;
    name.colour = {1.0, 0.80, 0.30};
    name.outline = 8;
    name.outlineColour = {0.35, 0.08, 0.02};
    name.outlineOpacity = 1;
    name.align = Align::Centre;
    type.Draw(card, s.Text("title", ""), kScreenW / 2.0, kScreenH * 0.16, name);
    TextStyle sub;
    sub.face = "LiberationSans-Bold";
    sub.size = 40;
    sub.colour = {0.75, 0.90, 1.0};
    sub.outline = 2;
    sub.outlineColour = {0.02, 0.03, 0.10};
    sub.align = Align::Centre;
    type.Draw(card, s.Text("subtitle", ""), kScreenW / 2.0, kScreenH * 0.16 + 270, sub);
    // Copied from the subtitle, so its dark outline and centring apply here as well.
    TextStyle press = sub;
    press.face = "LiberationSans-Regular";
    press.size = 24;
    press.colour = {0.85, 0.85, 0.95};
    type.Draw(card, s.Text("press", ""), kScreenW / 2.0, kScreenH - 70, press);
    Place(sheet, Resample(card, width / 2, height), width / 2, 0);
    return {sheet};
}

// The game-over sheet: the won banner (top quarter), the lost banner (second quarter) and the
// button (lower half).
std::vector<Image> GameOver(const RecipeSection& s) {
    const int size = Size(s, "size", 1024);
    Typesetter type(s.Text("font_dir", ""));
    Image sheet(size, size);
    // Banners are shown 3:1 and the button 4.5:1 (its placement rectangle).
    const double buttonAspect = s.Number("button_aspect", 4.5);
    for (int b = 0; b < 2; ++b) {
        const bool won = b == 0;
        Image banner(1200, 400);
        const double m = 20;
        // A soft rim that fades out inside the banner's own cell, so no edge of the cell shows.
        FillShape(
            banner,
            [&](double x, double y) {
                // This box reaches 12 pixels beyond the panel drawn next on every side, and its
                // radius of 52 is the panel's 40 plus those 12, which keeps the rim equally wide
                // round the corners.
                return RoundedBox(x, y, m - 12, m + 8, 1200 - m + 12, 400 - m - 8, 52);
            },
            [&](double x, double y) {
                const double d = -RoundedBox(x, y, m - 12, m + 8, 1200 - m + 12, 400 - m - 8, 52);
                // The opacity climbs from 0 at the outer edge to 0.45 at 12 pixels in, exactly
                // where the panel begins, so the visible rim is all fade.
                return Solid(won ? Colour{1.0, 0.75, 0.25} : Colour{0.45, 0.55, 1.0},
                             0.45 * Clamp01(d / 12));
            });
        Panel(banner, m, m + 20, 1200 - m, 400 - m - 20, 40,
              won ? Colour{0.35, 0.18, 0.04} : Colour{0.10, 0.12, 0.30},
              won ? Colour{0.15, 0.06, 0.02} : Colour{0.03, 0.04, 0.12}, 0.92,
              won ? Colour{1.0, 0.85, 0.40} : Colour{0.55, 0.70, 1.0}, 6);
        TextStyle big;
        big.face = "LiberationSans-Bold";
        big.size = 150;
        big.colour = won ? Colour{1.0, 0.85, 0.35} : Colour{0.70, 0.82, 1.0};
        big.outline = 6;
        big.outlineColour = won ? Colour{0.30, 0.08, 0.0} : Colour{0.02, 0.03, 0.12};
        big.outlineOpacity = 1;
        big.align = Align::Centre;
        type.Draw(banner, s.Text(won ? "won" : "lost", ""), 600, 56, big);
        TextStyle small;
        small.face = "LiberationSans-Regular";
        small.size = 44;
        small.colour = {0.95, 0.95, 1.0};
        small.align = Align::Centre;
        type.Draw(banner, s.Text(won ? "won_line" : "lost_line", ""), 600, 258, small);
        // The won banner takes the top quarter and the lost one the next. At size 1024 each 1200 x
        // 400 canvas is squeezed to 1024 x 256.
        Place(sheet, Resample(banner, size, size / 4), 0, b * (size / 4));
    }
    // The height follows from the aspect: 1200 / 4.5 rounds to 267. The aspect must be positive
    // and below 37.5, since the panel's margins alone take 32 pixels.
    const int bw = 1200, bh = static_cast<int>(std::lround(bw / buttonAspect));
    Image button(bw, bh);
    const double m = 16, r = (bh - 2 * m) / 2;
    Panel(button, m, m, bw - m, bh - m, r, {1.0, 0.82, 0.35}, {0.95, 0.45, 0.08}, 1,
          {1.0, 0.97, 0.85}, 7);
    TextStyle label;
    label.face = "LiberationSans-Bold";
    label.size = 110;
    label.colour = {0.18, 0.06, 0.02};
    label.align = Align::Centre;
    type.Draw(button, s.Text("button", ""), bw / 2.0, (bh - type.LineHeight(label)) / 2.0 + 2,
              label);
    // Stretched to fill the whole lower half, 1024 x 512 at the default size; it looks right again
    // when drawn at the aspect it was made for.
    Place(sheet, Resample(button, size, size / 2), 0, size / 2);
    return {sheet};
}

// The settings screen: a 1024 x 768 backdrop with its title and one large panel for the rows
// (v 0 to 0.75), then a row's highlight bar (rows 800 to 880) and its plain bar (900 to 980).
std::vector<Image> SettingsScreen(const RecipeSection& s) {
    // Unlike the other screens this one has no size key: the sheet is fixed at 1024 x 1024, and
    // the rows named above are pixel positions in it.
    Typesetter type(s.Text("font_dir", ""));
    Image sheet(1024, 1024);
    Image canvas(kScreenW, kScreenH);
    SpaceBackdrop(canvas, SeedOf(s), {0.02, 0.03, 0.09}, {0.06, 0.04, 0.14}, 400);
    Planet(canvas, kScreenW - 70, kScreenH - 60, 110, {0.30, 0.45, 0.70}, {0.03, 0.05, 0.12}, 0.5);
    TextStyle title;
    title.face = "LiberationSans-Bold";
    title.size = 46;
    title.colour = {1.0, 0.85, 0.40};
    title.outline = 3;
    title.outlineColour = {0.25, 0.08, 0.0};
    title.align = Align::Centre;
    type.Draw(canvas, s.Text("title", ""), kScreenW / 2.0, 14, title);
    Panel(canvas, 40, 76, kScreenW - 40, kScreenH - 20, 16, {0.07, 0.10, 0.24}, {0.03, 0.04, 0.12},
          0.86, {0.35, 0.60, 0.95}, 2);
    // The canvas is copied pixel for pixel, without resampling, so its 768 rows end at exactly
    // three quarters of the sheet.
    Place(sheet, canvas, 0, 0);
    Image bar(1024, 80);
    Panel(bar, 4, 6, 1020, 74, 14, {0.95, 0.70, 0.25}, {0.75, 0.42, 0.10}, 0.55, {1.0, 0.92, 0.70},
          2);
    // Clear rows remain between the parts, 32 above this bar and 20 below it, so filtering at a
    // bar's edge meets transparent pixels instead of its neighbour. Both bars are partly
    // transparent and let the panel show through.
    Place(sheet, bar, 0, 800);
    Image plain(1024, 80);
    Panel(plain, 4, 6, 1020, 74, 14, {0.14, 0.20, 0.40}, {0.08, 0.11, 0.26}, 0.45,
          {0.30, 0.45, 0.75}, 1, 0.6);
    Place(sheet, plain, 0, 900);
    return {sheet};
}

}  // namespace

// Ties each kind name to its routine. The routines sit in the unnamed namespace, so other sources
// can reach them only through this table, and a new one has no effect until it is entered here.
void AddMenuKinds(TextureKinds& kinds) {
    kinds["menu_settings"] = SettingsScreen;
    kinds["menu_title_background"] = TitleBackground;
    kinds["menu_buttons"] = MenuButtons;
    kinds["menu_title_glyphs"] = TitleGlyphs;
    kinds["menu_instructions"] = InstructionScreen;
    kinds["menu_logos"] = Logos;
    kinds["menu_game_over"] = GameOver;
    kinds["app_icon"] = AppIcon;
}

}  // namespace assetgen
