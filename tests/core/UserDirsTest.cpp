/*
 * Checks where configuration, state and data go: below the XDG variables, else below HOME, or all
 * in one directory when ChooseUserDirs is given a name. The choice and the environment belong to
 * the whole process, so a test sets up its surroundings first, then calls ChooseUserDirs and only
 * then reads GetUserDirs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "core/UserDirs.h"
#include "tests/core/ScopedDirectory.h"

namespace {

// Sets or clears an environment variable for one scope and restores it afterwards.
class ScopedEnv {
  public:
    // Stores name as a bare pointer, so the text has to outlive the object, as a string literal
    // does. The old value is copied before setenv, which may invalidate what getenv returned.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value != nullptr) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // An empty optional means the variable was not set, which differs from being set to an
        // empty string.
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace

TEST(UserDirs, XdgVariablesWinOverHomeAndRelativeOnesAreIgnored) {
    struct Case {
        const char* config;
        const char* state;
        const char* data;
        const char* wantConfig;
        const char* wantState;
        const char* wantData;
    };
    // In the last row the relative path and the empty string fall back to HOME while data still
    // follows its variable: each is decided separately.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "/home/p/.config/tamo", "/home/p/.local/state/tamo",
         "/home/p/.local/share/tamo"},
        {"/x/c", "/x/s", "/x/d", "/x/c/tamo", "/x/s/tamo", "/x/d/tamo"},
        {"rel", "", "/x/d", "/home/p/.config/tamo", "/home/p/.local/state/tamo", "/x/d/tamo"},
    };
    ScopedEnv home("HOME", "/home/p");
    for (const Case& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.config);
        ScopedEnv state("XDG_STATE_HOME", c.state);
        ScopedEnv data("XDG_DATA_HOME", c.data);
        ChooseUserDirs("");
        EXPECT_EQ(GetUserDirs().config, c.wantConfig);
        EXPECT_EQ(GetUserDirs().state, c.wantState);
        EXPECT_EQ(GetUserDirs().data, c.wantData);
    }
}

TEST(UserDirs, OverridePutsEverythingInOneAbsoluteDirectory) {
    ScopedDirectory dir("userdirs");
    // The relative name is resolved against the working directory, which dir has just changed.
    ChooseUserDirs("mine");
    const std::filesystem::path want = dir.Path() / "mine";
    EXPECT_EQ(GetUserDirs().config, want);
    EXPECT_EQ(GetUserDirs().state, want);
    EXPECT_EQ(GetUserDirs().data, want);
    EXPECT_TRUE(EnsureDirectory(want / "replays"));
    EXPECT_TRUE(std::filesystem::is_directory(want / "replays"));
    ChooseUserDirs("");
}

TEST(UserDirs, EnsureDirectoryFailsQuietlyUnderAFile) {
    ScopedDirectory dir("userdirs-file");
    { std::ofstream("plain") << "x"; }
    EXPECT_FALSE(EnsureDirectory(dir.Path() / "plain" / "sub"));
}
