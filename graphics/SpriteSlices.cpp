#include "graphics/SpriteSlices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace gfx = platform::gfx;

namespace {

// A bilinear tap at u reads the texels floor(u * w - 0.5) and the one after it, so texel i is
// read for u in [(i - 0.5) / w, (i + 1.5) / w); one texel more on each side keeps a little
// anisotropy and rounding inside the bound.
constexpr double kReachBefore = 1.5;
constexpr double kReachAfter = 2.5;

// Alpha is the fourth byte of an A8R8G8B8 texel.
constexpr size_t kTexelBytes = 4;
constexpr size_t kAlphaByte = 3;

class CellGrid {
  public:
    CellGrid(unsigned width, unsigned height)
        : columns_(static_cast<int>((width + kShownCellTexels - 1) / kShownCellTexels)),
          rows_(static_cast<int>((height + kShownCellTexels - 1) / kShownCellTexels)),
          cellU_(static_cast<double>(kShownCellTexels) / width),
          cellV_(static_cast<double>(kShownCellTexels) / height),
          marks_(static_cast<size_t>(columns_) * static_cast<size_t>(rows_), false) {}

    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    bool Marked(int column, int row) const { return marks_[Index(column, row)]; }

    // The cells a texture coordinate range reaches, wrapped into [0, 1) as a repeating sampler
    // wraps it: first and last cell, and whether the range wrapped round an edge.
    struct Span {
        int first[2] = {0, 0};
        int last[2] = {-1, -1};
    };
    Span Reach(double lo, double hi, double cell, int count) const {
        Span span;
        int parts = 0;
        const auto add = [&](double a, double b) {
            a = std::max(a, 0.0);
            b = std::min(b, 1.0);
            if (a >= b) {
                return;
            }
            span.first[parts] = std::clamp(static_cast<int>(std::floor(a / cell)), 0, count - 1);
            span.last[parts] = std::clamp(static_cast<int>(std::floor(b / cell)), 0, count - 1);
            ++parts;
        };
        add(lo, hi);
        if (lo < 0) {
            add(lo + 1, 1);
        } else if (hi > 1) {
            add(0, hi - 1);
        }
        return span;
    }

    static bool SameSpan(const Span& a, const Span& b) {
        return a.first[0] == b.first[0] && a.first[1] == b.first[1] && a.last[0] == b.last[0] &&
               a.last[1] == b.last[1];
    }

    // Marks every cell a non-zero texel of one mip level can reach.
    void MarkLevel(const gfx::MipLevel& level) {
        const unsigned w = level.width;
        const unsigned h = level.height;
        if (level.bytes.size() < size_t{w} * h * kTexelBytes) {
            return;
        }
        // The cells a texel's column reaches are the same on every row: found once per column.
        // Neighbouring columns mostly reach the same cells, so once a texel has marked them the
        // rest of its run of columns has nothing to add on that row and is passed over.
        std::vector<Span> columnReach(w);
        for (unsigned x = 0; x < w; ++x) {
            columnReach[x] = Reach((x - kReachBefore) / w, (x + kReachAfter) / w, cellU_, columns_);
        }
        std::vector<unsigned> runEnd(w);  // the first column after x that reaches other cells
        for (unsigned x = w; x-- > 0;) {
            runEnd[x] =
                x + 1 < w && SameSpan(columnReach[x], columnReach[x + 1]) ? runEnd[x + 1] : x + 1;
        }
        std::vector<bool> rowCells(static_cast<size_t>(columns_));
        for (unsigned y = 0; y < h; ++y) {
            std::fill(rowCells.begin(), rowCells.end(), false);
            bool any = false;
            const uint8_t* row = level.bytes.data() + size_t{y} * w * kTexelBytes;
            for (unsigned x = 0; x < w; ++x) {
                if (row[size_t{x} * kTexelBytes + kAlphaByte] == 0) {
                    continue;
                }
                any = true;
                const Span& s = columnReach[x];
                for (int part = 0; part < 2; ++part) {
                    for (int c = s.first[part]; c <= s.last[part]; ++c) {
                        rowCells[static_cast<size_t>(c)] = true;
                    }
                }
                x = runEnd[x] - 1;
            }
            if (!any) {
                continue;
            }
            const Span s = Reach((y - kReachBefore) / h, (y + kReachAfter) / h, cellV_, rows_);
            for (int part = 0; part < 2; ++part) {
                for (int r = s.first[part]; r <= s.last[part]; ++r) {
                    for (int c = 0; c < columns_; ++c) {
                        if (rowCells[static_cast<size_t>(c)]) {
                            marks_[Index(c, r)] = true;
                        }
                    }
                }
            }
        }
    }

  private:
    size_t Index(int column, int row) const {
        return static_cast<size_t>(row) * static_cast<size_t>(columns_) +
               static_cast<size_t>(column);
    }

    int columns_;
    int rows_;
    double cellU_;
    double cellV_;
    std::vector<bool> marks_;
};

}  // namespace

