#pragma once
// A contact found by the collision search, waiting in the event queue to be resolved.
#include "physics/CollisionTree.h"

class CollisionNode;

struct CollisionEvent {
    CollisionNode* first = nullptr;  // the node of the body whose search found the event
    CollisionNode* second = nullptr;
    float time = 1.0f;                   // fraction of the remaining step, in (0, 1)
    CollisionTreeNode* plane = nullptr;  // for a sphere-tree contact, the node whose plane was hit

    bool IsFound() const { return first != nullptr; }
};
