// Texture routines of the bubble art: the thought bubbles above the bots' heads. One picture
// holds every bubble, one square frame per row, stacked from the top. Each frame is a cartoon
// thought cloud whose tail of small puffs runs down to the lower left corner (the corner that
// sits on the bot's head) with a pictogram of the bot's role inside: a figure for a plain
// fighter, a gold crown over it for a leader, a crosshair for a bot aiming at the player, two
// figures side by side for a team-mate on its way to the player, three dots before the first
// thought. Foes are drawn in red, friends in green, so the side reads before the shape does.
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "tools/texgen/Image.h"
#include "tools/texgen/Textures.h"

namespace assetgen {
namespace {

struct P {
    double x;
    double y;
};

using Colour = std::array<double, 3>;

double Circle(P p, P c, double r) {
    return std::hypot(p.x - c.x, p.y - c.y) - r;
}

double Box(P p, P c, P half, double radius) {
    const double qx = std::abs(p.x - c.x) - (half.x - radius);
    const double qy = std::abs(p.y - c.y) - (half.y - radius);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) -
           radius;
}

// Distance to the segment a-b minus a half width: a stroke with round ends.
double Stroke(P p, P a, P b, double halfWidth) {
    const double vx = b.x - a.x;
    const double vy = b.y - a.y;
    const double t = Clamp01(((p.x - a.x) * vx + (p.y - a.y) * vy) / (vx * vx + vy * vy));
    return std::hypot(p.x - a.x - t * vx, p.y - a.y - t * vy) - halfWidth;
}

// Signed distance to a closed polygon (negative inside), any winding.
double Polygon(P p, const std::vector<P>& v) {
    double d = (p.x - v[0].x) * (p.x - v[0].x) + (p.y - v[0].y) * (p.y - v[0].y);
    double sign = 1.0;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        const double ex = v[j].x - v[i].x;
        const double ey = v[j].y - v[i].y;
        const double wx = p.x - v[i].x;
        const double wy = p.y - v[i].y;
        const double t = Clamp01((wx * ex + wy * ey) / (ex * ex + ey * ey));
        const double bx = wx - ex * t;
        const double by = wy - ey * t;
        d = std::min(d, bx * bx + by * by);
        const bool c1 = p.y >= v[i].y;
        const bool c2 = p.y < v[j].y;
        const bool c3 = ex * wy > ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) {
            sign = -sign;
        }
    }
    return sign * std::sqrt(d);
}

// The roles, by frame.
enum class Icon { kFigure, kLeader, kCrosshair, kPair, kDots };

struct FrameLook {
    Icon icon;
    Colour ink;   // the pictogram
    Colour edge;  // the cloud's outline
};

constexpr Colour kFoe{0.86, 0.14, 0.10};
constexpr Colour kFoeEdge{0.45, 0.04, 0.03};
constexpr Colour kFriend{0.12, 0.68, 0.22};
constexpr Colour kFriendEdge{0.04, 0.32, 0.08};
constexpr Colour kGold{1.0, 0.78, 0.12};
constexpr Colour kGrey{0.45, 0.45, 0.50};
constexpr Colour kGreyEdge{0.20, 0.20, 0.24};
constexpr Colour kOutline{0.08, 0.06, 0.06};

// Frame r shows: 0 a foe, 1 a foe leader, 2 a friend, 3 a friend leader, 4 a foe aiming at the
// player, 5 a friend heading for the player, 6 nothing decided yet.
const std::array<FrameLook, 7> kFrames = {{
    {Icon::kFigure, kFoe, kFoeEdge},
    {Icon::kLeader, kFoe, kFoeEdge},
    {Icon::kFigure, kFriend, kFriendEdge},
    {Icon::kLeader, kFriend, kFriendEdge},
    {Icon::kCrosshair, kFoe, kFoeEdge},
    {Icon::kPair, kFriend, kFriendEdge},
    {Icon::kDots, kGrey, kGreyEdge},
}};

// The cloud, in frame units (x right, y down, 0 to 1): scalloped puffs around the middle of the
// upper right and a tail of shrinking puffs towards the lower left corner.
double Cloud(P p) {
    const std::array<std::array<double, 3>, 8> puffs = {{{0.58, 0.42, 0.27},
                                                         {0.35, 0.46, 0.17},
                                                         {0.81, 0.46, 0.16},
                                                         {0.44, 0.24, 0.17},
                                                         {0.70, 0.23, 0.17},
                                                         {0.46, 0.62, 0.16},
                                                         {0.71, 0.62, 0.16},
                                                         {0.58, 0.16, 0.12}}};
    double d = 1e9;
    for (const auto& c : puffs) {
        d = std::min(d, Circle(p, {c[0], c[1]}, c[2]));
    }
    return d;
}

double Tail(P p) {
    return std::min(Circle(p, {0.22, 0.80}, 0.065), Circle(p, {0.10, 0.92}, 0.042));
}

// A standing figure: round head over rounded shoulders, at centre c, scaled by s.
double Figure(P p, P c, double s) {
    const double head = Circle(p, {c.x, c.y - 0.10 * s}, 0.072 * s);
    const double body = Box(p, {c.x, c.y + 0.085 * s}, {0.12 * s, 0.095 * s}, 0.07 * s);
    // A thin gap between head and shoulders keeps them apart when small.
    const double neckGap = -Box(p, {c.x, c.y - 0.02 * s}, {0.2 * s, 0.008 * s}, 0.0);
    return std::min(head, std::max(body, neckGap));
}

