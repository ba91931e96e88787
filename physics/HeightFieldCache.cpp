/*
 * Keeps a height field as one binary file, a fixed header followed by the raw float rows, and
 * takes it back only when everything in it agrees with the mesh at hand. Loading hashes the mesh
 * data and resolution, tries the file under that hash, and casts the rays again when the reader
 * returns nothing. It does not write the rebuilt field, so a cache appears only through a separate
 * call to the writer.
 */
#include "physics/HeightFieldCache.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/FileWrite.h"

namespace {

constexpr char kTag[8] = {'T', 'A', 'M', 'O', 'F', 'L', 'D', '\0'};
constexpr uint32_t kVersion = 1;

// Copied to and from the file as raw memory, so member order is the file layout. The tag and four
// 32-bit members take 24 bytes, which puts the 64-bit hashes on an 8-byte boundary without
// padding.
struct Header {
    char tag[8];
    uint32_t version;
    uint32_t width;
    uint32_t height;
    uint32_t reserved;
    uint64_t sourceHash;
    uint64_t sampleHash;
};
static_assert(sizeof(Header) == 40);

constexpr uint64_t kFnvOffset = 1469598103934665603ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

// Takes the running hash and returns it advanced, so successive calls act as one pass over the
// joined bytes. A size of 0 returns the hash unchanged.
uint64_t Fnv1a(uint64_t hash, const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * kFnvPrime;
    }
    return hash;
}

// Row boundaries and the scale do not enter this hash; the header's width and height fix the
// shape.
uint64_t SampleHash(const HeightField& field) {
    uint64_t hash = kFnvOffset;
    for (const std::vector<float>& row : field.rows) {
        hash = Fnv1a(hash, row.data(), row.size() * sizeof(float));
    }
    return hash;
}

}  // namespace

std::filesystem::path HeightFieldCachePath(const std::filesystem::path& meshPath) {
    std::filesystem::path path = meshPath;
    return path.replace_extension(".field");
}

uint64_t HeightFieldSourceHash(const std::vector<std::array<float, 3>>& positions,
                               const std::vector<std::array<uint32_t, 3>>& faces,
                               float resolution) {
    uint64_t hash = kFnvOffset;
    // The counts go in first, so data shifted between the two arrays does not feed the hash the
    // same bytes.
    const uint64_t counts[2] = {positions.size(), faces.size()};
    hash = Fnv1a(hash, counts, sizeof(counts));
    hash = Fnv1a(hash, positions.data(), positions.size() * sizeof(positions[0]));
    hash = Fnv1a(hash, faces.data(), faces.size() * sizeof(faces[0]));
    return Fnv1a(hash, &resolution, sizeof(resolution));
}

bool WriteHeightFieldCache(const std::filesystem::path& path, const HeightField& field,
                           uint64_t sourceHash) {
    // Zeroing the header also sets the reserved member, so equal fields give equal files.
    Header header{};
    std::memcpy(header.tag, kTag, sizeof(kTag));
    header.version = kVersion;
    header.width = field.width;
    header.height = field.height;
    header.sourceHash = sourceHash;
    header.sampleHash = SampleHash(field);
    std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&header),
                               reinterpret_cast<const uint8_t*>(&header) + sizeof(header));
    for (const std::vector<float>& row : field.rows) {
        const auto* samples = reinterpret_cast<const uint8_t*>(row.data());
        bytes.insert(bytes.end(), samples, samples + row.size() * sizeof(float));
    }
    return platform::WriteFileWhole(path, bytes);
}

std::optional<HeightField> ReadHeightFieldCache(const std::filesystem::path& path,
                                                uint64_t sourceHash, float resolution,
                                                float scale) {
    // The size BuildHeightField gives this resolution.
    const uint32_t half = resolution >= 2.0f ? static_cast<uint32_t>(resolution) : 2u;
    std::ifstream in(path, std::ios::binary);
    Header header{};
    // A file that failed to open fails this read too, so missing and truncated headers leave here
    // together.
    if (!in.read(reinterpret_cast<char*>(&header), sizeof(header))) {
        return std::nullopt;
    }
    // The size is checked before the rows are allocated, so the resolution bounds the memory, not
    // the file. Resolution 60 demands 120 by 61 samples, 29280 bytes after the header; anything
    // below 2 demands 4 by 3.
    if (std::memcmp(header.tag, kTag, sizeof(kTag)) != 0 || header.version != kVersion ||
        header.sourceHash != sourceHash || header.width != 2 * half || header.height != half + 1) {
        return std::nullopt;
    }
    HeightField field;
    field.width = header.width;
    field.height = header.height;
    field.scale = scale;
    field.rows.assign(field.height, std::vector<float>(field.width));
    for (std::vector<float>& row : field.rows) {
        if (!in.read(reinterpret_cast<char*>(row.data()),
                     static_cast<std::streamsize>(row.size() * sizeof(float)))) {
            return std::nullopt;
        }
    }
    // Nothing may follow the samples, and they must be the ones the writer hashed.
    if (in.peek() != std::char_traits<char>::eof() || SampleHash(field) != header.sampleHash) {
        return std::nullopt;
    }
    return field;
}

HeightField LoadOrBuildHeightField(const std::filesystem::path& cachePath,
                                   const std::vector<std::array<float, 3>>& positions,
                                   const std::vector<std::array<uint32_t, 3>>& faces,
                                   float resolution, float scale) {
    const uint64_t hash = HeightFieldSourceHash(positions, faces, resolution);
    if (std::optional<HeightField> cached =
            ReadHeightFieldCache(cachePath, hash, resolution, scale)) {
        // The move hands over the rows instead of copying every sample.
        return std::move(*cached);
    }
    return BuildHeightField(positions, faces, resolution, scale);
}
