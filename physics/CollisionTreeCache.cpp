/*
 * Gives out collision trees by path, reading each from disk on its first request and keeping it in
 * memory afterwards. A load reads the text file first, because a binary copy beside it counts only
 * if it carries the hash of exactly that text; any doubt about the copy falls back to parsing the
 * text. The binary form is a fixed header followed by the nodes in depth-first order, so the
 * encoder and decoder must visit children in the same order. The decoder builds nodes only after
 * the header's tag, version and both hashes match.
 */
#include "physics/CollisionTreeCache.h"

#include <xxhash.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/Globals.h"
#include "platform/FileWrite.h"

// The global instance (core/Globals.h).
CollisionTreeCache collisionTreeCache TAMO_GLOBAL(kCollisionTreeCache);

namespace {

// Replacing the cache drops its trees, so a reference obtained from Load must not be used across a
// reset.
const GlobalReset collisionTreeCacheReset(ResetStep::kCollisionTreeCache,
                                          [] { collisionTreeCache = CollisionTreeCache(); });

constexpr char kTag[8] = {'T', 'A', 'M', 'O', 'T', 'R', 'E', '\0'};
// Written in the machine's byte order: a copy from a machine of the other order reads as another
// version and is ignored.
constexpr uint32_t kVersion = 1;

struct Header {
    char tag[8];
    uint32_t version;
    uint32_t nodes;
    uint64_t sourceHash;
    uint64_t contentHash;  // of every byte after the header
};
// 8 + 4 + 4 + 8 + 8 leaves no padding, so the header can be copied to and from the file as raw
// bytes.
static_assert(sizeof(Header) == 32);

// Each node in depth-first order, outside child before inside child: its kind, then for an
// interior node its plane.
enum : uint32_t { kInteriorRecord = 0, kOutsideRecord = 1, kInsideRecord = 2 };
constexpr size_t kPlaneFloats = 5;
// Far above any shipped tree (the largest copy is under a megabyte).
constexpr std::streamoff kMaxBinarySize = std::streamoff{1} << 28;

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t size) {
    const size_t at = out.size();
    out.resize(at + size);
    std::memcpy(out.data() + at, data, size);
}

// A leaf takes 4 bytes and an interior node 4 + 20. One plane with two leaves therefore gives a
// count of 3 and a body of 24 + 4 + 4 = 32 bytes.
void EncodeNode(const CollisionTreeNode& node, std::vector<uint8_t>& out, uint32_t& count) {
    ++count;
    if (node.IsLeaf()) {
        const uint32_t kind =
            node.classification == CollisionTreeNode::kInsideLeaf ? kInsideRecord : kOutsideRecord;
        AppendBytes(out, &kind, sizeof kind);
        return;
    }
    const uint32_t kind = kInteriorRecord;
    const float plane[kPlaneFloats] = {node.plane.a, node.plane.b, node.plane.c, node.plane.d,
                                       node.plane.tolerance};
    AppendBytes(out, &kind, sizeof kind);
    AppendBytes(out, plane, sizeof plane);
    EncodeNode(*node.outside, out, count);
    EncodeNode(*node.inside, out, count);
}

// Reads the nodes in the order the text reader makes them: a node before its children.
class Decoder {
  public:
    explicit Decoder(std::span<const uint8_t> body) : body_(body) {}

    // Returns null on too great a depth, a short body or an unknown kind. The null passes up
    // through every caller, and the nodes already built are freed on the way. The depth limit also
    // bounds this recursion.
    std::unique_ptr<CollisionTreeNode> Node(int depth) {
        uint32_t kind = 0;
        if (depth > kMaxCollisionTreeDepth || !Read(&kind, sizeof kind)) {
            return nullptr;
        }
        ++nodes_;
        if (kind == kOutsideRecord || kind == kInsideRecord) {
            return CollisionTreeNode::MakeLeaf(kind == kInsideRecord
                                                   ? CollisionTreeNode::kInsideLeaf
                                                   : CollisionTreeNode::kOutsideLeaf);
        }
        float plane[kPlaneFloats];
        if (kind != kInteriorRecord || !Read(plane, sizeof plane)) {
            return nullptr;
        }
        // Made before its children so that it draws its identity first; MakeInterior would need
        // both children finished beforehand.
        auto node = std::make_unique<CollisionTreeNode>();
        node->plane = Plane(plane[0], plane[1], plane[2], plane[3], plane[4]);
        node->outside = Node(depth + 1);
        if (node->outside == nullptr) {
            return nullptr;
        }
        node->inside = Node(depth + 1);
        if (node->inside == nullptr) {
            return nullptr;
        }
        return node;
    }

    bool AtEnd() const { return at_ == body_.size(); }
    uint64_t Nodes() const { return nodes_; }

