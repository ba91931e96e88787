// This subsystem's part of the world dump.
#include "core/Dump.h"

void DumpWorld(nlohmann::json& dump) {
    (void)dump;
}
