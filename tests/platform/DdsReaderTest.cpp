/*
 * Feeds DDS files to the reader and compares the decoded faces and mip levels with pictures the
 * tests know. The files come from ImageMagick or from the project's own encoder, so the reader is
 * measured against an independent writer as well. Rejection tests start from a file that loads,
 * patch header fields by byte offset or cut the end off, and expect DdsReadError. Two small block
 * decoders turn DXT data back into colours, and one shared consistency check covers the shape of a
 * decoded texture, including those that survive random damage.
 */
#include "platform/gfx/dds_reader.h"

#include <array>
#include <cstring>
#include <random>

#include "tests/platform/AssetTestFiles.h"
#include "tools/texgen/Image.h"

using platform::gfx::DdsReadError;
using platform::gfx::LoadDdsFile;
using platform::gfx::MipLevelSize;
using platform::gfx::PixelFormat;
using platform::gfx::ReadDds;
using platform::gfx::TextureData;

namespace {

// The order r, g, b, a is the order the PAM writer emits. Decoded 32-bit texels are stored as b,
// g, r, a, so the comparisons below swap the ends.
struct Pixel {
    uint8_t r, g, b, a;
};

// A small picture with a different colour and alpha in every texel.
std::vector<Pixel> TestPixels(int w, int h) {
    // The casts wrap modulo 256 for larger pictures: x = 15 gives red 460, stored as 204. At 8x4
    // nothing wraps and the four channels follow different formulas, so a swapped channel or a
    // shifted row shows up.
    std::vector<Pixel> pixels;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            pixels.push_back({static_cast<uint8_t>(x * 30 + 10), static_cast<uint8_t>(y * 50 + 5),
                              static_cast<uint8_t>(200 - x * 10 - y * 7),
                              static_cast<uint8_t>(64 + x * 20 + y)});
        }
    }
    return pixels;
}

