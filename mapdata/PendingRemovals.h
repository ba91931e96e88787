#pragma once
#include <list>

#include "mapdata/GameObject.h"

// Objects waiting to leave the world, in the order they were queued; emptied by
// ObjectManager::FlushPendingRemovals twice a frame. An entry whose object has already gone is
// skipped when the queue is flushed.
struct PendingRemovalQueues {
    std::list<ObjectReference> entries;

    void Queue(const ObjectReference& reference) { entries.push_back(reference); }
};

extern PendingRemovalQueues pendingRemovals;
