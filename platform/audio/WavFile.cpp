/*
 * Both entry points feed one chunk walk through a reader that copies a byte range from a file or
 * from memory, or reports failure. The walk checks the RIFF header, steps from chunk to chunk,
 * takes the format from "fmt " and returns at the first "data" chunk. The samples themselves are
 * not read, only their place and size worked out.
 */
#include "platform/audio/WavFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace platform::audio {
namespace {

constexpr uint16_t kPcmFormat = 1;
// Chunks past this many are not looked at: a file with more is malformed.
constexpr int kMaxChunks = 64;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// Walks the chunks through `read(offset, size, out)`, which fills `out` or fails.
template <typename Reader>
std::optional<WavInfo> ParseChunks(int64_t fileSize, Reader read) {
    uint8_t head[12];
    // The size field in bytes 4 to 7 is ignored; the bounds come from the real file size.
    if (fileSize < 12 || !read(0, 12, head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        return std::nullopt;
    }
    WavInfo info;
    bool haveFormat = false;
    int64_t offset = 12;
    for (int chunk = 0; chunk < kMaxChunks && offset + 8 <= fileSize; ++chunk) {
        uint8_t header[8];
        if (!read(offset, 8, header)) {
            return std::nullopt;
        }
        // Held in 64 bits, so adding a size near 2^32 to an offset cannot overflow.
        const int64_t size = Le32(header + 4);
        const int64_t body = offset + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            uint8_t fmt[16];
            // A longer "fmt " chunk is accepted: its first 16 bytes are read and the step below
            // skips the rest by its full size.
            if (size < 16 || body + 16 > fileSize || !read(body, 16, fmt)) {
                return std::nullopt;
            }
            const uint16_t format = Le16(fmt);
            info.channels = Le16(fmt + 2);
            info.sampleRate = static_cast<int>(Le32(fmt + 4));
            const uint16_t blockAlign = Le16(fmt + 12);
            info.bitsPerSample = Le16(fmt + 14);
            if (format != kPcmFormat || (info.channels != 1 && info.channels != 2) ||
                (info.bitsPerSample != 8 && info.bitsPerSample != 16) || info.sampleRate <= 0 ||
                blockAlign != info.channels * info.bitsPerSample / 8) {
                return std::nullopt;
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // "fmt " has to come first, because the frame size below depends on it.
            if (!haveFormat || body + size > fileSize) {
                return std::nullopt;
            }
            // Never zero after the format checks. 16-bit stereo gives 2 * 16 / 8 = 4, so 10 bytes
            // of data are refused as a broken frame.
            const int64_t frameBytes = info.channels * info.bitsPerSample / 8;
            if (size % frameBytes != 0) {
                return std::nullopt;
            }
            info.dataOffset = body;
            info.dataBytes = size;
            info.frames = size / frameBytes;
            return info;
        }
        // Chunks are padded to an even size.
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

std::optional<WavInfo> ReadWavInfo(const std::string& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        return std::nullopt;
    }
    // The file was opened at its end, so this is its size; a failed tellg gives -1, which the
    // 12-byte minimum rejects.
    const int64_t fileSize = file.tellg();
    return ParseChunks(fileSize, [&](int64_t offset, int64_t size, uint8_t* out) {
        file.seekg(offset);
        file.read(reinterpret_cast<char*>(out), size);
        // A short read sets the stream's fail state, so it counts as a failure.
        return static_cast<bool>(file);
    });
}

std::optional<WavInfo> ParseWav(const std::vector<uint8_t>& bytes) {
    return ParseChunks(static_cast<int64_t>(bytes.size()),
                       [&](int64_t offset, int64_t size, uint8_t* out) {
                           if (offset + size > static_cast<int64_t>(bytes.size())) {
                               return false;
                           }
                           std::memcpy(out, bytes.data() + offset, static_cast<size_t>(size));
                           return true;
                       });
}

}  // namespace platform::audio
