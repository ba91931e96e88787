#pragma once
#include <string>

#include "core/Initializer.h"
#include "network/ConnectionManager.h"

// The lockstep game protocol over the connection manager.
class NetworkingManager : public Initializer {
  public:
    void initialize() override {}
    void destroy() override {}

    // Name empty, role none, counters zero.
    void ClearState();
    // Frame loop step 4.
    void Step();

    ConnectionManager connections;
    std::string stageName;
};

extern NetworkingManager networkingManager;
