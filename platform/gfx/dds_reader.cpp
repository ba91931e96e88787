/*
 * Turns the bytes of a DDS file into a TextureData, face by face and level by level. LoadDdsFile
 * reads the file whole and hands it to ReadDds, which checks the header, gets the layout from
 * FormatFromPixelFormat (and through it from FormatFromDx10), adds up the payload and then copies
 * it out with one running offset. SourceLevelSize serves both the adding and the copying, so once
 * the sum has been compared with the bytes present, the offset stays inside the buffer. Failures
 * are thrown as DdsReadError, and LoadDdsFile puts the path in front of those that ReadDds raises.
 */
#include "platform/gfx/dds_reader.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>

namespace platform::gfx {
namespace {

constexpr uint32_t kMagic = 0x20534444;  // "DDS "
constexpr size_t kHeaderEnd = 128;       // magic + 124-byte header
// Five u32 values between the plain header and the pixels; FormatFromDx10 reads the first four.
constexpr size_t kDx10HeaderSize = 20;

constexpr uint32_t kFlagMipMapCount = 0x20000;
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kCaps2CubeMap = 0x200;
// Six bits, 0x400 to 0x8000, one for each face.
constexpr uint32_t kCaps2AllFaces = 0xFC00;
constexpr uint32_t kCaps2Volume = 0x200000;

// A D3D9-class device takes textures up to this size; larger claims are treated as corrupt.
constexpr uint32_t kMaxDimension = 16384;
// Files are read whole; anything beyond this is not a texture this game ships.
constexpr std::streamoff kMaxFileSize = 512ll << 20;

// Packs the first character into the lowest byte, the order in which ReadU32 sees them in a file:
// 'D', 'X', 'T', '1' gives 0x31545844. The step through uint8_t keeps a negative char from
// spreading its sign over the higher bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// Builds the value from single bytes, least significant first, so neither the buffer's alignment
// nor the machine's byte order matters. The range is the caller's duty: offset + 4 bytes must
// exist.
uint32_t ReadU32(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Where the pixels of one level come from and how they become TextureData bytes.
enum class SourceLayout { Direct, Rgb24 };

// The format the texture will have and the form its pixels have in the file. The two differ for
// 24-bit RGB, stored with 3 bytes a pixel and delivered as X8R8G8B8 with 4.
struct Layout {
    PixelFormat format;
    SourceLayout source = SourceLayout::Direct;
    // Comes from the DX10 header alone; ReadDds joins it with the cube bit of caps2, so either
    // mark makes a cube map.
    bool cubeFromDx10 = false;
};

// The length check in ReadDds covers 128 bytes, so this header needs its own check for 148. The
// sRGB variants map to the same format as their UNORM partners; the colour space is not passed on.
Layout FormatFromDx10(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderEnd + kDx10HeaderSize) {
        throw DdsReadError("truncated DX10 header");
    }
    const uint32_t dxgiFormat = ReadU32(bytes, kHeaderEnd);
    const uint32_t dimension = ReadU32(bytes, kHeaderEnd + 4);
    const uint32_t miscFlag = ReadU32(bytes, kHeaderEnd + 8);
    const uint32_t arraySize = ReadU32(bytes, kHeaderEnd + 12);
    constexpr uint32_t kDimensionTexture2D = 3;
    constexpr uint32_t kMiscTextureCube = 0x4;
    if (dimension != kDimensionTexture2D) {
        throw DdsReadError("unsupported DX10 resource dimension " + std::to_string(dimension));
    }
    // For a cube map this field counts whole cubes, not faces, so 1 is right there too.
    if (arraySize != 1) {
        throw DdsReadError("unsupported DX10 texture array of size " + std::to_string(arraySize));
    }
    Layout layout{PixelFormat::A8R8G8B8};
    layout.cubeFromDx10 = (miscFlag & kMiscTextureCube) != 0;
    switch (dxgiFormat) {
        case 87:  // B8G8R8A8_UNORM
        case 91:  // B8G8R8A8_UNORM_SRGB
            layout.format = PixelFormat::A8R8G8B8;
            break;
        case 88:  // B8G8R8X8_UNORM
        case 93:  // B8G8R8X8_UNORM_SRGB
            layout.format = PixelFormat::X8R8G8B8;
            break;
        case 71:  // BC1_UNORM
        case 72:  // BC1_UNORM_SRGB
            layout.format = PixelFormat::DXT1;
            break;
        case 74:  // BC2_UNORM
        case 75:  // BC2_UNORM_SRGB
            layout.format = PixelFormat::DXT3;
            break;
        case 77:  // BC3_UNORM
        case 78:  // BC3_UNORM_SRGB
            layout.format = PixelFormat::DXT5;
            break;
        default:
            throw DdsReadError("unsupported DXGI format " + std::to_string(dxgiFormat));
    }
    return layout;
}

// Picks the layout from the flags; a FourCC wins when the RGB bit is set as well. It reads up to
// byte 108, inside the 128 that ReadDds has checked.
Layout FormatFromPixelFormat(std::span<const uint8_t> bytes) {
    // The pixel format block sits at byte 76 of the file (after magic, 18 u32 of header).
    constexpr size_t kPf = 76;
    if (ReadU32(bytes, kPf) != 32) {
        throw DdsReadError("bad pixel format size");
    }
    const uint32_t flags = ReadU32(bytes, kPf + 4);
    const uint32_t fourCC = ReadU32(bytes, kPf + 8);
    const uint32_t bitCount = ReadU32(bytes, kPf + 12);
    const uint32_t rMask = ReadU32(bytes, kPf + 16);
    const uint32_t gMask = ReadU32(bytes, kPf + 20);
    const uint32_t bMask = ReadU32(bytes, kPf + 24);
    const uint32_t aMask = ReadU32(bytes, kPf + 28);

    if (flags & kPfFourCC) {
        if (fourCC == FourCC('D', 'X', 'T', '1')) {
            return {PixelFormat::DXT1};
        }
        if (fourCC == FourCC('D', 'X', 'T', '3')) {
            return {PixelFormat::DXT3};
        }
        if (fourCC == FourCC('D', 'X', 'T', '5')) {
            return {PixelFormat::DXT5};
        }
        if (fourCC == FourCC('D', 'X', '1', '0')) {
            return FormatFromDx10(bytes);
        }
        // The code goes into the message as text, with bytes outside printable ASCII shown as '?'.
        // The fifth character stays zero and ends the string.
        char name[5] = {};
        for (int i = 0; i < 4; ++i) {
            const char c = static_cast<char>((fourCC >> (8 * i)) & 0xFF);
            name[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        throw DdsReadError(std::string("unsupported FourCC \"") + name + "\"");
    }
    if (flags & kPfRgb) {
        const bool rgbMasks = rMask == 0x00FF0000 && gMask == 0x0000FF00 && bMask == 0x000000FF;
        if (bitCount == 32 && rgbMasks) {
            // An alpha channel anywhere but the top byte is a layout of its own, not one of these
            // two; without the alpha flag the top byte is padding whatever its mask says.
            const bool alpha = (flags & kPfAlphaPixels) != 0;
            if (alpha && aMask != 0xFF000000 && aMask != 0) {
                throw DdsReadError("unsupported 32-bit alpha mask " + std::to_string(aMask));
            }
            // The alpha flag with mask 0xFF000000 gives A8R8G8B8; the flag with mask 0, or no
            // flag, gives X8R8G8B8.
            return {alpha && aMask == 0xFF000000 ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8};
        }
        if (bitCount == 24 && rgbMasks) {
            return {PixelFormat::X8R8G8B8, SourceLayout::Rgb24};
        }
        throw DdsReadError("unsupported RGB layout of " + std::to_string(bitCount) + " bits");
    }
    throw DdsReadError("unsupported pixel format (neither RGB nor FourCC)");
}

// Bytes a level takes in the file, which is the step the read offset must make. For 24-bit files
// that is less than the level has in TextureData: 5x3 pixels take 45 bytes here and 60 once
// widened.
uint64_t SourceLevelSize(const Layout& layout, uint32_t width, uint32_t height) {
    if (layout.source == SourceLayout::Rgb24) {
        return uint64_t{width} * height * 3;
    }
    return MipLevelSize(layout.format, width, height);
}

// Keeps the order blue, green, red and adds 0xFF as the fourth byte. Output size and loop both
// count whole triples, so 7 bytes in give 8 out and the seventh is ignored.
std::vector<uint8_t> ExpandRgb24(std::span<const uint8_t> source) {
    std::vector<uint8_t> out(source.size() / 3 * 4);
    for (size_t i = 0, o = 0; i + 2 < source.size(); i += 3, o += 4) {
        out[o] = source[i];
        out[o + 1] = source[i + 1];
        out[o + 2] = source[i + 2];
        out[o + 3] = 0xFF;
    }
    return out;
}

}  // namespace

// DXT sides are rounded up to whole blocks: 10x6 is 3 by 2 blocks, 48 bytes in DXT1 and 96 in DXT3
// or DXT5. A 1x1 level still takes a full block.
uint64_t MipLevelSize(PixelFormat format, uint32_t width, uint32_t height) {
    switch (format) {
        case PixelFormat::A8R8G8B8:
        case PixelFormat::X8R8G8B8:
            return uint64_t{width} * height * 4;
        case PixelFormat::DXT1:
        case PixelFormat::DXT3:
        case PixelFormat::DXT5: {
            // In 64 bits: width + 3 would wrap for the largest 32-bit sizes.
            const uint64_t blocks = std::max<uint64_t>(1, (uint64_t{width} + 3) / 4) *
                                    std::max<uint64_t>(1, (uint64_t{height} + 3) / 4);
            return blocks * (format == PixelFormat::DXT1 ? 8 : 16);
        }
    }
    return 0;
}

// The order of the checks matters: the length comes first because ReadU32 does not test it, and
// the limit on the dimensions comes before the level sums, which it keeps small. The result owns
// copies of the pixels, so `bytes` may go away afterwards.
TextureData ReadDds(std::span<const uint8_t> bytes) {
    if (bytes.size() < kHeaderEnd) {
        throw DdsReadError("file too short for a DDS header (" + std::to_string(bytes.size()) +
                           " bytes)");
    }
    if (ReadU32(bytes, 0) != kMagic) {
        throw DdsReadError("not a DDS file (bad magic)");
    }
    // The stated size leaves out the four magic bytes: 128 - 4.
    if (ReadU32(bytes, 4) != 124) {
        throw DdsReadError("bad DDS header size");
    }
    const uint32_t flags = ReadU32(bytes, 8);
    const uint32_t height = ReadU32(bytes, 12);
    const uint32_t width = ReadU32(bytes, 16);
    const uint32_t depth = ReadU32(bytes, 24);
    const uint32_t mipMapCount = ReadU32(bytes, 28);
    const uint32_t caps2 = ReadU32(bytes, 112);

    if (width == 0 || height == 0 || width > kMaxDimension || height > kMaxDimension) {
        throw DdsReadError("bad texture size " + std::to_string(width) + "x" +
                           std::to_string(height));
    }
    if ((caps2 & kCaps2Volume) || depth > 1) {
        throw DdsReadError("volume textures are not supported");
    }

    const Layout layout = FormatFromPixelFormat(bytes);
    // Repeats the test that sends FormatFromPixelFormat to the DX10 header. The two must agree, or
    // the pixels would be read 20 bytes off.
    const bool dx10 =
        ReadU32(bytes, 84) == FourCC('D', 'X', '1', '0') && (ReadU32(bytes, 80) & kPfFourCC);
    const size_t dataStart = kHeaderEnd + (dx10 ? kDx10HeaderSize : 0);

    bool isCube = layout.cubeFromDx10;
    if (caps2 & kCaps2CubeMap) {
        if ((caps2 & kCaps2AllFaces) != kCaps2AllFaces) {
            throw DdsReadError("cube maps without all six faces are not supported");
        }
        isCube = true;
    }
    if (isCube && width != height) {
        throw DdsReadError("cube map faces are not square");
    }

    // Halves the longer side down to 1: 256x64 has 9 levels. Refusing longer chains also keeps the
    // shifts by `level` below at 14 or less, as 16384 has 15 levels.
    uint32_t fullChain = 1;
    for (uint32_t s = std::max(width, height); s > 1; s /= 2) {
        ++fullChain;
    }
    // A count without its flag, or the flag with a count of 0, means a single level.
    uint32_t levels = 1;
    if ((flags & kFlagMipMapCount) && mipMapCount > 0) {
        levels = mipMapCount;
    }
    if (levels > fullChain) {
        throw DdsReadError("mip map count " + std::to_string(levels) + " exceeds the chain of " +
                           std::to_string(width) + "x" + std::to_string(height));
    }

    // The whole payload is sized before anything is allocated.
    const uint32_t faceCount = isCube ? 6 : 1;
    uint64_t faceBytes = 0;
    // The shorter side reaches 1 first and is held there: level 7 of 256x64 is 2x1.
    for (uint32_t level = 0; level < levels; ++level) {
        faceBytes +=
            SourceLevelSize(layout, std::max(1u, width >> level), std::max(1u, height >> level));
    }
    // Cannot wrap: where dataStart includes the DX10 header, FormatFromDx10 has already required
    // its bytes.
    const uint64_t available = bytes.size() - dataStart;
    // Surplus bytes after the last level are accepted and ignored.
    if (faceBytes * faceCount > available) {
        throw DdsReadError("truncated pixel data: " + std::to_string(faceBytes * faceCount) +
                           " bytes needed, " + std::to_string(available) + " present");
    }

    TextureData texture;
    texture.format = layout.format;
    texture.isCube = isCube;
    texture.faces.resize(faceCount);
    // Each face is stored with its complete chain before the next one starts, so the offset runs
    // on through both loops.
    size_t offset = dataStart;
    for (auto& face : texture.faces) {
        face.resize(levels);
        for (uint32_t level = 0; level < levels; ++level) {
            MipLevel& mip = face[level];
            mip.width = std::max(1u, width >> level);
            mip.height = std::max(1u, height >> level);
            const size_t size = static_cast<size_t>(SourceLevelSize(layout, mip.width, mip.height));
            const auto source = bytes.subspan(offset, size);
            if (layout.source == SourceLayout::Rgb24) {
                mip.bytes = ExpandRgb24(source);
            } else {
                mip.bytes.assign(source.begin(), source.end());
            }
            offset += size;
        }
    }
    return texture;
}

TextureData LoadDdsFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw DdsReadError("cannot open \"" + path + "\"");
    }
    // Opened at the end, the stream's position is the file size; a failed tellg gives -1, which
    // the next check refuses.
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileSize) {
        throw DdsReadError("cannot read \"" + path + "\" (not a regular file or too large)");
    }
    // Read into storage that is not cleared first: a start-up reads megabytes of pictures.
    const auto bytes = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(size));
    in.seekg(0);
    // An empty file skips the read and is then refused by ReadDds as too short.
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.get()), size)) {
        throw DdsReadError("cannot read \"" + path + "\"");
    }
    // Rethrown with the path in front; the errors raised above name it already.
    try {
        return ReadDds(std::span<const uint8_t>(bytes.get(), static_cast<size_t>(size)));
    } catch (const DdsReadError& e) {
        throw DdsReadError("\"" + path + "\": " + e.what());
    }
}

}  // namespace platform::gfx
