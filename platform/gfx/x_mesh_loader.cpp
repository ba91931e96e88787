#include "platform/gfx/x_mesh_loader.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <assimp/Importer.hpp>
#include <bit>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>
#include <vector>

namespace platform::gfx {
namespace {

// Meshes are read whole; anything beyond this is not a mesh this game ships.
constexpr std::streamoff kMaxFileSize = 256ll << 20;

// The importer on its own converts to a right-handed, bottom-up convention (z negated, winding
// reversed, v flipped); converting back to left-handed returns the file's own values. Corners are
// joined into shared vertices here (VertexJoin), not by the importer, whose joining step took
// about a third of a load's time. Polygons are split into fans from their first corner here as
// well: the importer's own triangulation picks other diagonals, which changes the surface of a
// face that is not flat.
constexpr unsigned kImportFlags = aiProcess_ConvertToLeftHanded | aiProcess_ValidateDataStructure;

std::array<float, 4> Colour4(const aiMaterial& material, const char* key, unsigned type,
                             unsigned index, std::array<float, 4> fallback) {
    aiColor4D colour;
    if (material.Get(key, type, index, colour) == AI_SUCCESS) {
        return {colour.r, colour.g, colour.b, colour.a};
    }
    return fallback;
}

MeshMaterial ConvertMaterial(const aiMaterial& material) {
    MeshMaterial out;
    out.diffuse = Colour4(material, AI_MATKEY_COLOR_DIFFUSE, out.diffuse);
    float opacity = 1;
    if (material.Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && opacity < 1) {
        out.diffuse[3] = opacity;
    }
    float shininess = 0;
    if (material.Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS) {
        out.power = shininess;
    }
    const auto specular = Colour4(material, AI_MATKEY_COLOR_SPECULAR, {0, 0, 0, 1});
    out.specular = {specular[0], specular[1], specular[2]};
    const auto emissive = Colour4(material, AI_MATKEY_COLOR_EMISSIVE, {0, 0, 0, 1});
    out.emissive = {emissive[0], emissive[1], emissive[2]};
    aiString file;
    if (material.GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) {
        out.textureFile = file.C_Str();
    }
    return out;
}

// The importer hands out one vertex per face corner. Corners with the same position, normal and
// texture coordinate become one vertex again, numbered in the order they first occur. Values are
// compared exactly (0 and -0 alike), so every vertex keeps the values the file wrote; the
// importer's own joining step would also merge distinct vertices that lie within its tolerance.
class VertexJoin {
  public:
    VertexJoin(const aiMesh& mesh, bool withNormals, bool withTexCoords)
        : mesh_(mesh), withNormals_(withNormals), withTexCoords_(withTexCoords) {}

    // The first corner of each vertex, in order, and for every corner the number of its vertex.
    void Run(std::vector<unsigned>& firstCorners, std::vector<uint32_t>& vertexOf) {
        const unsigned n = mesh_.mNumVertices;
        firstCorners.clear();
        vertexOf.assign(n, 0);
        // A closed mesh shares each vertex among several corners; the table grows when it does not.
        Resize(std::max<size_t>(16, std::bit_ceil(size_t{n} / 2)));
        for (unsigned corner = 0; corner < n; ++corner) {
            const uint32_t hash = Hash(corner);
            size_t slot = hash & mask_;
            while (table_[slot].corner != kEmpty &&
                   (table_[slot].hash != hash || !Same(table_[slot].corner, corner))) {
                slot = (slot + 1) & mask_;
            }
            if (table_[slot].corner != kEmpty) {
                vertexOf[corner] = vertexOf[table_[slot].corner];
                continue;
            }
            table_[slot] = {hash, corner};
            vertexOf[corner] = static_cast<uint32_t>(firstCorners.size());
            firstCorners.push_back(corner);
            if (firstCorners.size() * 2 > table_.size()) {
                Resize(table_.size() * 2);
            }
        }
    }

  private:
    // The bits of `v` with -0 read as 0 (adding +0 turns -0 into +0), so that values that
    // compare equal hash alike.
    static uint64_t Bits(float v) { return std::bit_cast<uint32_t>(v + 0.0f); }

