#pragma once
#include "core/Initializer.h"

// The one queue of agent commands, applied once a frame sorted by command code.
class MessageHandler : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // Frame loop step 5: sort the queue by code, apply it, empty it.
    void Step();
};

extern MessageHandler messageHandler;
