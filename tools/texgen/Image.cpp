/*
 * Halves floating-point images into mip chains and turns them into the bytes of DDS and PNG files.
 * Both encoders build the complete file in a string and hand it back, leaving the disk to the
 * caller. EncodeDds writes a 128-byte header, then sends each face through MipChain, which repeats
 * Downsample until 1x1 is reached. Colours stay straight-alpha doubles until ToByte rounds them,
 * so repeated halving gathers no 8-bit rounding error.
 */
#include "tools/texgen/Image.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

namespace assetgen {
namespace {

// Writes the low byte first whatever the host's byte order, as DDS fields need: 0x20534444 comes
// out as 44 44 53 20, the letters "DDS ".
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// The clamp comes before the cast, so a value above 1 saturates at 255 instead of wrapping round.
// 0.5 gives 127.5, which rounds to 128.
uint8_t ToByte(double v) {
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

Image Downsample(const Image& image) {
    Image out(std::max(1, image.width / 2), std::max(1, image.height / 2));
    // A side that is already 1 is sampled once, which keeps the reads inside the image. An odd
    // side loses its last row or column: a width of 5 gives 2, made from columns 0 to 3.
    const int sx = image.width > 1 ? 2 : 1, sy = image.height > 1 ? 2 : 1;
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            Rgba sum{};
            double alphaSum = 0;
            for (int dy = 0; dy < sy; ++dy) {
                for (int dx = 0; dx < sx; ++dx) {
                    const Rgba& p = image.At(x * sx + dx, y * sy + dy);
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += p[c] * p[3];
                    }
                    alphaSum += p[3];
                    sum[3] += p[3];
                }
            }
            Rgba& o = out.At(x, y);
            const double n = sx * sy;
            for (int c = 0; c < 3; ++c) {
                // With four fully transparent texels the weighted mean would be 0 / 0, so their
                // colours are averaged plainly.
                if (alphaSum > 0) {
                    o[c] = sum[c] / alphaSum;
                } else {
                    double plain = 0;
                    for (int dy = 0; dy < sy; ++dy) {
                        for (int dx = 0; dx < sx; ++dx) {
                            plain += image.At(x * sx + dx, y * sy + dy)[c];
                        }
                    }
                    o[c] = plain / n;
                }
            }
            o[3] = sum[3] / n;
        }
    }
    return out;
}

std::vector<Image> MipChain(const Image& image) {
    std::vector<Image> chain{image};
    while (chain.back().width > 1 || chain.back().height > 1) {
        chain.push_back(Downsample(chain.back()));
    }
    return chain;
}

std::string EncodeDds(const std::vector<Image>& faces, bool withAlpha) {
    if (faces.size() != 1 && faces.size() != 6) {
        throw std::invalid_argument("a DDS file holds 1 or 6 faces");
    }
    const int width = faces[0].width, height = faces[0].height;
    for (const Image& face : faces) {
        if (face.width != width || face.height != height) {
            throw std::invalid_argument("cube faces differ in size");
        }
    }
    // The chain's length depends on the size alone, so a blank image serves to count it: 1024 x
    // 768 gives 11 levels.
    const auto levels = static_cast<uint32_t>(MipChain(Image(width, height)).size());
    const bool cube = faces.size() == 6;

    std::string out;
    PutU32(out, 0x20534444);  // "DDS "
    PutU32(out, 124);
    PutU32(out, 0x1 | 0x2 | 0x4 | 0x8 | 0x1000 | 0x20000);  // caps, size, pitch, format, mips
    PutU32(out, static_cast<uint32_t>(height));
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(width) * 4);  // pitch of the top level
    PutU32(out, 0);                                 // depth
    PutU32(out, levels);
    for (int i = 0; i < 11; ++i) {
        PutU32(out, 0);
    }
    PutU32(out, 32);
    PutU32(out, withAlpha ? 0x41 : 0x40);  // RGB, with ALPHAPIXELS when there is alpha
    PutU32(out, 0);
    PutU32(out, 32);
    PutU32(out, 0x00FF0000);
    PutU32(out, 0x0000FF00);
    PutU32(out, 0x000000FF);
    PutU32(out, withAlpha ? 0xFF000000 : 0);
    PutU32(out, 0x1000 | 0x8 | 0x400000);  // texture, complex, mipmap
    PutU32(out, cube ? 0x200 | 0xFC00 : 0);
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, 0);
    // A face's whole chain is written before the next face starts. The bytes go out blue, green,
    // red, alpha, which read as little-endian words match the masks in the header.
    for (const Image& face : faces) {
        for (const Image& level : MipChain(face)) {
            for (const Rgba& p : level.pixels) {
                out.push_back(static_cast<char>(ToByte(p[2])));
                out.push_back(static_cast<char>(ToByte(p[1])));
                out.push_back(static_cast<char>(ToByte(p[0])));
                out.push_back(static_cast<char>(withAlpha ? ToByte(p[3]) : 0xFF));
            }
        }
    }
    return out;
}

std::string EncodePng(const Image& image) {
    std::vector<uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 4);
    for (const Rgba& p : image.pixels) {
        for (double channel : p) {
            bytes.push_back(ToByte(channel));
        }
    }
    std::string out;
    const auto append = [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<size_t>(size));
    };
    // stb hands its output to the callback, which has no captures and so gets the string through
    // the context pointer. A result of 0 means failure.
    if (stbi_write_png_to_func(append, &out, image.width, image.height, 4, bytes.data(),
                               image.width * 4) == 0) {
        throw std::runtime_error("cannot encode a PNG");
    }
    return out;
}

}  // namespace assetgen
