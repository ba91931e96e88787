#pragma once
// Loaded collision trees by file name, so a file named by several objects is read once. Each
// collision component gets its own deep copy, since queries write the visited nodes' tolerance.
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "physics/CollisionTree.h"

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