    struct Slot {
        uint32_t hash;
        unsigned corner;
    };
    static constexpr unsigned kEmpty = ~0u;

    void Resize(size_t slots) {
        std::vector<Slot> old = std::move(table_);
        table_.assign(slots, {0, kEmpty});
        mask_ = slots - 1;
        for (const Slot& entry : old) {
            if (entry.corner != kEmpty) {
                size_t slot = entry.hash & mask_;
                while (table_[slot].corner != kEmpty) {
                    slot = (slot + 1) & mask_;
                }
                table_[slot] = entry;
            }
        }
    }

    // Pairs of values are multiplied by separate odd constants and summed, so the products do
    // not wait on each other; the final steps spread the high bits over the low ones.
    uint32_t Hash(unsigned i) const {
        const aiVector3D& p = mesh_.mVertices[i];
        uint64_t h = (Bits(p.x) | Bits(p.y) << 32) * 0x9E3779B97F4A7C15ull +
                     Bits(p.z) * 0xC2B2AE3D27D4EB4Full;
        if (withNormals_) {
            const aiVector3D& n = mesh_.mNormals[i];
            h += (Bits(n.x) | Bits(n.y) << 32) * 0x165667B19E3779F9ull +
                 Bits(n.z) * 0xFF51AFD7ED558CCDull;
        }
        if (withTexCoords_) {
            const aiVector3D& t = mesh_.mTextureCoords[0][i];
            h += (Bits(t.x) | Bits(t.y) << 32) * 0xC4CEB9FE1A85EC53ull;
        }
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ull;
        return static_cast<uint32_t>(h ^ (h >> 32));
    }

    bool Same(unsigned a, unsigned b) const {
        if (mesh_.mVertices[a] != mesh_.mVertices[b]) {
            return false;
        }
        if (withNormals_ && mesh_.mNormals[a] != mesh_.mNormals[b]) {
            return false;
        }
        if (withTexCoords_) {
            const aiVector3D& ta = mesh_.mTextureCoords[0][a];
            const aiVector3D& tb = mesh_.mTextureCoords[0][b];
            return ta.x == tb.x && ta.y == tb.y;
        }
        return true;
    }

    const aiMesh& mesh_;
    bool withNormals_;
    bool withTexCoords_;
    std::vector<Slot> table_;
    size_t mask_ = 0;
};

// Appends the triangles of `mesh`, placed by `transform`, to `out`.
void AppendMesh(const aiMesh& mesh, const aiMatrix4x4& transform, bool withNormals,
                bool withTexCoords, MeshData& out) {
    std::vector<unsigned> firstCorners;
    std::vector<uint32_t> vertexOf;
    VertexJoin(mesh, withNormals, withTexCoords).Run(firstCorners, vertexOf);

    const auto base = static_cast<uint32_t>(out.positions.size());
    // Normals go through the inverse transpose; a frame that flattens its mesh has no inverse
    // (the importer's would be all NaN), and its own matrix keeps the normals finite instead.
    aiMatrix3x3 normalTransform(transform);
    if (normalTransform.Determinant() != 0) {
        normalTransform.Inverse().Transpose();
    }
    out.positions.reserve(out.positions.size() + firstCorners.size());
    out.normals.reserve(out.normals.size() + (withNormals ? firstCorners.size() : 0));
    out.texCoords.reserve(out.texCoords.size() + (withTexCoords ? firstCorners.size() : 0));
    for (const unsigned i : firstCorners) {
        const aiVector3D p = transform * mesh.mVertices[i];
        out.positions.push_back({p.x, p.y, p.z});
        if (withNormals) {
            aiVector3D n = normalTransform * mesh.mNormals[i];
            if (n.SquareLength() > 0) {
                n.Normalize();
            }
            out.normals.push_back({n.x, n.y, n.z});
        }
        if (withTexCoords) {
            const aiVector3D& t = mesh.mTextureCoords[0][i];
            out.texCoords.push_back({t.x, t.y});
        }
    }
    out.faces.reserve(out.faces.size() + mesh.mNumFaces);
    out.faceSubsets.reserve(out.faceSubsets.size() + mesh.mNumFaces);
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Points and lines have nothing to fill.
        if (face.mNumIndices < 3) {
            continue;
        }
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= mesh.mNumVertices) {
                throw MeshLoadError("face names a missing vertex");
            }
        }
        // A polygon (c0, c1, ..., cn) becomes the fan (c0, ck, ck+1), keeping its winding.
        const uint32_t first = base + vertexOf[face.mIndices[0]];
        for (unsigned k = 1; k + 1 < face.mNumIndices; ++k) {
            out.faces.push_back(
                {first, base + vertexOf[face.mIndices[k]], base + vertexOf[face.mIndices[k + 1]]});
            out.faceSubsets.push_back(mesh.mMaterialIndex);
        }
    }
}