// Writes `pixels` as a PAM file that ImageMagick reads exactly.
void WritePam(const std::string& path, int w, int h, const std::vector<Pixel>& pixels, bool alpha) {
    // DEPTH must equal the bytes pushed per pixel below, and the samples start straight after the
    // ENDHDR line. If the two disagreed, ImageMagick would take bytes of one pixel for the next.
    std::string text = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                       "\nDEPTH " + (alpha ? "4" : "3") + "\nMAXVAL 255\nTUPLTYPE " +
                       (alpha ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    for (const Pixel& p : pixels) {
        text.push_back(static_cast<char>(p.r));
        text.push_back(static_cast<char>(p.g));
        text.push_back(static_cast<char>(p.b));
        if (alpha) {
            text.push_back(static_cast<char>(p.a));
        }
    }
    WriteText(path, text);
}

// A DDS file that ImageMagick wrote from a picture of w x h with the given compression.
std::vector<uint8_t> MagickDds(const ScratchFolder& dir, int w, int h, bool alpha,
                               const std::string& compression) {
    // Both file names are fixed, so each call in a folder overwrites the last one's files. That is
    // harmless because the result is returned as bytes in memory. If the conversion fails, the
    // expectation records it and the function still goes on to read.
    WritePam(dir / "in.pam", w, h, TestPixels(w, h), alpha);
    EXPECT_TRUE(Convert(dir / "in.pam" + " -define dds:compression=" + compression + " " +
                        dir / "out.dds"));
    return ReadBytes(dir / "out.dds");
}

// Stores v with its lowest byte first, as DDS headers do: 0x30315844 becomes the bytes 44 58 31
// 30. The vector must already reach offset + 4, as nothing here grows it.
void PutU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The same file with its pixel format moved into a DX10 extension header.
std::vector<uint8_t> AsDx10(std::vector<uint8_t> bytes, uint32_t dxgiFormat, uint32_t miscFlag,
                            uint32_t dimension = 3, uint32_t arraySize = 1) {
    // Flags 0x4 make the reader look at the FourCC instead of the bit masks. The old masks stay in
    // place but no longer describe the format.
    PutU32(bytes, 80, 0x4);
    PutU32(bytes, 84, 0x30315844);  // "DX10"
    std::vector<uint8_t> extra(20, 0);
    PutU32(extra, 0, dxgiFormat);
    PutU32(extra, 4, dimension);
    PutU32(extra, 8, miscFlag);
    PutU32(extra, 12, arraySize);
    // The extension belongs right after the 4-byte magic and the 124-byte header, hence 128. The
    // input must be at least that long. It was taken by value, so the caller's file is unchanged,
    // and the last four extension bytes stay zero.
    bytes.insert(bytes.begin() + 128, extra.begin(), extra.end());
    return bytes;
}

// Colour of texel `i` of a DXT colour block, as 8-bit RGB.
std::array<int, 3> DecodeDxtColour(const uint8_t* block, int i, bool dxt1) {
    // The first four bytes are two little-endian 5-6-5 endpoints. Each field is scaled to 0..255,
    // so a full 5-bit field gives 31 * 255 / 31 = 255.
    const int c0 = block[0] | block[1] << 8, c1 = block[2] | block[3] << 8;
    auto rgb = [](int c) {
        return std::array<int, 3>{(c >> 11) * 255 / 31, ((c >> 5) & 63) * 255 / 63,
                                  (c & 31) * 255 / 31};
    };
    const auto a = rgb(c0), b = rgb(c1);
    // The top byte is widened before its shift because 128 or more shifted by 24 doesn't fit a
    // signed int. Texel 0 sits in the lowest two bits and texel 5 in bits 10 and 11.
    const uint32_t bits = static_cast<uint32_t>(block[4]) | block[5] << 8 | block[6] << 16 |
                          static_cast<uint32_t>(block[7]) << 24;
    const int code = (bits >> (2 * i)) & 3;
    std::array<int, 3> out{};
    for (int k = 0; k < 3; ++k) {
        // DXT1 picks its palette by endpoint order, while the colour half of a DXT5 block always
        // uses four colours. With endpoints 255 and 0, codes 2 and 3 give 170 and 85 in
        // four-colour mode, but 127 and 0 in the other.
        const bool four = !dxt1 || c0 > c1;
        switch (code) {
            case 0:
                out[k] = a[k];
                break;
            case 1:
                out[k] = b[k];
                break;
            case 2:
                out[k] = four ? (2 * a[k] + b[k]) / 3 : (a[k] + b[k]) / 2;
                break;
            default:
                out[k] = four ? (a[k] + 2 * b[k]) / 3 : 0;
                break;
        }
    }
    return out;
}

// Alpha of texel `i` of a DXT5 alpha block.
int DecodeDxt5Alpha(const uint8_t* block, int i) {
    // Two endpoints are followed by 48 bits of 3-bit codes, lowest texel first, so texel 15 uses
    // bits 45 to 47. The pointer must be at the start of the 16-byte block, not at its colour
    // half.
    const int a0 = block[0], a1 = block[1];
    uint64_t bits = 0;
    for (int k = 0; k < 6; ++k) {
        bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
    }
    const int code = static_cast<int>((bits >> (3 * i)) & 7);
    if (code == 0)
        return a0;
    if (code == 1)
        return a1;
    // With a0 > a1, codes 2 to 7 are six steps between the endpoints: for 210 and 0, code 2 gives
    // 6 * 210 / 7 = 180 and code 7 gives 30. Otherwise four steps remain, since codes 6 and 7 mean
    // 0 and 255: for 0 and 200, code 2 gives 40 and code 5 gives 160.
    if (a0 > a1)
        return ((8 - code) * a0 + (code - 1) * a1) / 7;
    if (code == 6)
        return 0;
    if (code == 7)
        return 255;
    return ((6 - code) * a0 + (code - 1) * a1) / 5;
}

// What every decoded texture must satisfy, whatever the file said.
void ExpectConsistent(const TextureData& t) {
    // The ASSERT checks leave only this helper, not the test that called it. They come first so
    // that the loop below never takes face[0] of an empty face.
    ASSERT_TRUE(t.faces.size() == 1 || (t.isCube && t.faces.size() == 6));
    for (const auto& face : t.faces) {
        ASSERT_FALSE(face.empty());
        for (size_t level = 0; level < face.size(); ++level) {
            const auto& mip = face[level];
            // Each level is derived from the top one by shifting, and a side that reaches 0 is
            // held at 1. For 8x4, level 3 is 1x1 because 4 >> 3 is 0.
            EXPECT_EQ(mip.width, std::max(1u, face[0].width >> level));
            EXPECT_EQ(mip.height, std::max(1u, face[0].height >> level));
            EXPECT_EQ(mip.bytes.size(), MipLevelSize(t.format, mip.width, mip.height));
        }
    }
}

}  // namespace

