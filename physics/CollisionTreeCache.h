#pragma once

// Loaded collision trees by file name, shared by every body that names the same file.
class CollisionTreeCache {
  public:
    // Frees every loaded tree.
    void Empty();
};

extern CollisionTreeCache collisionTreeCache;
