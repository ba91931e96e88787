#include "platform/gfx/x_mesh_loader.h"

#include <assimp/material.h>
#include <assimp/mesh.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <cstring>
#include <fstream>
#include <new>
#include <string_view>

namespace platform::gfx {
namespace {

// Meshes are read whole; anything beyond this is not a mesh this game ships.
constexpr std::streamoff kMaxFileSize = 256ll << 20;

// The importer on its own converts to a right-handed, bottom-up convention (z negated, winding
// reversed, v flipped); converting back to left-handed returns the file's own values.
constexpr unsigned kImportFlags = aiProcess_ConvertToLeftHanded | aiProcess_Triangulate |
                                  aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure;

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

// Appends the triangles of `mesh`, placed by `transform`, to `out`.
void AppendMesh(const aiMesh& mesh, const aiMatrix4x4& transform, bool withNormals,
                bool withTexCoords, MeshData& out) {
    const auto base = static_cast<uint32_t>(out.positions.size());
    aiMatrix3x3 normalTransform(transform);
    normalTransform.Inverse().Transpose();
    for (unsigned i = 0; i < mesh.mNumVertices; ++i) {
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
    for (unsigned f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        // Points and lines have nothing to fill; the triangulation left only these and triangles.
        if (face.mNumIndices != 3) {
            continue;
        }
        out.faces.push_back(
            {base + face.mIndices[0], base + face.mIndices[1], base + face.mIndices[2]});
        out.faceSubsets.push_back(mesh.mMaterialIndex);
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
// corrupt count would allocate without bound. This scan walks the text form's tokens and rejects
// any count of the lists the importer sizes that is negative or larger than the file could hold.
class CountCheck {
  public:
    explicit CountCheck(std::span<const uint8_t> bytes) : bytes_(bytes), limit_(bytes.size()) {
        Tokenise();
    }

    void Run() {
        for (size_t i = 0; i < tokens_.size(); ++i) {
            if (tokens_[i].kind != Kind::Name) {
                continue;
            }
            const std::string_view name = tokens_[i].text;
            size_t at = i + 1;
            if (at < tokens_.size() && tokens_[at].kind == Kind::Name) {
                ++at;  // the object's own name
            }
            if (at >= tokens_.size() || tokens_[at].kind != Kind::Open) {
                continue;
            }
            ++at;
            if (name == "Mesh" || name == "MeshNormals") {
                const uint64_t n = Count(at);
                Skip(at, n * 3);
                const uint64_t faces = Count(at);
                for (uint64_t f = 0; f < faces && at < tokens_.size(); ++f) {
                    Skip(at, Count(at));
                }
            } else if (name == "MeshTextureCoords" || name == "MeshVertexColors" ||
                       name == "MeshFaceWraps") {
                Count(at);
            } else if (name == "MeshMaterialList") {
                Count(at);
                Count(at);
            } else if (name == "SkinWeights") {
                if (at < tokens_.size() && tokens_[at].kind == Kind::String) {
                    ++at;
                }
                Count(at);
            } else if (name == "AnimationKey") {
                Count(at);  // key type
                Count(at);
            }
        }
    }

  private:
    enum class Kind { Name, Number, String, Open, Close };
    struct Token {
        Kind kind;
        std::string_view text;
    };

    void Tokenise() {
        const auto* text = reinterpret_cast<const char*>(bytes_.data());
        const size_t size = bytes_.size();
        size_t i = 16;  // after the header
        auto isNameChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
        };
        while (i < size) {
            const char c = text[i];
            if (c == '#' || (c == '/' && i + 1 < size && text[i + 1] == '/')) {
                while (i < size && text[i] != '\n') {
                    ++i;
                }
            } else if (c == '"') {
                const size_t start = i++;
                while (i < size && text[i] != '"') {
                    ++i;
                }
                tokens_.push_back({Kind::String, {text + start, i - start}});
                ++i;
            } else if (c == '<') {
                while (i < size && text[i] != '>') {
                    ++i;
                }
                ++i;
            } else if (c == '{' || c == '}') {
                tokens_.push_back({c == '{' ? Kind::Open : Kind::Close, {text + i, 1}});
                ++i;
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                const size_t start = i;
                while (i < size && isNameChar(text[i])) {
                    ++i;
                }
                tokens_.push_back({Kind::Name, {text + start, i - start}});
            } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' ||
                       c == '.') {
                const size_t start = i;
                while (i < size && (std::isalnum(static_cast<unsigned char>(text[i])) ||
                                    text[i] == '.' || text[i] == '-' || text[i] == '+')) {
                    ++i;
                }
                tokens_.push_back({Kind::Number, {text + start, i - start}});
            } else {
                ++i;  // blanks and the separators ; and ,
            }
        }
    }

    // Reads the count at `at` and moves past it; a count that is not a plain non-negative
    // integer the file could hold rejects the file. Anything but a number there is left to the
    // importer to reject.
    uint64_t Count(size_t& at) {
        if (at >= tokens_.size() || tokens_[at].kind != Kind::Number) {
            return 0;
        }
        const std::string_view text = tokens_[at++].text;
        uint64_t value = 0;
        for (const char c : text) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                throw MeshLoadError("malformed count \"" + std::string(text) + "\"");
            }
            value = value * 10 + static_cast<uint64_t>(c - '0');
            if (value > limit_) {
                throw MeshLoadError("count " + std::string(text) +
                                    " is larger than the file could hold");
            }
        }
        return value;
    }

    // Moves past `n` numbers; stops at anything else, where the importer will fail.
    void Skip(size_t& at, uint64_t n) {
        for (uint64_t k = 0; k < n && at < tokens_.size() && tokens_[at].kind == Kind::Number;
             ++k) {
            ++at;
        }
    }

    std::span<const uint8_t> bytes_;
    uint64_t limit_;
    std::vector<Token> tokens_;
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

MeshData LoadXMeshFile(const std::string& path) {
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
    try {
        return ReadXMesh(bytes);
    } catch (const MeshLoadError& e) {
        throw MeshLoadError("\"" + path + "\": " + e.what());
    }
}

}  // namespace platform::gfx
