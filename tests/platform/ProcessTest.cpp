// The real process backend: programs found on the PATH, started with an argument vector that no
// shell reads, fed through their standard input, and their exit status returned.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace {

namespace fs = std::filesystem;

// Each test gets its own process backend and an empty folder, named after the process id so that
// parallel runs stay apart.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tamo-process-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::unique_ptr<platform::process::Processes> processes_ =
        platform::process::CreatePosixProcesses();
    fs::path dir_;
};

TEST_F(ProcessTest, FindsProgramsOnThePathOnly) {
    const std::string sh = processes_->FindProgram("sh");
    ASSERT_FALSE(sh.empty());
    EXPECT_TRUE(fs::path(sh).is_absolute()) << sh;
    EXPECT_EQ(processes_->FindProgram("tamo-no-such-program"), "");
    // A name with a slash is no program name.
    EXPECT_EQ(processes_->FindProgram("bin/sh"), "");
}

TEST_F(ProcessTest, TheChildReadsWhatIsWrittenAndItsStatusComesBack) {
    const std::string dd = processes_->FindProgram("dd");
    ASSERT_FALSE(dd.empty());
    const fs::path out = dir_ / "copy";
    // Without an if= argument dd copies its standard input to the file named by of=.
    auto child = processes_->Start(dd, {"of=" + out.string(), "status=none"});
    ASSERT_NE(child, nullptr);
    // More than a pipe holds at once.
    std::vector<uint8_t> bytes(300000);
    for (size_t k = 0; k < bytes.size(); ++k) {
        // k * 7 alone repeats every 256 bytes; k / 251 shifts the pattern, so byte 0 is 0 but byte
        // 256 is 1. A lost or swapped block therefore shows up in the copy.
        bytes[k] = static_cast<uint8_t>(k * 7 + k / 251);
    }
    EXPECT_TRUE(child->Write(bytes.data(), bytes.size()));
    // dd stops only when its input ends, so the pipe must be closed by the time Wait blocks. The
    // copy is complete only after this.
    EXPECT_EQ(child->Wait(), 0);
    std::ifstream in(out, std::ios::binary);
    const std::vector<uint8_t> copied((std::istreambuf_iterator<char>(in)), {});
    EXPECT_TRUE(copied == bytes);

    const std::string sh = processes_->FindProgram("sh");
    auto failing = processes_->Start(sh, {"-c", "exit 3"});
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(failing->Wait(), 3);
    // The system gives out a child's exit status once, so a second Wait has to return a remembered
    // value.
    EXPECT_EQ(failing->Wait(), 3);
}

TEST_F(ProcessTest, ArgumentsReachTheProgramWholeAndNoShellReadsThem) {
    const std::string touch = processes_->FindProgram("touch");
    ASSERT_FALSE(touch.empty());
    // One argument with spaces, a semicolon and two forms of command substitution: a shell would
    // split it and create b, c and d.
    const std::string name = (dir_ / "a; touch b $(touch c) `touch d`").string();
    auto child = processes_->Start(touch, {name});
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_TRUE(fs::exists(name));
    for (const char* made : {"b", "c", "d"}) {
        EXPECT_FALSE(fs::exists(dir_ / made)) << made;
        // Commands run by a shell would leave their files in the working directory, hence the bare
        // names.
        EXPECT_FALSE(fs::exists(made)) << made;
    }
    // A program that cannot be started gives null at once, not a child with a failing status.
    EXPECT_EQ(processes_->Start((dir_ / "missing").string(), {}), nullptr);
}

TEST_F(ProcessTest, WritingToAChildThatStoppedReadingFailsWithoutEndingTheGame) {
    const std::string sh = processes_->FindProgram("sh");
    auto child = processes_->Start(sh, {"-c", "exit 0"});
    ASSERT_NE(child, nullptr);
    // The child ends without reading; once it has, the pipe is broken.
    std::vector<uint8_t> bytes(1 << 20, 1);
    EXPECT_FALSE(child->Write(bytes.data(), bytes.size()));
    EXPECT_EQ(child->Wait(), 0);
    EXPECT_FALSE(child->Write(bytes.data(), 1));
}

}  // namespace