TEST(DdsReader, UncompressedWithAlphaFromImageMagickKeepsEveryTexel) {
    ScratchFolder dir;
    const auto bytes = MagickDds(dir, 8, 4, true, "none");
    const TextureData t = ReadDds(bytes);
    EXPECT_EQ(t.format, PixelFormat::A8R8G8B8);
    EXPECT_FALSE(t.isCube);
    ASSERT_EQ(t.faces.size(), 1u);
    ASSERT_EQ(t.faces[0].size(), 4u);  // 8x4, 4x2, 2x1, 1x1
    ExpectConsistent(t);
    const auto pixels = TestPixels(8, 4);
    // The top level is the picture itself, unfiltered, so its texels can be compared exactly.
    // Smaller levels are averages and get the size check alone.
    const auto& top = t.faces[0][0].bytes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(top[4 * i], pixels[i].b) << i;
        EXPECT_EQ(top[4 * i + 1], pixels[i].g) << i;
        EXPECT_EQ(top[4 * i + 2], pixels[i].r) << i;
        EXPECT_EQ(top[4 * i + 3], pixels[i].a) << i;
    }
}

TEST(DdsReader, TwentyFourBitFilesWidenToX8R8G8B8) {
    ScratchFolder dir;
    const auto bytes = MagickDds(dir, 4, 4, false, "none");
    // Confirms that the input really is 24-bit. If the tool wrote 32-bit files here, the test
    // would pass without ever exercising the widening.
    ASSERT_EQ(bytes[88], 24);  // ImageMagick writes opaque pictures as 24-bit RGB
    const TextureData t = ReadDds(bytes);
    EXPECT_EQ(t.format, PixelFormat::X8R8G8B8);
    ExpectConsistent(t);
    const auto pixels = TestPixels(4, 4);
    const auto& top = t.faces[0][0].bytes;
    for (size_t i = 0; i < pixels.size(); ++i) {
        EXPECT_EQ(top[4 * i], pixels[i].b);
        EXPECT_EQ(top[4 * i + 1], pixels[i].g);
        EXPECT_EQ(top[4 * i + 2], pixels[i].r);
        // The file has no fourth byte, so the reader must fill it in, and with 0xFF rather than 0.
        EXPECT_EQ(top[4 * i + 3], 0xFF);
    }
}

TEST(DdsReader, CompressedFilesFromImageMagickDecodeToTheirPicture) {
    struct Case {
        const char* compression;
        PixelFormat format;
        size_t blockSize;
    };
    for (const Case c : {Case{"dxt1", PixelFormat::DXT1, 8}, Case{"dxt5", PixelFormat::DXT5, 16}}) {
        SCOPED_TRACE(c.compression);
        ScratchFolder dir;
        // Four solid 4x4 quadrants: each block holds one colour, which survives compression.
        const std::array<Pixel, 4> quadrant = {Pixel{255, 0, 0, 255}, Pixel{0, 255, 0, 128},
                                               Pixel{0, 0, 255, 40}, Pixel{255, 255, 255, 200}};
        std::vector<Pixel> pixels;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Picks the quadrant by integer division: x = 5, y = 2 gives 0 * 2 + 1 = 1, the
                // green one. DXT blocks are stored row by row too, so block q of the top level
                // holds quadrant q.
                pixels.push_back(quadrant[static_cast<size_t>((y / 4) * 2 + x / 4)]);
            }
        }
        WritePam(dir / "in.pam", 8, 8, pixels, true);
        ASSERT_TRUE(Convert(dir / "in.pam" + " -define dds:compression=" + c.compression + " " +
                            dir / "out.dds"));
        const TextureData t = ReadDds(ReadBytes(dir / "out.dds"));
        EXPECT_EQ(t.format, c.format);
        ASSERT_EQ(t.faces[0].size(), 4u);
        ExpectConsistent(t);
        const auto& top = t.faces[0][0].bytes;
        // An 8x8 picture is 2x2 blocks, so 32 bytes for DXT1 and 64 for DXT5. This must hold
        // before the loop takes raw pointers into the data.
        ASSERT_EQ(top.size(), 4 * c.blockSize);
        for (size_t q = 0; q < 4; ++q) {
            const uint8_t* block = top.data() + q * c.blockSize;
            // A DXT5 block starts with 8 bytes of alpha, and its colour half follows. A DXT1 block
            // is colour alone.
            const uint8_t* colourBlock = c.blockSize == 16 ? block + 8 : block;
            for (int i = 0; i < 16; ++i) {
                const auto rgb = DecodeDxtColour(colourBlock, i, c.format == PixelFormat::DXT1);
                // Colours are kept in 5 or 6 bits, where one step of a 5-bit channel is about 8
                // out of 255. Alpha endpoints have a full 8 bits, so the alpha check below is
                // tighter.
                EXPECT_NEAR(rgb[0], quadrant[q].r, 8) << "block " << q;
                EXPECT_NEAR(rgb[1], quadrant[q].g, 8) << "block " << q;
                EXPECT_NEAR(rgb[2], quadrant[q].b, 8) << "block " << q;
                if (c.format == PixelFormat::DXT5) {
                    EXPECT_NEAR(DecodeDxt5Alpha(block, i), quadrant[q].a, 4) << "block " << q;
                }
            }
        }
    }
}