double Crown(P p, P c) {
    // Base just above the figure's head at c.
    const double by = c.y - 0.195;
    const std::vector<P> outline = {{c.x - 0.095, by},         {c.x - 0.115, by - 0.115},
                                    {c.x - 0.050, by - 0.055}, {c.x, by - 0.135},
                                    {c.x + 0.050, by - 0.055}, {c.x + 0.115, by - 0.115},
                                    {c.x + 0.095, by}};
    return Polygon(p, outline);
}

double Crosshair(P p, P c) {
    const double ring = std::abs(Circle(p, c, 0.15)) - 0.024;
    double ticks = 1e9;
    const double in = 0.07;
    const double out = 0.23;
    ticks = std::min(ticks, Stroke(p, {c.x - out, c.y}, {c.x - in, c.y}, 0.022));
    ticks = std::min(ticks, Stroke(p, {c.x + in, c.y}, {c.x + out, c.y}, 0.022));
    ticks = std::min(ticks, Stroke(p, {c.x, c.y - out}, {c.x, c.y - in}, 0.022));
    ticks = std::min(ticks, Stroke(p, {c.x, c.y + in}, {c.x, c.y + out}, 0.022));
    const double dot = Circle(p, c, 0.035);
    return std::min({ring, ticks, dot});
}

// Coverage of a shape at distance d (frame units) with px the size of a pixel.
double Cover(double d, double px) {
    return Clamp01(0.5 - d / px);
}

// src over dst, both straight (not premultiplied) colours.
Rgba Over(const Rgba& dst, const Colour& colour, double alpha) {
    const double a = alpha + dst[3] * (1 - alpha);
    if (a <= 0) {
        return {0, 0, 0, 0};
    }
    Rgba out{0, 0, 0, a};
    for (int c = 0; c < 3; ++c) {
        out[c] = (colour[c] * alpha + dst[c] * dst[3] * (1 - alpha)) / a;
    }
    return out;
}

// Paints a filled shape with a dark outline of the given width.
Rgba Ink(Rgba pixel, double d, double outline, const Colour& fill, double px) {
    pixel = Over(pixel, kOutline, Cover(d - outline, px));
    return Over(pixel, fill, Cover(d, px));
}

Rgba FramePixel(const FrameLook& look, P p, double px) {
    Rgba pixel{0, 0, 0, 0};
    const double outline = 0.028;
    const double cloud = std::min(Cloud(p), Tail(p));
    // Outline in the side's dark colour, then the pale inside with a soft shade towards the
    // lower right, as if lit from the upper left.
    pixel = Over(pixel, look.edge, Cover(cloud - outline, px));
    const double shade = 0.97 - 0.10 * Clamp01((p.x + p.y - 0.6) / 0.9);
    pixel = Over(pixel, Colour{shade, shade, shade * 1.01}, Cover(cloud, px));

    const P centre{0.58, 0.47};
    const double line = 0.02;
    switch (look.icon) {
        case Icon::kFigure:
            pixel = Ink(pixel, Figure(p, centre, 1.25), line, look.ink, px);
            break;
        case Icon::kLeader: {
            const P lower{centre.x, centre.y + 0.05};
            pixel = Ink(pixel, Figure(p, lower, 1.1), line, look.ink, px);
            pixel = Ink(pixel, Crown(p, {lower.x, lower.y - 0.01}), line, kGold, px);
            break;
        }
        case Icon::kCrosshair:
            pixel = Ink(pixel, Crosshair(p, {centre.x, centre.y - 0.03}), line, look.ink, px);
            break;
        case Icon::kPair:
            pixel =
                Ink(pixel, Figure(p, {centre.x + 0.11, centre.y + 0.02}, 0.95), line, look.ink, px);
            pixel =
                Ink(pixel, Figure(p, {centre.x - 0.11, centre.y + 0.05}, 0.95), line, look.ink, px);
            break;
        case Icon::kDots:
            for (int i = -1; i <= 1; ++i) {
                pixel = Ink(pixel, Circle(p, {centre.x + 0.13 * i, centre.y - 0.04}, 0.045), line,
                            look.ink, px);
            }
            break;
    }
    return pixel;
}

std::vector<Image> Bubbles(const RecipeSection& section) {
    const int size = section.Integer("frame_size", 128);
    const int frames = section.Integer("frames", 7);
    if (size < 8 || frames != static_cast<int>(kFrames.size())) {
        throw std::runtime_error("thought_bubbles needs frame_size >= 8 and frames = 7");
    }
    // Each pixel averages a few samples, so the outlines stay smooth at every size.
    const int samples = std::max(1, section.Integer("samples", 3));
    Image image(size, size * frames);
    const double px = 1.0 / size;
    for (int r = 0; r < frames; ++r) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                Rgba sum{0, 0, 0, 0};
                for (int sy = 0; sy < samples; ++sy) {
                    for (int sx = 0; sx < samples; ++sx) {
                        const P p{(x + (sx + 0.5) / samples) * px, (y + (sy + 0.5) / samples) * px};
                        const Rgba s = FramePixel(kFrames[static_cast<size_t>(r)], p, px);
                        for (int c = 0; c < 3; ++c) {
                            sum[c] += s[c] * s[3];
                        }
                        sum[3] += s[3];
                    }
                }
                Rgba out{0, 0, 0, sum[3] / (samples * samples)};
                if (sum[3] > 0) {
                    for (int c = 0; c < 3; ++c) {
                        out[c] = sum[c] / sum[3];
                    }
                }
                image.At(x, r * size + y) = out;
            }
        }
    }
    return {image};
}

}  // namespace

void AddBubbleKinds(TextureKinds& kinds) {
    kinds["thought_bubbles"] = Bubbles;
}

}  // namespace assetgen