struct Placement {
    const aiMesh* mesh;
    aiMatrix4x4 transform;
};

void CollectPlacements(const aiScene& scene, const aiNode& node, const aiMatrix4x4& parent,
                       int depth, std::vector<Placement>& out) {
    // A file nests frames only a few deep; a runaway depth means a corrupt hierarchy.
    constexpr int kMaxDepth = 256;
    if (depth > kMaxDepth) {
        throw MeshLoadError("frame hierarchy too deep");
    }
    const aiMatrix4x4 transform = parent * node.mTransformation;
    for (unsigned i = 0; i < node.mNumMeshes; ++i) {
        if (node.mMeshes[i] >= scene.mNumMeshes) {
            throw MeshLoadError("frame names a missing mesh");
        }
        out.push_back({scene.mMeshes[node.mMeshes[i]], transform});
    }
    for (unsigned i = 0; i < node.mNumChildren; ++i) {
        CollectPlacements(scene, *node.mChildren[i], transform, depth + 1, out);
    }
}

// The importer sizes its arrays by the counts a file declares before it reads the items, so a
// corrupt count would allocate without bound. This scan walks the text form's tokens once, without
// storing them, and rejects any count of the lists the importer sizes that is negative or larger
// than the file could hold.
class CountCheck {
  public:
    explicit CountCheck(std::span<const uint8_t> bytes)
        : text_(reinterpret_cast<const char*>(bytes.data())),
          size_(bytes.size()),
          limit_(bytes.size()) {}

    void Run() {
        // A list object is a name, optionally its own name, then "{"; both names are candidates,
        // since an object may be named like a list template.
        std::string_view previous;  // the last token when it was a name, else empty
        std::string_view beforePrevious;
        size_t at = kHeaderSize;
        while (true) {
            const Token token = Lex(at);
            if (token.kind == Kind::End) {
                return;
            }
            if (token.kind == Kind::Open) {
                const size_t body = token.end;
                size_t resume = body;
                if (!previous.empty()) {
                    resume = std::max(resume, CheckList(previous, body));
                    if (!beforePrevious.empty()) {
                        resume = std::max(resume, CheckList(beforePrevious, body));
                    }
                }
                // The walks consumed numbers only, which name no list.
                at = resume;
                previous = beforePrevious = {};
                continue;
            }
            beforePrevious = previous;
            previous = token.kind == Kind::Name ? token.text : std::string_view();
            if (previous.empty()) {
                beforePrevious = {};
            }
            at = token.end;
        }
    }

  private:
    static constexpr size_t kHeaderSize = 16;

    enum class Kind { Name, Number, String, Open, Close, End };
    struct Token {
        Kind kind;
        std::string_view text;
        size_t end;  // where the next token's scan starts
    };

