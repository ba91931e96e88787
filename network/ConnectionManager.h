#pragma once
#include "core/Initializer.h"

// The broadcaster, the host and up to eight client connections.
class ConnectionManager : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}
};
