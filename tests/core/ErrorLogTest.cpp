/*
 * Checks what HandleError leaves behind for a GameException: an entry of message, place and blank
 * line, appended to the log in the state directory. When the log cannot be opened, the entry goes
 * to stderr and a new GameException is raised. Both tests enter a temporary working directory
 * first, then point the user directories into it.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/ErrorLog.h"
#include "tests/core/ScopedDirectory.h"

TEST(ErrorLog, EntriesAccumulateOldestFirstInTheStateDirectory) {
    ScopedDirectory dir("errorlog");
    // The state directory does not exist yet: the first entry creates it.
    ScopedUserDirs user(dir.Path() / "home/.local/state/tamo");
    EXPECT_EQ(ErrorLogPath(), dir.Path() / "home/.local/state/tamo/error_log.txt");
    HandleError(GameException{"first failure", "GameParser::RecursiveParse"});
    HandleError(GameException{"second failure", "Initialization"});
    EXPECT_EQ(ReadFile("home/.local/state/tamo/error_log.txt"),
              "first failure\nGameParser::RecursiveParse\n\n"
              "second failure\nInitialization\n\n");
    // Nothing in the working directory (the data directory of a run).
    EXPECT_FALSE(std::filesystem::exists("error_log.txt"));
}

TEST(ErrorLog, UnopenableLogRaisesItsOwnErrorAndKeepsTheEntryOnStderr) {
    ScopedDirectory dir("errorlog-unopenable");
    ScopedUserDirs user(dir.Path());
    // A directory in the log's place cannot be opened for writing, which forces HandleError onto
    // its failure path.
    std::filesystem::create_directory("error_log.txt");
    testing::internal::CaptureStderr();
    try {
        HandleError(GameException{"lost entry", "Somewhere::Else"});
        FAIL() << "HandleError returned although the log could not be opened";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Cannot open error_log");
        EXPECT_STREQ(error.place, "main.cpp : HandleError");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "lost entry\nSomewhere::Else\n\n");
}