TEST(DdsReader, MipChainsOfOddSizesHalveDownToOne) {
    struct Case {
        int w, h;
        bool magick;  // ImageMagick writes chains only for powers of two; ours for any size
        std::vector<std::pair<uint32_t, uint32_t>> levels;
    };
    // Odd sides round down: 5 becomes 2 and 7 becomes 3. A side that reaches 1 stays there while
    // the other goes on, so 16x2 has five levels, from 16x2 through 8x1 down to 1x1.
    const std::vector<Case> cases = {
        {1, 1, true, {{1, 1}}},
        {16, 2, true, {{16, 2}, {8, 1}, {4, 1}, {2, 1}, {1, 1}}},
        {6, 5, false, {{6, 5}, {3, 2}, {1, 1}}},
        {1, 7, false, {{1, 7}, {1, 3}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ScratchFolder dir;
        std::vector<uint8_t> bytes;
        if (c.magick) {
            bytes = MagickDds(dir, c.w, c.h, true, "none");
        } else {
            const std::string ours = assetgen::EncodeDds({assetgen::Image(c.w, c.h)}, true);
            bytes.assign(ours.begin(), ours.end());
        }
        const TextureData t = ReadDds(bytes);
        ASSERT_EQ(t.faces[0].size(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) {
            EXPECT_EQ(t.faces[0][i].width, c.levels[i].first);
            EXPECT_EQ(t.faces[0][i].height, c.levels[i].second);
        }
        ExpectConsistent(t);
    }
}

TEST(DdsReader, CubeMapFacesComeInFileOrderWithTheirChains) {
    std::vector<assetgen::Image> faces;
    for (int f = 0; f < 6; ++f) {
        assetgen::Image face(4, 4);
        for (auto& p : face.pixels) {
            // Red climbs and green falls from face to face, so no two faces look alike and a
            // swapped pair fails. As each face is one flat colour, averaging it into smaller
            // levels can't change it.
            p = {f / 5.0, 1 - f / 5.0, 0.5, 1};
        }
        faces.push_back(face);
    }
    const std::string encoded = assetgen::EncodeDds(faces, false);
    const std::vector<uint8_t> bytes(encoded.begin(), encoded.end());
    const TextureData t = ReadDds(bytes);
    EXPECT_TRUE(t.isCube);
    EXPECT_EQ(t.format, PixelFormat::X8R8G8B8);
    ASSERT_EQ(t.faces.size(), 6u);
    ExpectConsistent(t);
    for (size_t f = 0; f < 6; ++f) {
        ASSERT_EQ(t.faces[f].size(), 3u);
        // Face 1 expects 0.2 * 255 = 51. Rounding matters because the double product may land just
        // below the whole number, where a plain cast would give one less.
        const uint8_t red = static_cast<uint8_t>(std::lround(f / 5.0 * 255));
        // Every level of the face, the 1x1 one included, keeps the face's own colour.
        for (const auto& level : t.faces[f]) {
            EXPECT_EQ(level.bytes[2], red) << "face " << f;
        }
    }
}

// Only the format fields of a loadable file are patched, so the verdict depends on them alone.
// Alpha counts when both the 0x1 flag and the top-byte mask are present. With either one missing
// the file is X8R8G8B8, and any other arrangement of the masks is refused.
TEST(DdsReader, ThirtyTwoBitLayoutsAreToldApartByFlagsAndEveryMask) {
    ScratchFolder dir;
    const auto base = MagickDds(dir, 4, 4, true, "none");
    enum class Expect { A8, X8, Reject };
    struct Case {
        const char* what;
        uint32_t flags, r, g, b, a;
        Expect expect;
    };
    const std::vector<Case> cases = {
        {"alpha", 0x41, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000, Expect::A8},
        {"no alpha", 0x40, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, Expect::X8},
        {"alpha mask without the flag", 0x40, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000,
         Expect::X8},
        {"alpha flag with an empty mask", 0x41, 0x00FF0000, 0x0000FF00, 0x000000FF, 0, Expect::X8},
        {"red and blue swapped", 0x41, 0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000,
         Expect::Reject},
        {"alpha in the low byte", 0x41, 0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF,
         Expect::Reject},
        {"alpha overlapping blue", 0x41, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x000000FF,
         Expect::Reject},
        {"ten-bit colour", 0x41, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000, Expect::Reject},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = base;
        // All five fields are written for every case, so nothing of the base file's own format is
        // left to influence the result.
        PutU32(bytes, 80, c.flags);
        PutU32(bytes, 92, c.r);
        PutU32(bytes, 96, c.g);
        PutU32(bytes, 100, c.b);
        PutU32(bytes, 104, c.a);
        if (c.expect == Expect::Reject) {
            EXPECT_THROW(ReadDds(bytes), DdsReadError) << c.what;
            continue;
        }
        const TextureData t = ReadDds(bytes);
        EXPECT_EQ(t.format, c.expect == Expect::A8 ? PixelFormat::A8R8G8B8 : PixelFormat::X8R8G8B8)
            << c.what;
    }
}

TEST(DdsReader, Dx10HeaderMovesTheDataBy20Bytes) {
    ScratchFolder dir;
    const auto plain = MagickDds(dir, 8, 4, true, "none");
    const TextureData expected = ReadDds(plain);
    // Comparing bytes is what proves the offset. A reader that still started at 128 would take the
    // 20 extension bytes for the first five texels and shift everything after them.
    const TextureData t = ReadDds(AsDx10(plain, 87, 0));
    EXPECT_EQ(t.format, PixelFormat::A8R8G8B8);
    ASSERT_EQ(t.faces.size(), 1u);
    ASSERT_EQ(t.faces[0].size(), expected.faces[0].size());
    for (size_t i = 0; i < t.faces[0].size(); ++i) {
        EXPECT_EQ(t.faces[0][i].bytes, expected.faces[0][i].bytes);
    }

    const auto dxt = MagickDds(dir, 8, 8, true, "dxt5");
    EXPECT_EQ(ReadDds(AsDx10(dxt, 77, 0)).faces[0][0].bytes, ReadDds(dxt).faces[0][0].bytes);

    // A DX10 cube map says so in its misc flag rather than in caps2.
    std::vector<assetgen::Image> faces(6, assetgen::Image(2, 2));
    const std::string cube = assetgen::EncodeDds(faces, true);
    std::vector<uint8_t> cubeBytes(cube.begin(), cube.end());
    // Clearing caps2 leaves the misc flag 0x4 as the only sign of a cube map. Otherwise the test
    // could pass by way of the old field.
    PutU32(cubeBytes, 112, 0);
    const TextureData c = ReadDds(AsDx10(cubeBytes, 87, 0x4));
    EXPECT_TRUE(c.isCube);
    EXPECT_EQ(c.faces.size(), 6u);
}

TEST(DdsReader, MalformedHeadersAreRejected) {
    ScratchFolder dir;
    const auto good = MagickDds(dir, 8, 4, true, "none");
    // The untouched files must load, or the rejections below would prove nothing about the patched
    // field.
    ASSERT_NO_THROW(ReadDds(good));
    std::vector<assetgen::Image> faces(6, assetgen::Image(4, 4));
    const std::string cubeText = assetgen::EncodeDds(faces, true);
    const std::vector<uint8_t> cube(cubeText.begin(), cubeText.end());
    ASSERT_NO_THROW(ReadDds(cube));

    struct Mutation {
        const char* what;
        std::vector<uint8_t> base;
        size_t offset;
        uint32_t value;
    };
    // Each row breaks one 32-bit field. An 8x4 picture has four levels, so a mip count of 5 is one
    // too many. A width of 0x10000000 times 4 rows and 4 bytes is exactly 2^32, which would wrap
    // to 0 in 32-bit arithmetic. The cube row 0x7C00 sets five of the six face bits. A height of
    // 4096 needs 131072 bytes for the top level alone, far more than the file holds.
    const std::vector<Mutation> mutations = {
        {"bad magic", good, 0, 0x20534443},
        {"header size", good, 4, 120},
        {"height zero", good, 12, 0},
        {"width zero", good, 16, 0},
        {"width beyond any device", good, 16, 0x10000000},
        {"height beyond the data", good, 12, 4096},
        {"mip count beyond the chain", good, 28, 5},
        {"mip count absurd", good, 28, 0xFFFFFFFF},
        {"volume depth", good, 24, 4},
        {"pixel format size", good, 76, 0},
        {"neither RGB nor FourCC", good, 80, 0},
        {"16-bit RGB", good, 88, 16},
        {"foreign colour masks", good, 92, 0x000000FF},
        {"unknown FourCC", MagickDds(dir, 8, 8, true, "dxt1"), 84, 0x32545844},
        {"cube missing a face", cube, 112, 0x200 | 0x7C00},
        {"cube not square", cube, 16, 8},
        {"volume caps", good, 112, 0x200000},
    };
    for (const Mutation& m : mutations) {
        // Starts from a fresh copy each time, so that damage from one row can't cause the
        // rejection of the next.
        std::vector<uint8_t> bytes = m.base;
        PutU32(bytes, m.offset, m.value);
        EXPECT_THROW(ReadDds(bytes), DdsReadError) << m.what;
    }

    struct Dx10Case {
        const char* what;
        uint32_t format, misc, dimension, arraySize;
    };
    // Each case differs in one value from format 87, misc 0, dimension 3 and array size 1, the
    // combination that the DX10 test above loads.
    for (const Dx10Case& c :
         {Dx10Case{"unknown DXGI format", 2, 0, 3, 1}, Dx10Case{"1D texture", 87, 0, 2, 1},
          Dx10Case{"volume", 87, 0, 4, 1}, Dx10Case{"texture array", 87, 0, 3, 2}}) {
        EXPECT_THROW(ReadDds(AsDx10(good, c.format, c.misc, c.dimension, c.arraySize)),
                     DdsReadError)
            << c.what;
    }
    std::vector<uint8_t> shortDx10 = AsDx10(good, 87, 0);
    // Leaves 12 of the 20 extension bytes. The main header is whole and announces the extension,
    // so the reader must check the length a second time.
    shortDx10.resize(140);
    EXPECT_THROW(ReadDds(shortDx10), DdsReadError);
}

TEST(DdsReader, EveryTruncationIsRejected) {
    ScratchFolder dir;
    for (const char* compression : {"none", "dxt1", "dxt5"}) {
        const auto good = MagickDds(dir, 8, 8, true, compression);
        ASSERT_NO_THROW(ReadDds(good));
        // Every byte counts, down to the smallest level. An 8x8 dxt5 file is 128 header bytes plus
        // 4 + 1 + 1 + 1 blocks of 16, 240 in all, so a cut at 239 loses just the last byte of the
        // 1x1 level.
        for (size_t size = 0; size < good.size(); ++size) {
            // A copy of exactly `size` bytes, so the sanitizer sees any read past its end.
            const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(size));
            EXPECT_THROW(ReadDds(cut), DdsReadError) << compression << " cut at " << size;
        }
    }
}

TEST(DdsReader, RandomCorruptionNeverReadsOutsideTheFile) {
    ScratchFolder dir;
    const std::vector<std::vector<uint8_t>> seeds = {
        MagickDds(dir, 8, 4, true, "none"), MagickDds(dir, 8, 8, true, "dxt5"),
        AsDx10(MagickDds(dir, 4, 4, true, "none"), 87, 0)};
    // The fixed seed makes every run try the same files, so a failure can be repeated. Adding or
    // removing a call to random() changes all later rounds.
    std::mt19937 random(12345);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        // The seeds take turns, so each layout gets 1000 of the 3000 rounds.
        std::vector<uint8_t> bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // Mostly the header, where sizes and flags live.
            const size_t limit = random() % 4 ? std::min<size_t>(bytes.size(), 148) : bytes.size();
            bytes[random() % limit] = static_cast<uint8_t>(random());
        }
        // Cutting comes after the edits, so a damaged header may also promise more data than is
        // left. The new size runs from 0 to one byte less than the old.
        if (random() % 3 == 0) {
            // A fresh buffer of exactly the cut size, so reads past it are caught.
            bytes = std::vector<uint8_t>(
                bytes.begin(), bytes.begin() + static_cast<long>(random() % bytes.size()));
        }
        try {
            // Damage to pixels alone leaves a valid file, so success is allowed as long as the
            // result is consistent. Any exception other than DdsReadError escapes the catch and
            // fails the test.
            ExpectConsistent(ReadDds(bytes));
            ++accepted;
        } catch (const DdsReadError&) {
            ++rejected;
        }
    }
    // Both outcomes must occur, or the loop is not exercising the reader.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}

TEST(DdsReader, MissingAndUnreadableFilesNameTheirPath) {
    ScratchFolder dir;
    const std::string missing = dir / "nothing.dds";
    try {
        LoadDdsFile(missing);
        FAIL() << "a missing file loaded";
    } catch (const DdsReadError& e) {
        // Looks for the whole path in the message, since the failing file can't be found from the
        // reason alone.
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos) << e.what();
    }
    // Joining an empty name yields the folder's own path. On Linux a directory can be opened for
    // reading and fail only at the read, so this is a different case from the missing file.
    EXPECT_THROW(LoadDdsFile(dir / ""), DdsReadError);  // a directory
    WriteText(dir / "empty.dds", "");
    EXPECT_THROW(LoadDdsFile(dir / "empty.dds"), DdsReadError);
    const auto good = MagickDds(dir, 4, 4, true, "none");
    WriteBytes(dir / "good.dds", good);
    EXPECT_EQ(LoadDdsFile(dir / "good.dds").faces[0][0].bytes, ReadDds(good).faces[0][0].bytes);
}