namespace {

// The marked cells as rectangles: runs of marked cells along each row, a run that repeats the
// row above's growing that rectangle downwards instead of starting one. The area is the share
// of the picture they cover.
std::vector<TextureArea> MergeCells(const CellGrid& grid, unsigned width, unsigned height,
                                    double& area) {
    struct Open {
        int first, last, top;
        bool continued;
    };
    std::vector<Open> open;
    std::vector<std::array<int, 4>> cells;  // first column, top row, last column, bottom row
    for (int row = 0; row <= grid.Rows(); ++row) {
        for (Open& o : open) {
            o.continued = false;
        }
        std::vector<Open> started;
        for (int c = 0; row < grid.Rows() && c < grid.Columns();) {
            if (!grid.Marked(c, row)) {
                ++c;
                continue;
            }
            int last = c;
            while (last + 1 < grid.Columns() && grid.Marked(last + 1, row)) {
                ++last;
            }
            const auto same = std::find_if(open.begin(), open.end(), [&](const Open& o) {
                return o.first == c && o.last == last;
            });
            if (same != open.end()) {
                same->continued = true;
            } else {
                started.push_back(Open{c, last, row, true});
            }
            c = last + 1;
        }
        for (const Open& o : open) {
            if (!o.continued) {
                cells.push_back({o.first, o.top, o.last, row - 1});
            }
        }
        std::erase_if(open, [](const Open& o) { return !o.continued; });
        open.insert(open.end(), started.begin(), started.end());
    }
    const double w = width;
    const double h = height;
    std::vector<TextureArea> shown;
    area = 0;
    for (const auto& [first, topRow, last, bottomRow] : cells) {
        const double u0 = first * kShownCellTexels / w;
        const double v0 = topRow * kShownCellTexels / h;
        const double u1 = std::min(1.0, (last + 1) * kShownCellTexels / w);
        const double v1 = std::min(1.0, (bottomRow + 1) * kShownCellTexels / h);
        area += (u1 - u0) * (v1 - v0);
        shown.push_back({static_cast<float>(u0), static_cast<float>(v0), static_cast<float>(u1),
                         static_cast<float>(v1)});
    }
    return shown;
}

}  // namespace

std::vector<std::vector<TextureArea>> ShownAreas(const gfx::TextureData& data) {
    if (data.format != gfx::PixelFormat::A8R8G8B8 || data.isCube || data.faces.empty() ||
        data.faces[0].empty()) {
        return {};
    }
    const gfx::MipLevel& top = data.faces[0][0];
    if (top.width < kShownSmallestSide || top.height < kShownSmallestSide) {
        return {};
    }
    CellGrid grid(top.width, top.height);
    std::vector<std::vector<TextureArea>> byLevel;
    for (const gfx::MipLevel& level : data.faces[0]) {
        grid.MarkLevel(level);
        double area = 0;
        std::vector<TextureArea> shown = MergeCells(grid, top.width, top.height, area);
        // Coarser levels reach farther still: no slicing pays from here on.
        if (area > kShownMostArea) {
            break;
        }
        byLevel.push_back(std::move(shown));
    }
    return byLevel;
}

int CoarsestLevelRead(float texelsPerPixel) {
    // Trilinear filtering at level of detail d reads levels floor(d) and floor(d) + 1; half a
    // level of slack covers a device's approximate level of detail.
    constexpr float kSlack = 0.5f;
    const float detail = texelsPerPixel > 1 ? std::log2(texelsPerPixel) : 0.0f;
    if (!(detail < 64)) {
        return 64;
    }
    return static_cast<int>(std::floor(detail + kSlack)) + 1;
}

std::vector<float> SliceVertices(const std::vector<TextureArea>& shown,
                                 const std::array<float, 4>& texRect) {
    const float uLow = std::min(texRect[0], texRect[2]);
    const float uHigh = std::max(texRect[0], texRect[2]);
    const float vLow = std::min(texRect[1], texRect[3]);
    const float vHigh = std::max(texRect[1], texRect[3]);
    if (!(uLow >= 0 && uHigh <= 1 && vLow >= 0 && vHigh <= 1 && uLow < uHigh && vLow < vHigh)) {
        return {};
    }
    const float uSpan = texRect[2] - texRect[0];
    const float vSpan = texRect[3] - texRect[1];
    std::vector<float> vertices;
    for (const TextureArea& area : shown) {
        const float u0 = std::max(area[0], uLow);
        const float u1 = std::min(area[2], uHigh);
        const float v0 = std::max(area[1], vLow);
        const float v1 = std::min(area[3], vHigh);
        if (u0 >= u1 || v0 >= v1) {
            continue;
        }
        // The quad's coordinates of the area's corners: the texture matrix takes s to
        // texRect[0] + s * uSpan, t to texRect[1] + t * vSpan.
        const float sa = (u0 - texRect[0]) / uSpan;
        const float sb = (u1 - texRect[0]) / uSpan;
        const float ta = (v0 - texRect[1]) / vSpan;
        const float tb = (v1 - texRect[1]) / vSpan;
        const auto corner = [&vertices](float s, float t) {
            vertices.insert(vertices.end(), {s - 0.5f, 0.5f - t, 0.0f, s, t});
        };
        corner(sa, ta);
        corner(sb, ta);
        corner(sb, tb);
        corner(sa, ta);
        corner(sb, tb);
        corner(sa, tb);
    }
    return vertices;
}
