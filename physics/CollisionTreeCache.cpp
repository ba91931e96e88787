#include "physics/CollisionTreeCache.h"

#include "core/Globals.h"

// The global instance (core/Globals.h).
CollisionTreeCache collisionTreeCache TAMO_GLOBAL(kCollisionTreeCache);

namespace {
const GlobalReset collisionTreeCacheReset(ResetStep::kCollisionTreeCache,
                                          [] { collisionTreeCache = CollisionTreeCache(); });
}  // namespace

const CollisionTreeNode& CollisionTreeCache::Load(const std::string& path) {
    auto found = trees_.find(path);
    if (found == trees_.end()) {
        found = trees_.emplace(path, LoadCollisionTree(path)).first;
    }
    return *found->second;
}

std::unique_ptr<CollisionTreeNode> CollisionTreeCache::LoadCopy(const std::string& path) {
    return CopyCollisionTree(&Load(path));
}

void CollisionTreeCache::Empty() {
    trees_.clear();
}
