#pragma once
// Floating-point RGBA images, their mip chains and their DDS encoding.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// A value limited to 0 to 1, as every generator's colours and weights are.
inline double Clamp01(double v) {
    return std::min(1.0, std::max(0.0, v));
}

using Rgba = std::array<double, 4>;

struct Image {
    int width = 0;
    int height = 0;
    std::vector<Rgba> pixels;  // rows top first

    Image() = default;
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Rgba{}) {}
    Rgba& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
    const Rgba& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The image halved in each dimension (minimum 1) by averaging; colour is averaged weighted by
// alpha so that transparent texels do not darken the edges of what stays visible.
Image Downsample(const Image& image);

// The full chain: the image, then halvings down to 1x1.
std::vector<Image> MipChain(const Image& image);

// A DDS file holding `faces` (1 for 2D, 6 for a cube map in the order +X, -X, +Y, -Y, +Z, -Z),
// each with its full mip chain, as A8R8G8B8 (withAlpha) or X8R8G8B8.
std::string EncodeDds(const std::vector<Image>& faces, bool withAlpha);

// A PNG file of the image with its alpha (8 bits per channel), for files outside the game's data
// such as the desktop icons.
std::string EncodePng(const Image& image);

}  // namespace assetgen
