#pragma once
#include "core/Initializer.h"

// Object definitions by name and the live world objects made from them.
class ObjectManager : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // Removes every object queued for removal.
    void FlushPendingRemovals();
    // Empties the definition registries.
    void ClearRegistries();
};

extern ObjectManager objectManager;