    // Character classes of the text form, for the "C" locale the importer reads it in. Class 0
    // is everything the scan passes over: blanks, the separators ; and , and stray bytes.
    enum : uint8_t {
        kAlpha = 1,
        kDigit = 2,
        kMinus = 4,
        kPlus = 8,
        kDot = 16,
        kUnderscore = 32,
        kSpecial = 64,  // { } " < # /
    };
    static constexpr std::array<uint8_t, 256> kClasses = [] {
        std::array<uint8_t, 256> classes{};
        for (int c = 'a'; c <= 'z'; ++c) {
            classes[static_cast<size_t>(c)] = kAlpha;
            classes[static_cast<size_t>(c - 'a' + 'A')] = kAlpha;
        }
        for (int c = '0'; c <= '9'; ++c) {
            classes[static_cast<size_t>(c)] = kDigit;
        }
        classes['-'] = kMinus;
        classes['+'] = kPlus;
        classes['.'] = kDot;
        classes['_'] = kUnderscore;
        for (const char c : {'{', '}', '"', '<', '#', '/'}) {
            classes[static_cast<unsigned char>(c)] = kSpecial;
        }
        return classes;
    }();

    uint8_t Class(size_t i) const { return kClasses[static_cast<unsigned char>(text_[i])]; }

    // The token that starts at or after `i`: names, numbers, strings and braces; blanks, the
    // separators, comments and <GUID>s are passed over.
    Token Lex(size_t i) const {
        constexpr uint8_t kNameChar = kAlpha | kDigit | kUnderscore | kMinus;
        constexpr uint8_t kNumberStart = kDigit | kMinus | kPlus | kDot;
        constexpr uint8_t kNumberChar = kAlpha | kDigit | kMinus | kPlus | kDot;
        while (true) {
            while (i < size_ && Class(i) == 0) {
                ++i;
            }
            if (i >= size_) {
                return {Kind::End, {}, size_};
            }
            const uint8_t cls = Class(i);
            const size_t start = i;
            if (cls & kNumberStart) {
                while (++i < size_ && (Class(i) & kNumberChar)) {
                }
                return {Kind::Number, {text_ + start, i - start}, i};
            }
            if (cls & (kAlpha | kUnderscore)) {
                while (++i < size_ && (Class(i) & kNameChar)) {
                }
                return {Kind::Name, {text_ + start, i - start}, i};
            }
            switch (text_[i]) {
                case '{':
                    return {Kind::Open, {text_ + i, 1}, i + 1};
                case '}':
                    return {Kind::Close, {text_ + i, 1}, i + 1};
                case '"':
                    while (++i < size_ && text_[i] != '"') {
                    }
                    return {Kind::String, {text_ + start, i - start}, i + 1};
                case '<':
                    while (i < size_ && text_[i] != '>') {
                        ++i;
                    }
                    ++i;
                    break;
                case '/':
                    if (i + 1 >= size_ || text_[i + 1] != '/') {
                        ++i;  // a lone slash is passed over like a blank
                        break;
                    }
                    [[fallthrough]];
                default:  // '#': a comment to the end of the line
                    while (i < size_ && text_[i] != '\n') {
                        ++i;
                    }
                    break;
            }
        }
    }

    // Checks the counts of the list `name` whose body starts at `at`; returns where its walk ended.
    size_t CheckList(std::string_view name, size_t at) const {
        if (name == "Mesh" || name == "MeshNormals") {
            const uint64_t n = Count(at);
            Skip(at, n * 3);
            const uint64_t faces = Count(at);
            for (uint64_t f = 0; f < faces; ++f) {
                bool found = false;
                const uint64_t corners = Count(at, &found);
                if (!found) {
                    break;  // the importer fails here; nothing further is a count of this list
                }
                Skip(at, corners);
            }
        } else if (name == "MeshTextureCoords" || name == "MeshVertexColors" ||
                   name == "MeshFaceWraps") {
            Count(at);
        } else if (name == "MeshMaterialList") {
            Count(at);
            Count(at);
        } else if (name == "SkinWeights") {
            const Token first = Lex(at);
            if (first.kind == Kind::String) {
                at = first.end;
            }
            Count(at);
        } else if (name == "AnimationKey") {
            Count(at);  // key type
            Count(at);
        }
        return at;
    }

