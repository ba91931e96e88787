/*
 * Stores a decoded mesh as a fixed header, then its arrays, then its materials, and takes it back
 * only when hashes, counts and indices all agree. LoadMeshFile reads the source file in every
 * case, because its hash decides whether the cache is current; it then returns the cached mesh or
 * parses the bytes it already holds. A load never writes a cache. Encoding and decoding walk the
 * fields in the same order, so a layout change must be made in both, with a new kVersion to turn
 * old caches away.
 */
#include "platform/gfx/MeshCache.h"

#include <xxhash.h>

#include <cstring>
#include <fstream>
#include <type_traits>

#include "platform/FileWrite.h"
#include "platform/gfx/x_mesh_loader.h"

namespace platform::gfx {
namespace {

constexpr char kTag[8] = {'T', 'A', 'M', 'O', 'M', 'S', 'H', '\0'};
// Written in the machine's byte order: a cache from a machine of the other order reads as
// another version and is ignored.
constexpr uint32_t kVersion = 1;

// Copied to and from the file as raw bytes, so the order and size of the fields are the file
// format. The counts are numbers of elements, not bytes.
struct Header {
    char tag[8];
    uint32_t version;
    uint32_t positions;
    uint32_t normals;
    uint32_t texCoords;
    uint32_t faces;
    uint32_t faceSubsets;
    uint32_t materials;
    // Fills the four bytes before sourceHash, which puts it at offset 40, a multiple of eight,
    // with no hidden padding.
    uint32_t reserved;
    uint64_t sourceHash;
    uint64_t contentHash;  // of every byte after the header
};
static_assert(sizeof(Header) == 56);

// The floats of a material in the order they are stored.
constexpr size_t kMaterialFloats = 4 + 1 + 3 + 3;

template <typename T>
void Append(std::vector<uint8_t>& out, const T* data, size_t count) {
    // Raw bytes must be the whole value; a std::string, for example, would store a pointer that
    // means nothing when read back.
    static_assert(std::is_trivially_copyable_v<T>);
    const size_t at = out.size();
    out.resize(at + count * sizeof(T));
    // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
    if (count != 0) {
        std::memcpy(out.data() + at, data, count * sizeof(T));
    }
}

// Reads the body of a cache in order; any read past its end marks it failed.
class Reader {
  public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    template <typename T>
    bool Read(std::vector<T>& out, size_t count) {
        static_assert(std::is_trivially_copyable_v<T>);
        // Dividing the bytes left, rather than multiplying count, cannot overflow: with 100 bytes
        // left and 12-byte elements at most 8 fit. Testing before the resize also keeps a damaged
        // count from causing a huge allocation.
        if (count > (bytes_.size() - at_) / sizeof(T)) {
            return false;
        }
        out.resize(count);
        if (count != 0) {
            std::memcpy(out.data(), bytes_.data() + at_, count * sizeof(T));
        }
        at_ += count * sizeof(T);
        return true;
    }

    template <typename T>
    bool Read(T& out) {
        // at_ never passes the size, because each read checks before it advances, so this
        // subtraction cannot wrap.
        if (sizeof(T) > bytes_.size() - at_) {
            return false;
        }
        std::memcpy(&out, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return true;
    }

    bool ReadText(std::string& out, size_t size) {
        if (size > bytes_.size() - at_) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(bytes_.data()) + at_, size);
        at_ += size;
        return true;
    }

    // Lets the decoder refuse a body with bytes left over.
    bool AtEnd() const { return at_ == bytes_.size(); }

