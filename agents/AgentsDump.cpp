// This subsystem's part of the world dump.
#include "core/Dump.h"

nlohmann::json DumpAgents() {
    return nlohmann::json::array();
}