    // Reads the count at `at` and moves past it; a count that is not a plain non-negative
    // integer the file could hold rejects the file. Anything but a number there is left to the
    // importer to reject: it reads as 0, and `found` tells it apart.
    uint64_t Count(size_t& at, bool* found = nullptr) const {
        const Token token = Lex(at);
        if (found != nullptr) {
            *found = token.kind == Kind::Number;
        }
        if (token.kind != Kind::Number) {
            return 0;
        }
        at = token.end;
        uint64_t value = 0;
        for (const char c : token.text) {
            if (c < '0' || c > '9') {
                throw MeshLoadError("malformed count \"" + std::string(token.text) + "\"");
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > limit_) {
                throw MeshLoadError("count " + std::string(token.text) +
                                    " is larger than the file could hold");
            }
        }
        return value;
    }

    // Moves past `n` numbers; stops at anything else, where the importer will fail.
    void Skip(size_t& at, uint64_t n) const {
        for (uint64_t k = 0; k < n; ++k) {
            const Token token = Lex(at);
            if (token.kind != Kind::Number) {
                return;
            }
            at = token.end;
        }
    }

    const char* text_;
    size_t size_;
    uint64_t limit_;
};

}  // namespace

MeshData ReadXMesh(std::span<const uint8_t> bytes) {
    constexpr size_t kHeaderSize = 16;
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.data(), "xof ", 4) != 0) {
        throw MeshLoadError("not a .x file (bad header)");
    }
    // Only the text form can be checked before the importer sizes its arrays (see CountCheck).
    if (std::memcmp(bytes.data() + 8, "txt ", 4) != 0) {
        throw MeshLoadError("only text .x files are supported (format \"" +
                            std::string(reinterpret_cast<const char*>(bytes.data()) + 8, 4) +
                            "\")");
    }
    CountCheck(bytes).Run();
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    try {
        scene = importer.ReadFileFromMemory(bytes.data(), bytes.size(), kImportFlags, "x");
    } catch (const std::bad_alloc&) {
        throw MeshLoadError("mesh file declares more data than can be held");
    }
    if (scene == nullptr) {
        throw MeshLoadError(std::string("malformed .x file: ") + importer.GetErrorString());
    }
    if ((scene->mFlags & AI_SCENE_FLAGS_INCOMPLETE) || scene->mRootNode == nullptr) {
        throw MeshLoadError("the file holds no mesh");
    }

    std::vector<Placement> placements;
    CollectPlacements(*scene, *scene->mRootNode, aiMatrix4x4(), 0, placements);

    // Normals and texture coordinates are kept only when every mesh has them, so that each
    // position keeps exactly one of each.
    bool withNormals = !placements.empty();
    bool withTexCoords = !placements.empty();
    for (const Placement& p : placements) {
        withNormals = withNormals && p.mesh->HasNormals();
        withTexCoords = withTexCoords && p.mesh->HasTextureCoords(0);
    }

    MeshData out;
    for (const Placement& p : placements) {
        if (p.mesh->mMaterialIndex >= scene->mNumMaterials) {
            throw MeshLoadError("face names a missing material");
        }
        AppendMesh(*p.mesh, p.transform, withNormals, withTexCoords, out);
    }
    if (out.faces.empty()) {
        throw MeshLoadError("the file holds no triangles");
    }
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        out.materials.push_back(ConvertMaterial(*scene->mMaterials[i]));
    }
    return out;
}

std::vector<uint8_t> ReadMeshFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw MeshLoadError("cannot open \"" + path + "\"");
    }
    const std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxFileSize) {
        throw MeshLoadError("cannot read \"" + path + "\" (not a regular file or too large)");
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw MeshLoadError("cannot read \"" + path + "\"");
    }
    return bytes;
}

MeshData ReadXMeshNamed(std::span<const uint8_t> bytes, const std::string& path) {
    try {
        return ReadXMesh(bytes);
    } catch (const MeshLoadError& e) {
        throw MeshLoadError("\"" + path + "\": " + e.what());
    }
}

MeshData LoadXMeshFile(const std::string& path) {
    return ReadXMeshNamed(ReadMeshFileBytes(path), path);
}

}  // namespace platform::gfx
