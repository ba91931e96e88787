#include <gtest/gtest.h>

#include <fstream>

#include "core/Configuration.h"
#include "core/GameException.h"
#include "tests/core/ScopedDirectory.h"

TEST(Configuration, SettingsReadAndSaved) {
    struct Case {
        const char* content;  // nullptr: no file
        int setting;
        const char* fileAfterRead;
    };
    const Case cases[] = {
        {nullptr, 1, "1"},  // first run: created with full screen
        {"0", 0, "0"},      // windowed
        {"7 trailing", 7, "7 trailing"},
        {"junk", 1, "junk"},  // not a number: full screen
    };
    for (const Case& c : cases) {
        ScopedDirectory dir("config");
        std::filesystem::create_directory("Assets");
        if (c.content != nullptr) {
            std::ofstream(kConfigFile) << c.content;
        }
        EXPECT_EQ(ReadDisplaySetting(), c.setting) << (c.content ? c.content : "(none)");
        EXPECT_EQ(ReadFile(kConfigFile), c.fileAfterRead);
    }
}

TEST(Configuration, SaveWritesTheFlagAsADigit) {
    ScopedDirectory dir("config-save");
    std::filesystem::create_directory("Assets");
    std::ofstream(kConfigFile) << "7";
    SaveConfiguration(true);
    EXPECT_EQ(ReadFile(kConfigFile), "1");
    SaveConfiguration(false);
    EXPECT_EQ(ReadFile(kConfigFile), "0");
}

TEST(Configuration, NeitherReadableNorCreatableRaises) {
    ScopedDirectory dir("config-missing");  // no Assets folder: the file cannot be created
    try {
        ReadDisplaySetting();
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Unable to manage configuration file");
        EXPECT_STREQ(error.place, "Initialization");
    }
    SaveConfiguration(true);  // silently not saved
    EXPECT_FALSE(std::filesystem::exists(kConfigFile));
}
