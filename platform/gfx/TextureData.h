#pragma once
// A texture as read from a file, before it reaches a device: one or six faces (a cube map), each
// with its chain of mip levels, in the file's pixel format.
#include <cstdint>
#include <vector>

namespace platform::gfx {

enum class PixelFormat {
    A8R8G8B8,  // 4 bytes a pixel, in memory B, G, R, A
    X8R8G8B8,  // the same, the fourth byte unused
    DXT1,      // 4x4 blocks of 8 bytes
    DXT3,      // 4x4 blocks of 16 bytes
    DXT5,      // 4x4 blocks of 16 bytes
};

struct MipLevel {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> bytes;  // rows top first, as stored in the file
};

struct TextureData {
    PixelFormat format = PixelFormat::A8R8G8B8;
    bool isCube = false;
    // 1 face for a 2D texture; 6 for a cube map in the order +X, -X, +Y, -Y, +Z, -Z.
    std::vector<std::vector<MipLevel>> faces;
};

}  // namespace platform::gfx
