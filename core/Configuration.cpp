#include "core/Configuration.h"

#include <fstream>

#include "core/GameException.h"

int ReadDisplaySetting() {
    std::ifstream in(kConfigFile);
    if (in.is_open()) {
        int setting = 1;
        in >> setting;
        if (in.fail()) {
            setting = 1;
        }
        return setting;
    }
    std::ofstream out(kConfigFile, std::ios::trunc);
    if (!out.is_open()) {
        throw GameException{"Unable to manage configuration file", "Initialization"};
    }
    out << 1;
    return 1;
}

void SaveConfiguration(bool fullScreen) {
    std::ofstream out(kConfigFile, std::ios::trunc);
    if (out.is_open()) {
        out << fullScreen;
    }
}
