/*
 * Keeps the three directories in one function-local static that ChooseUserDirs overwrites and
 * GetUserDirs returns by reference, so a later choice shows through references already held.
 */
#include "core/UserDirs.h"

#include <cstdlib>
#include <system_error>

namespace {

// $variable/tamo when the variable holds an absolute path, else $HOME/fallback/tamo.
std::filesystem::path XdgDir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // Unset, empty and relative values all fail here and fall through to HOME; "/cfg" gives
    // "/cfg/tamo".
    if (value != nullptr && value[0] == '/') {
        return std::filesystem::path(value) / "tamo";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::filesystem::path(home) / fallback / "tamo";
    }
    // With an error code nothing throws; a failed lookup yields an empty path, leaving the
    // relative "tamo".
    std::error_code error;
    return std::filesystem::current_path(error) / "tamo";
}

UserDirs FromEnvironment() {
    return UserDirs{XdgDir("XDG_CONFIG_HOME", ".config"), XdgDir("XDG_STATE_HOME", ".local/state"),
                    XdgDir("XDG_DATA_HOME", ".local/share")};
}

UserDirs& Chosen() {
    static UserDirs dirs = FromEnvironment();
    return dirs;
}

}  // namespace

void ChooseUserDirs(const std::string& overrideDir) {
    if (overrideDir.empty()) {
        Chosen() = FromEnvironment();
        return;
    }
    std::error_code error;
    std::filesystem::path dir = std::filesystem::absolute(overrideDir, error);
    if (error) {
        dir = overrideDir;
    }
    Chosen() = UserDirs{dir, dir, dir};
}

const UserDirs& GetUserDirs() {
    return Chosen();
}

bool EnsureDirectory(const std::filesystem::path& dir) {
    std::error_code error;
    if (std::filesystem::is_directory(dir, error)) {
        return true;
    }
    // The returned bool is also false when the directory already exists, say made meanwhile by
    // another process, so success is judged by the error and a second look.
    std::filesystem::create_directories(dir, error);
    return !error && std::filesystem::is_directory(dir, error);
}
