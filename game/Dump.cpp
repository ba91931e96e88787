#include "game/Dump.h"

#include <cstdio>
#include <fstream>

#include "agents/AgentsDump.h"
#include "frontend/MenuDump.h"
#include "match/WorldDump.h"
#include "network/NetDump.h"
#include "sound/SoundDump.h"

nlohmann::json BuildDump(int64_t frame) {
    nlohmann::json dump = nlohmann::json::object();
    dump["frame"] = frame;
    DumpWorld(dump);
    dump["agents"] = DumpAgents();
    dump["bots"] = DumpBots();
    dump["sound"] = DumpSound();
    dump["camera"] = DumpCamera();
    dump["net"] = DumpNet();
    dump["menu"] = DumpMenu();
    return dump;
}

bool WriteDump(const std::string& path, int64_t frame) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out << BuildDump(frame).dump(1) << "\n";
    }
    if (!out) {
        std::fprintf(stderr, "tamo: cannot write the dump to %s\n", path.c_str());
        return false;
    }
    return true;
}
