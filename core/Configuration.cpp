/*
 * Stores one number as text and reads it back, trying the user's file before the copy beside the
 * data. The first file that opens decides: an empty user file gives 1 without a look at the copy.
 */
#include "core/Configuration.h"

#include <cstdio>
#include <fstream>

#include "core/GameException.h"
#include "core/UserDirs.h"

namespace {

int ReadSetting(std::ifstream& in) {
    int setting = 1;
    in >> setting;
    // A failed extraction from text such as "abc" stores 0, which would mean windowed, so the
    // default is put back.
    if (in.fail()) {
        setting = 1;
    }
    return setting;
}

}  // namespace

std::filesystem::path ConfigFilePath() {
    return GetUserDirs().config / kConfigFileName;
}

int ReadDisplaySetting() {
    const std::filesystem::path path = ConfigFilePath();
    if (std::ifstream in(path); in.is_open()) {
        return ReadSetting(in);
    }
    if (std::ifstream in(kDataConfigFile); in.is_open()) {
        return ReadSetting(in);
    }
    if (!EnsureDirectory(GetUserDirs().config)) {
        // No configuration directory can be made (a read-only home): the game still starts,
        // full screen, and keeps the setting for this run only.
        std::fprintf(stderr,
                     "tamo: cannot create %s: the display setting is kept for this run only\n",
                     GetUserDirs().config.c_str());
        return 1;
    }
    std::ofstream out(path, std::ios::trunc);
    if (!out.is_open()) {
        throw GameException{"Unable to manage configuration file", "Initialization"};
    }
    out << 1;
    return 1;
}

void SaveConfiguration(bool fullScreen) {
    EnsureDirectory(GetUserDirs().config);
    std::ofstream out(ConfigFilePath(), std::ios::trunc);
    if (out.is_open()) {
        // A bool streams as 1 or 0, the form ReadSetting parses.
        out << fullScreen;
    }
}
