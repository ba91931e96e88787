/*
 * Collects the state of the subsystems into one JSON object and writes it to a file as indented
 * text. The settings part is put together here from the settings' file texts; the other parts come
 * from their subsystems' own dump functions.
 */
#include "game/Dump.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "agents/AgentsDump.h"
#include "core/Settings.h"
#include "frontend/MenuDump.h"
#include "match/WorldDump.h"
#include "network/NetDump.h"
#include "sound/SoundDump.h"

namespace {

// The settings in force by their file names, the file and whether it can be written.
nlohmann::json DumpSettings() {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [name, text] : SettingValues(settings)) {
        // Numbers as numbers, everything else (sizes, names, keys) as the file's text.
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        // A text counts as a number only if strtod consumed all of it: "80" becomes 80.0, while
        // "1280x720" stops at the x and stays text. An empty text would pass the end test, hence
        // the first condition.
        if (!text.empty() && end == text.c_str() + text.size()) {
            out[name] = number;
        } else {
            out[name] = text;
        }
    }
    out["file"] = settingsStore.path.empty() ? nlohmann::json(nullptr)
                                             : nlohmann::json(settingsStore.path.string());
    out["writable"] = settingsStore.writable;
    return out;
}

}  // namespace

nlohmann::json BuildDump(int64_t frame) {
    nlohmann::json dump = nlohmann::json::object();
    dump["frame"] = frame;
    // Takes the object itself and adds to its top level, unlike the parts below, which are each
    // stored under one key.
    DumpWorld(dump);
    dump["agents"] = DumpAgents();
    dump["bots"] = DumpBots();
    dump["sound"] = DumpSound();
    dump["camera"] = DumpCamera();
    dump["net"] = DumpNet();
    dump["menu"] = DumpMenu();
    dump["settings"] = DumpSettings();
    return dump;
}

bool WriteDump(const std::string& path, int64_t frame) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) {
        out << BuildDump(frame).dump(1) << "\n";
    }
    // Catches a failed open, for which no dump was built, as well as a stream that failed while
    // writing.
    if (!out) {
        std::fprintf(stderr, "tamo: cannot write the dump to %s\n", path.c_str());
        return false;
    }
    return true;
}
