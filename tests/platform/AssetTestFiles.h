/*
 * Tests build their input files inside a folder that lives as long as one object, pass its paths
 * to the read, write and convert helpers, and lose everything in it when that object is destroyed.
 */
#pragma once
// Helpers shared by the texture and mesh reader tests: a private scratch folder, whole-file
// reads and writes, and running ImageMagick.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Owns its folder, so it can't be copied: a second owner would delete the files early. The name
// holds just the test name and process id, so keep one object alive at a time in a test.
class ScratchFolder {
  public:
    ScratchFolder() {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        path_ = std::filesystem::temp_directory_path() /
                ("tamo-assets-" + std::string(info ? info->name() : "x") + "-" +
                 std::to_string(getpid()));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder() { std::filesystem::remove_all(path_); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// A file that can't be opened gives an empty vector.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Runs ImageMagick's convert with `arguments`; true when it succeeded.
inline bool Convert(const std::string& arguments) {
    // The shell splits this text, so paths in it must hold no spaces.
    return std::system(("convert " + arguments + " 2>/dev/null").c_str()) == 0;
}
