/*
 * Checks the size, packs the colour bytes without alpha and passes them to stb_image_write, whose
 * implementation is compiled here.
 */
#include "platform/gfx/PngWriter.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace platform::gfx {

bool WritePngRgb(const std::string& path, const std::vector<uint8_t>& rgba, uint32_t width,
                 uint32_t height) {
    // Widened before multiplying, so the product does not wrap at 32 bits.
    const size_t pixels = size_t{width} * height;
    if (width == 0 || height == 0 || rgba.size() != pixels * 4) {
        return false;
    }
    std::vector<uint8_t> rgb(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = rgba[i * 4];
        rgb[i * 3 + 1] = rgba[i * 4 + 1];
        rgb[i * 3 + 2] = rgba[i * 4 + 2];
    }
    const int w = static_cast<int>(width);
    const int h = static_cast<int>(height);
    // The last argument is the row stride in bytes.
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

}  // namespace platform::gfx
