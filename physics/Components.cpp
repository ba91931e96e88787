/*
 * Builds, copies and loads the collision and platforming components. A collision node exclusively
 * owns its sphere and tree, so copying duplicates both, while the owner pointer is copied as it
 * stands.
 */
#include "physics/Components.h"

#include "physics/CollisionTreeCache.h"

CollisionNode::CollisionNode(const BoundingSphere& sphere0, float scale0,
                             CollisionCallback callback0)
    : sphere(std::make_unique<BoundingSphere>(sphere0)), scale(scale0), callback(callback0) {}

// The sweep proofs and frame memo are left out, so a copy starts with none; its owner is still the
// source's body until reassigned.
CollisionNode::CollisionNode(const CollisionNode& other)
    : sphere(other.sphere ? std::make_unique<BoundingSphere>(*other.sphere) : nullptr),
      tree(CopyCollisionTree(other.tree.get())),
      scale(other.scale),
      owner(other.owner),
      consumedFraction(other.consumedFraction),
      collisionCount(other.collisionCount),
      callback(other.callback),
      reportStack(other.reportStack),
      treeFile(other.treeFile) {}

CollisionNode& CollisionNode::operator=(const CollisionNode& other) {
    if (this != &other) {
        // Both shapes are duplicated before this node changes, so a failed allocation there leaves
        // its old ones in place.
        CollisionNode copy(other);
        sphere = std::move(copy.sphere);
        tree = std::move(copy.tree);
        scale = copy.scale;
        owner = copy.owner;
        consumedFraction = copy.consumedFraction;
        collisionCount = copy.collisionCount;
        callback = copy.callback;
        reportStack = copy.reportStack;
        treeFile = copy.treeFile;
    }
    return *this;
}

void CollisionNode::LoadTree(const std::string& file) {
    // A throwing load leaves the previous tree and file name paired, because neither is assigned
    // before it succeeds.
    tree = collisionTreeCache.LoadCopy("Assets/" + file);
    treeFile = file;
}

// Unlisted members keep their header defaults, such as null owner and landmark.
PlatformingNode::PlatformingNode(const Vector3D& downOffset0, const BoundingSphere& ownSphere0,
                                 float leaveMargin0, uint8_t kind0)
    : kind(kind0),
      ownSphere(ownSphere0),
      downOffset(downOffset0),
      facing(0.0f, 1.0f, 0.0f),
      forward(0.0f, 0.0f, 1.0f),
      leaveMargin(leaveMargin0) {}
