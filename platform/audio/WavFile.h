#pragma once
// Reads the header of a RIFF WAVE file: the format of its samples and where its data lies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

struct WavInfo {
    int channels = 0;        // 1 or 2
    int sampleRate = 0;      // frames per second
    int bitsPerSample = 0;   // 8 or 16
    int64_t frames = 0;      // sample frames in the data chunk
    int64_t dataOffset = 0;  // byte offset of the first sample
    int64_t dataBytes = 0;   // size of the data chunk
};

// Reads and checks the header of `path`: "RIFF"/"WAVE", a PCM "fmt " chunk of 1 or 2 channels
// at 8 or 16 bits, and a "data" chunk that lies wholly inside the file. Nothing on failure.
std::optional<WavInfo> ReadWavInfo(const std::string& path);

// The same check on a file held in memory.
std::optional<WavInfo> ParseWav(const std::vector<uint8_t>& bytes);

}  // namespace platform::audio
