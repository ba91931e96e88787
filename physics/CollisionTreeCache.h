#pragma once
// Loaded collision trees by file name, so a file named by several objects is read once. Each
// collision component gets its own deep copy, since queries write the visited nodes' tolerance.
//
// Trees are also stored in binary beside their text files ("Assets/planet_egg.tree" gives
// "Assets/planet_egg.treebin"), written at build time so a load need not parse the text. The
// binary copy names the hash of the text it was read from and checksums its own contents; a
// missing, stale or damaged copy is ignored and the text is parsed, with the same tree bit for
// bit (the same planes, leaves and shape, its nodes made in the same order).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "physics/CollisionTree.h"

// The binary copy of the tree file at treePath: the same name with the extension ".treebin".
std::filesystem::path CollisionTreeBinaryPath(const std::filesystem::path& treePath);
// A 64-bit hash (XXH3) of a tree file's text, the source a binary copy names.
uint64_t CollisionTreeSourceHash(std::string_view text);
// The bytes of a binary copy of the tree, read from a text with hash sourceHash.
std::vector<uint8_t> EncodeCollisionTree(const CollisionTreeNode& root, uint64_t sourceHash);
// The tree a binary copy holds, or null when the bytes name another source hash or are not
// exactly one well-formed copy (wrong tag, version or node count, a checksum that does not
// match, a tree deeper than kMaxCollisionTreeDepth).
std::unique_ptr<CollisionTreeNode> DecodeCollisionTree(std::span<const uint8_t> bytes,
                                                       uint64_t sourceHash);
// Writes the binary copy of the tree to path, beside the target first and then renamed; false
// when it cannot be written.
bool WriteCollisionTreeBinary(const std::filesystem::path& path, const CollisionTreeNode& root,
                              uint64_t sourceHash);
// The tree file at path from its binary copy when that copy is current, else parsed from the
// text. Throws as LoadCollisionTree does.
std::unique_ptr<CollisionTreeNode> LoadCollisionTreeFile(const std::string& path);

class CollisionTreeCache {
  public:
    // The tree read from path, reading the file on the first request. Throws the reader's
    // std::runtime_error on failure and then caches nothing, so a later request reads again.
    const CollisionTreeNode& Load(const std::string& path);
    // A fresh deep copy of the tree at path, for one collision component.
    std::unique_ptr<CollisionTreeNode> LoadCopy(const std::string& path);

    bool Contains(const std::string& path) const { return trees_.count(path) != 0; }
    std::size_t Size() const { return trees_.size(); }

    // Frees every loaded tree.
    void Empty();

  private:
    std::map<std::string, std::unique_ptr<CollisionTreeNode>> trees_;
};

extern CollisionTreeCache collisionTreeCache;
