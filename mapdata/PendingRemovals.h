#pragma once

// Objects waiting to leave the world; flushed twice a frame by the object manager.
struct PendingRemovalQueues {};

extern PendingRemovalQueues pendingRemovals;
