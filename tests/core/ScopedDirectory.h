#pragma once
// Runs a test inside a fresh temporary working directory and goes back afterwards.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/UserDirs.h"

class ScopedDirectory {
  public:
    explicit ScopedDirectory(const std::string& tag)
        : previous_(std::filesystem::current_path()),
          path_(std::filesystem::temp_directory_path() /
                ("tamo-" + tag + "-" + std::to_string(getpid()))) {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::current_path(path_);
    }
    ~ScopedDirectory() {
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(path_);
    }
    ScopedDirectory(const ScopedDirectory&) = delete;
    ScopedDirectory& operator=(const ScopedDirectory&) = delete;

    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Keeps the game's user directories (configuration, state, data) all in `dir` while it lives,
// as --config-dir does, so a test never writes into the real home; then back to the
// environment's.
class ScopedUserDirs {
  public:
    explicit ScopedUserDirs(const std::filesystem::path& dir) { ChooseUserDirs(dir.string()); }
    ~ScopedUserDirs() { ChooseUserDirs(""); }
    ScopedUserDirs(const ScopedUserDirs&) = delete;
    ScopedUserDirs& operator=(const ScopedUserDirs&) = delete;
};

// The whole content of a file, or an empty string.
inline std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
