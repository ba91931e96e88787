#pragma once
// A screen sprite whose picture is mostly clear (the HUD frame: a border, two panels and a glow
// round a transparent middle) is drawn as the few rectangles of its quad that can show anything
// instead of the whole quad, so a software rasteriser does not shade and blend the screen's
// middle for nothing. The rectangles keep the quad's own mapping of screen to texture, so every
// pixel they cover gets the colour the whole quad gives it, and the pixels they leave out are
// the ones the quad's pass discards (their texels are fully transparent on every mip level).
#include <array>
#include <vector>

#include "platform/gfx/TextureData.h"

// A rectangle of texture coordinates: uMin, vMin, uMax, vMax.
using TextureArea = std::array<float, 4>;

// The cells of a square grid over the texture (kShownCellTexels texels of the top level a side)
// that a texel with a non-zero alpha can reach through filtering (the texels a bilinear tap
// reads, one texel more for safety, wrapping round the edges as the sampler does), merged into
// rectangles, by the coarsest mip level a draw reads: entry k holds what levels 0 to k can show.
// There are only as many entries as cover at most kShownMostArea of the picture, none for a
// picture without alpha or one smaller than kShownSmallestSide either way: a draw that reads
// coarser levels than that draws the whole quad.
constexpr int kShownCellTexels = 32;
constexpr unsigned kShownSmallestSide = 256;
constexpr float kShownMostArea = 0.75f;
std::vector<std::vector<TextureArea>> ShownAreas(const platform::gfx::TextureData& data);

// The coarsest mip level a draw may read when one pixel spans at most this many texels along
// either axis of the texture.
int CoarsestLevelRead(float texelsPerPixel);

// The vertices (x, y, 0, s, t, as the unit quad's: position from -0.5 to 0.5, y up, and texture
// coordinate s, t from 0 to 1 before the sprite's texture matrix maps them into texRect) of two
// triangles for each shown area that meets texRect. Empty when texRect reaches outside the
// texture (a repeating sprite) or is empty; then the whole quad is drawn.
std::vector<float> SliceVertices(const std::vector<TextureArea>& shown,
                                 const std::array<float, 4>& texRect);
