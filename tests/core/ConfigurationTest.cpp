#include <gtest/gtest.h>

#include <fstream>

#include "core/Configuration.h"
#include "core/GameException.h"
#include "tests/core/ScopedDirectory.h"

namespace {

// The working directory stands for the data directory; the user's files go to "user".
const std::filesystem::path kUserDir = "user";

}  // namespace

TEST(Configuration, ReadFromTheUsersFileElseFromTheCopyBesideTheData) {
    struct Case {
        const char* user;  // nullptr: no file
        const char* data;  // the copy beside the data; nullptr: none
        int setting;
        const char* userAfterRead;  // nullptr: still no file
    };
    const Case cases[] = {
        {nullptr, nullptr, 1, "1"},  // first run: created at home with full screen
        {"0", nullptr, 0, "0"},      // windowed
        {"7 trailing", nullptr, 7, "7 trailing"},
        {"junk", nullptr, 1, "junk"},  // not a number: full screen
        {nullptr, "0", 0, nullptr},    // the data's copy, when the user has none
        {"1", "0", 1, "1"},            // the user's own file wins
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.user ? c.user : "(none)") + " / " +
                     (c.data ? c.data : "(none)"));
        ScopedDirectory dir("config");
        ScopedUserDirs user(dir.Path() / kUserDir);
        std::filesystem::create_directories(kUserDir);
        std::filesystem::create_directory("Assets");
        if (c.user != nullptr) {
            std::ofstream(kUserDir / kConfigFileName) << c.user;
        }
        if (c.data != nullptr) {
            std::ofstream(kDataConfigFile) << c.data;
        }
        EXPECT_EQ(ConfigFilePath(), dir.Path() / kUserDir / kConfigFileName);
        EXPECT_EQ(ReadDisplaySetting(), c.setting);
        EXPECT_EQ(std::filesystem::exists(kUserDir / kConfigFileName), c.userAfterRead != nullptr);
        if (c.userAfterRead != nullptr) {
            EXPECT_EQ(ReadFile(kUserDir / kConfigFileName), c.userAfterRead);
        }
        // The data's copy is only ever read.
        EXPECT_EQ(ReadFile(kDataConfigFile), c.data ? c.data : "");
    }
}

TEST(Configuration, SaveWritesTheFlagAsADigitAtHomeOnly) {
    ScopedDirectory dir("config-save");
    // The configuration directory does not exist yet: saving creates it.
    ScopedUserDirs user(dir.Path() / "home/.config/tamo");
    std::filesystem::create_directory("Assets");
    std::ofstream(kDataConfigFile) << "7";
    SaveConfiguration(true);
    EXPECT_EQ(ReadFile("home/.config/tamo/Config.txt"), "1");
    SaveConfiguration(false);
    EXPECT_EQ(ReadFile("home/.config/tamo/Config.txt"), "0");
    EXPECT_EQ(ReadFile(kDataConfigFile), "7");
}

TEST(Configuration, NeitherReadableNorCreatableRaises) {
    ScopedDirectory dir("config-missing");
    // The directory is there, but the file is a link into a missing folder: it can be neither
    // read nor created (and there is no copy beside the data).
    ScopedUserDirs user(dir.Path() / "user");
    std::filesystem::create_directories("user");
    std::filesystem::create_symlink(dir.Path() / "missing/Config.txt", "user/Config.txt");
    try {
        ReadDisplaySetting();
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Unable to manage configuration file");
        EXPECT_STREQ(error.place, "Initialization");
    }
    SaveConfiguration(true);  // silently not saved
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "missing"));
}

TEST(Configuration, WithoutAWayToMakeTheDirectoryTheRunIsFullScreenAndSaysSo) {
    ScopedDirectory dir("config-blocked");
    // The configuration directory would lie below a plain file: it cannot be created.
    std::ofstream("plain") << "x";
    ScopedUserDirs user(dir.Path() / "plain/tamo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReadDisplaySetting(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("kept for this run only"),
              std::string::npos);
    SaveConfiguration(false);  // silently not saved
    EXPECT_EQ(ReadFile("plain"), "x");
}