  private:
    bool Read(void* out, size_t size) {
        // Compared with what is left rather than by adding to at_, so a large size cannot wrap
        // around; at_ never passes the end.
        if (size > body_.size() - at_) {
            return false;
        }
        std::memcpy(out, body_.data() + at_, size);
        at_ += size;
        return true;
    }

    std::span<const uint8_t> body_;
    size_t at_ = 0;
    uint64_t nodes_ = 0;
};

}  // namespace

std::filesystem::path CollisionTreeBinaryPath(const std::filesystem::path& treePath) {
    std::filesystem::path path = treePath;
    return path.replace_extension(".treebin");
}

// The loader hashes the text as a text-mode stream delivers it, so a writer must hash text read
// the same way for the copy to match.
uint64_t CollisionTreeSourceHash(std::string_view text) {
    return XXH3_64bits(text.data(), text.size());
}

std::vector<uint8_t> EncodeCollisionTree(const CollisionTreeNode& root, uint64_t sourceHash) {
    // Room for the header is left in front and filled last, since the node count and content hash
    // are known only after encoding.
    std::vector<uint8_t> out(sizeof(Header));
    uint32_t count = 0;
    EncodeNode(root, out, count);
    Header header{};
    std::memcpy(header.tag, kTag, sizeof(kTag));
    header.version = kVersion;
    header.nodes = count;
    header.sourceHash = sourceHash;
    header.contentHash = XXH3_64bits(out.data() + sizeof(Header), out.size() - sizeof(Header));
    std::memcpy(out.data(), &header, sizeof(Header));
    return out;
}

std::unique_ptr<CollisionTreeNode> DecodeCollisionTree(std::span<const uint8_t> bytes,
                                                       uint64_t sourceHash) {
    Header header{};
    if (bytes.size() < sizeof(Header)) {
        return nullptr;
    }
    std::memcpy(&header, bytes.data(), sizeof(Header));
    const std::span<const uint8_t> body = bytes.subspan(sizeof(Header));
    if (std::memcmp(header.tag, kTag, sizeof(kTag)) != 0 || header.version != kVersion ||
        header.sourceHash != sourceHash ||
        header.contentHash != XXH3_64bits(body.data(), body.size())) {
        return nullptr;
    }
    Decoder decoder(body);
    std::unique_ptr<CollisionTreeNode> root = decoder.Node(1);
    // Leftover bytes or a differing node count reject the copy even though a complete tree was
    // read.
    if (root == nullptr || !decoder.AtEnd() || decoder.Nodes() != header.nodes) {
        return nullptr;
    }
    return root;
}

bool WriteCollisionTreeBinary(const std::filesystem::path& path, const CollisionTreeNode& root,
                              uint64_t sourceHash) {
    return platform::WriteFileWhole(path, EncodeCollisionTree(root, sourceHash));
}

std::unique_ptr<CollisionTreeNode> LoadCollisionTreeFile(const std::string& path) {
    // Read as LoadCollisionTree reads: a file that cannot be opened is the open error, one that
    // fails while being read (a folder) reads as empty, which is malformed.
    std::string text;
    {
        std::ifstream in(path);
        if (!in) {
            throw std::runtime_error(kCollisionTreeOpenError);
        }
        char buffer[1 << 16];
        // The last, partial read fails but still leaves bytes to take: 70000 bytes arrive as
        // 65536, then 4464 with the stream failed, and the next gcount of 0 ends the loop.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            text.append(buffer, static_cast<size_t>(in.gcount()));
        }
    }
    {
        // Opened at its end so that tellg gives the size.
        std::ifstream in(CollisionTreeBinaryPath(path), std::ios::binary | std::ios::ate);
        // A folder or a device reports no size or an absurd one: such a copy is no copy.
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size > 0 && size <= kMaxBinarySize) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            in.seekg(0);
            if (in.read(reinterpret_cast<char*>(bytes.data()), size)) {
                if (auto tree = DecodeCollisionTree(bytes, CollisionTreeSourceHash(text))) {
                    return tree;
                }
            }
        }
    }
    std::istringstream in(std::move(text));
    return ReadCollisionTree(in);
}

const CollisionTreeNode& CollisionTreeCache::Load(const std::string& path) {
    auto found = trees_.find(path);
    if (found == trees_.end()) {
        // The file is loaded before the entry is inserted, so a load that throws leaves nothing
        // behind and the next call tries again.
        found = trees_.emplace(path, LoadCollisionTreeFile(path)).first;
    }
    return *found->second;
}

// The queries write to the nodes they visit and take a mutable root, so a caller that runs them
// needs its own tree. The copy also outlives Empty and a reset.
std::unique_ptr<CollisionTreeNode> CollisionTreeCache::LoadCopy(const std::string& path) {
    return CopyCollisionTree(&Load(path));
}

void CollisionTreeCache::Empty() {
    trees_.clear();
}