  private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

}  // namespace

std::filesystem::path MeshCachePath(const std::filesystem::path& meshPath) {
    std::filesystem::path path = meshPath;
    return path.replace_extension(".mesh");
}

uint64_t MeshSourceHash(std::span<const uint8_t> bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

std::vector<uint8_t> EncodeMeshCache(const MeshData& mesh, uint64_t sourceHash) {
    Header header{};
    std::memcpy(header.tag, kTag, sizeof(kTag));
    header.version = kVersion;
    header.positions = static_cast<uint32_t>(mesh.positions.size());
    header.normals = static_cast<uint32_t>(mesh.normals.size());
    header.texCoords = static_cast<uint32_t>(mesh.texCoords.size());
    header.faces = static_cast<uint32_t>(mesh.faces.size());
    header.faceSubsets = static_cast<uint32_t>(mesh.faceSubsets.size());
    header.materials = static_cast<uint32_t>(mesh.materials.size());
    header.sourceHash = sourceHash;

    // Leaves zeroed room for the header, which is copied in last because its contentHash needs the
    // finished body.
    std::vector<uint8_t> out(sizeof(Header));
    Append(out, mesh.positions.data(), mesh.positions.size());
    Append(out, mesh.normals.data(), mesh.normals.size());
    Append(out, mesh.texCoords.data(), mesh.texCoords.size());
    Append(out, mesh.faces.data(), mesh.faces.size());
    Append(out, mesh.faceSubsets.data(), mesh.faceSubsets.size());
    for (const MeshMaterial& material : mesh.materials) {
        Append(out, material.diffuse.data(), material.diffuse.size());
        Append(out, &material.power, 1);
        Append(out, material.specular.data(), material.specular.size());
        Append(out, material.emissive.data(), material.emissive.size());
        // The name is stored as a length and its characters, with no terminator, so an empty name
        // takes just the four length bytes.
        const auto length = static_cast<uint32_t>(material.textureFile.size());
        Append(out, &length, 1);
        Append(out, material.textureFile.data(), material.textureFile.size());
    }
    header.contentHash = XXH3_64bits(out.data() + sizeof(Header), out.size() - sizeof(Header));
    std::memcpy(out.data(), &header, sizeof(Header));
    return out;
}

std::optional<MeshData> DecodeMeshCache(std::span<const uint8_t> bytes, uint64_t sourceHash) {
    Header header{};
    if (bytes.size() < sizeof(Header)) {
        return std::nullopt;
    }
    std::memcpy(&header, bytes.data(), sizeof(Header));
    const std::span<const uint8_t> body = bytes.subspan(sizeof(Header));
    // The content hash covers only the body. The counts in the header are still unproven after
    // this test, so the code below checks them against each other and against the bytes present.
    if (std::memcmp(header.tag, kTag, sizeof(kTag)) != 0 || header.version != kVersion ||
        header.sourceHash != sourceHash ||
        header.contentHash != XXH3_64bits(body.data(), body.size())) {
        return std::nullopt;
    }
    // The shapes the text reader gives: a normal and a texture coordinate per position or none,
    // a subset per face, at least one triangle.
    if ((header.normals != 0 && header.normals != header.positions) ||
        (header.texCoords != 0 && header.texCoords != header.positions) ||
        header.faceSubsets != header.faces || header.faces == 0) {
        return std::nullopt;
    }
    MeshData mesh;
    Reader in(body);
    // The order must match EncodeMeshCache, since the body has no markers between its arrays.
    if (!in.Read(mesh.positions, header.positions) || !in.Read(mesh.normals, header.normals) ||
        !in.Read(mesh.texCoords, header.texCoords) || !in.Read(mesh.faces, header.faces) ||
        !in.Read(mesh.faceSubsets, header.faceSubsets)) {
        return std::nullopt;
    }
    // Each material takes at least its floats and its name's length.
    if (header.materials > body.size() / (kMaterialFloats * sizeof(float) + sizeof(uint32_t))) {
        return std::nullopt;
    }
    // With 11 floats and a length, a material takes at least 48 bytes, so a 480-byte body allows
    // at most 10. That bound limits how far a wrong count can grow this vector.
    mesh.materials.resize(header.materials);
    for (MeshMaterial& material : mesh.materials) {
        uint32_t length = 0;
        if (!in.Read(material.diffuse) || !in.Read(material.power) || !in.Read(material.specular) ||
            !in.Read(material.emissive) || !in.Read(length) ||
            !in.ReadText(material.textureFile, length)) {
            return std::nullopt;
        }
    }
    // Bytes left over mean that the counts do not describe this body.
    if (!in.AtEnd()) {
        return std::nullopt;
    }
    // Code that looks up positions by these indices would read outside the array if one were too
    // large.
    for (const std::array<uint32_t, 3>& face : mesh.faces) {
        if (face[0] >= header.positions || face[1] >= header.positions ||
            face[2] >= header.positions) {
            return std::nullopt;
        }
    }
    return mesh;
}

bool WriteMeshCache(const std::filesystem::path& path, const MeshData& mesh, uint64_t sourceHash) {
    return platform::WriteFileWhole(path, EncodeMeshCache(mesh, sourceHash));
}

std::optional<MeshData> ReadMeshCache(const std::filesystem::path& path, uint64_t sourceHash) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadMeshFileBytes(path.string());
    } catch (const MeshLoadError&) {
        // A cache that cannot be read counts as a plain miss, so the caller falls back to the
        // text.
        return std::nullopt;
    }
    return DecodeMeshCache(bytes, sourceHash);
}

MeshData LoadMeshFile(const std::string& path) {
    // Not caught here, so a source that cannot be read raises MeshLoadError even when a cache
    // exists.
    const std::vector<uint8_t> source = ReadMeshFileBytes(path);
    if (std::optional<MeshData> cached =
            ReadMeshCache(MeshCachePath(path), MeshSourceHash(source))) {
        // Moves the mesh out of the optional; returning *cached alone would copy its arrays.
        return std::move(*cached);
    }
    return ReadXMeshNamed(source, path);
}

}  // namespace platform::gfx