// DXT sizes count started 4x4 blocks: 5x4 in DXT1 is 2 blocks of 8 bytes, and 2x9 in DXT5 is 1 by
// 3 blocks of 16, or 48. Adding 3 to 0xFFFFFFFF in 32 bits would wrap to 2 and give no blocks at
// all, where the right count is 0x40000000.
TEST(DdsReader, LevelSizesRoundUpToWholeBlocks) {
    struct Case {
        PixelFormat format;
        uint32_t w, h;
        uint64_t bytes;
    };
    for (const Case& c :
         {Case{PixelFormat::A8R8G8B8, 3, 5, 60}, Case{PixelFormat::X8R8G8B8, 1, 1, 4},
          Case{PixelFormat::DXT1, 1, 1, 8}, Case{PixelFormat::DXT1, 5, 4, 16},
          Case{PixelFormat::DXT3, 8, 8, 64}, Case{PixelFormat::DXT5, 2, 9, 48},
          // The largest 32-bit sizes must neither wrap to a few blocks nor overflow.
          Case{PixelFormat::DXT1, 0xFFFFFFFFu, 1, 0x40000000ull * 8},
          Case{PixelFormat::A8R8G8B8, 0xFFFFFFFFu, 2, 0xFFFFFFFFull * 8}}) {
        EXPECT_EQ(MipLevelSize(c.format, c.w, c.h), c.bytes) << c.w << "x" << c.h;
    }
}
