// This subsystem's part of the world dump.
#include "core/Dump.h"

nlohmann::json DumpCamera() {
    return nullptr;
}
