#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "tests/e2e/RunProcess.h"

namespace {

// A fresh copy of the staged data directory, so runs never touch each other's files.
class EndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(TAMO_BINARY, args, dir_.string());
    }

    std::filesystem::path dir_;
};

TEST_F(EndToEnd, ATimeoutEndsWhatTheProgramStartedToo) {
    // A script whose background child keeps the output pipe open: the timeout must end both,
    // or the read of the output never ends (as with a virtual display and the game under it).
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult run =
        RunProcess("/bin/sh", {"-c", "sleep 60 & echo started; sleep 60"}, dir_.string(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(run.exitStatus, 0);
    EXPECT_NE(run.output.find("started"), std::string::npos);
}

TEST_F(EndToEnd, HeadlessRunOfThirtyFramesExitsCleanly) {
    const ProcessResult run = Run({"--headless", "--frames", "30"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_))) << run.output;
}

TEST_F(EndToEnd, FirstRunCreatesTheConfigurationWithFullScreenAtHome) {
    std::filesystem::remove(dir_ / "Assets/Config.txt");
    ASSERT_EQ(Run({"--headless", "--frames", "2"}).exitStatus, 0);
    std::ifstream config(ChildConfigFile(dir_));
    std::string content((std::istreambuf_iterator<char>(config)), {});
    EXPECT_EQ(content, "1");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Assets/Config.txt"));
}

TEST_F(EndToEnd, ConfigDirOptionKeepsConfigurationAndErrorLogThere) {
    const std::filesystem::path chosen = dir_ / "chosen";
    const ProcessResult run = Run({"--headless", "--config-dir", chosen.string(), "--match", "dm",
                                   "--stage", "no_such_stage.xml", "--frames", "10"});
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(chosen / "Config.txt")) << run.output;
    EXPECT_TRUE(std::filesystem::exists(chosen / "error_log.txt")) << run.output;
    EXPECT_FALSE(std::filesystem::exists(ChildHome(dir_)));
}

TEST_F(EndToEnd, CommandLineStatuses) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {{"--no-such-option"}, 2},          {{"--frames", "many"}, 2}, {{"--frames", "0"}, 2},
        {{"--data", "/no/such/folder"}, 2}, {{"--help"}, 0},
    };
    for (const Case& c : cases) {
        const ProcessResult run = Run(c.args);
        EXPECT_EQ(run.exitStatus, c.status) << c.args[0] << "\n" << run.output;
    }
}

TEST_F(EndToEnd, HelpListsTheAutomationOptions) {
    const ProcessResult run = Run({"--help"});
    for (const char* option :
         {"--data", "--headless", "--frames", "--seed", "--windowed", "--uncapped"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

TEST_F(EndToEnd, UnwritableConfigurationFailsStartUpWithStatusOne) {
    // A link into a missing folder: the file can be neither opened nor created (and there is no
    // copy beside the data to read instead).
    std::filesystem::remove(dir_ / "Assets/Config.txt");
    std::filesystem::create_directories(ChildConfigFile(dir_).parent_path());
    std::filesystem::create_symlink(dir_ / "missing/Config.txt", ChildConfigFile(dir_));
    const ProcessResult run = Run({"--headless", "--frames", "2"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("Unable to manage configuration file\nInitialization"),
              std::string::npos)
        << run.output;
}

}  // namespace

namespace {

TEST_F(EndToEnd, EveryShippedStagePassesTheStageChecker) {
    int stages = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Assets/Map Data")) {
        if (entry.path().extension() != ".xml") {
            continue;
        }
        ++stages;
        const std::string name = entry.path().filename().string();
        const ProcessResult run = Run({"--check-stage", name});
        EXPECT_EQ(run.exitStatus, 0) << name << "\n" << run.output;
        EXPECT_EQ(run.output.rfind("ok", 0), 0u) << name << "\n" << run.output;
    }
    EXPECT_GE(stages, 4);
}

TEST_F(EndToEnd, StageCheckerPrintsMessageAndPlaceOfABrokenStage) {
    std::ofstream(dir_ / "Assets/Map Data/broken.xml") << "<Stage><a>1</b></Stage>";
    const ProcessResult run = Run({"--check-stage", "broken.xml"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.output.find("End Parameter Sequence name does not match Starting Parameter "
                              "Sequence name\nGameParser::RecursiveParse"),
              std::string::npos)
        << run.output;
    const ProcessResult missing = Run({"--check-stage", "no_such_stage.xml"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.output.find("File not found"), std::string::npos) << missing.output;
}

}  // namespace

namespace {

// Quiet by default: standard output holds only what was asked for, the profiler reports only
// with --profile, and ALSA's probing leaves no lines on a machine without a sound card.
class QuietEndToEnd : public EndToEnd {
  protected:
    // Standard output alone (standard error thrown away), through the shell.
    ProcessResult RunStdout(const std::string& arguments) {
        return RunProcess(
            "/bin/sh",
            {"-c", std::string("exec '") + TAMO_BINARY + "' " + arguments + " 2>/dev/null"},
            dir_.string());
    }
};

TEST_F(QuietEndToEnd, StandardOutputHoldsOnlyWhatWasAskedFor) {
    struct Case {
        const char* arguments;
        const char* expectedStart;  // "" : nothing at all
    };
    const Case cases[] = {
        {"--headless --frames 30", ""},
        {"--headless --frames 30 --scores", ""},   // no match ran: no table, no excuse either
        {"--headless --frames 30 --profile", ""},  // the report goes to the debug output
        {"--headless --frames 30 --scores --match dm --bots 1", "Deathmatch, "},
        // Escape leaves the match for the title: the table is the one the match had then.
        {"--headless --frames 120 --scores --match dm --bots 1 --script leave.txt", "Deathmatch, "},
    };
    std::ofstream(dir_ / "leave.txt") << "60 key down ESCAPE\n61 key up ESCAPE\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProcessResult run = RunStdout(c.arguments);
        EXPECT_EQ(run.exitStatus, 0);
        if (c.expectedStart[0] == '\0') {
            EXPECT_EQ(run.output, "");
        } else {
            EXPECT_EQ(run.output.rfind(c.expectedStart, 0), 0u) << run.output;
            // The table and nothing after it: a header, a column line, two agents.
            EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 4) << run.output;
        }
    }
}

TEST_F(QuietEndToEnd, TheProfilerReportsOnlyWhenAskedAndThenInRealTimeAlsoHeadless) {
    const ProcessResult quiet = Run({"--headless", "--frames", "60", "--match", "dm"});
    EXPECT_EQ(quiet.output.find("Profile"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("start-up:"), std::string::npos) << quiet.output;
    // The virtual clock of a headless run would make every time 0. Real times can come out 0
    // too when the start-up calibration of the profiler's own cost was slowed by a busy
    // machine (the correction then eats the short sections), so up to three runs are tried.
    std::string last;
    bool realTimes = false;
    for (int attempt = 0; attempt < 3 && !realTimes; ++attempt) {
        const ProcessResult profiled =
            Run({"--headless", "--frames", "60", "--match", "dm", "--profile"});
        last = profiled.output;
        const size_t header = last.find("=========== Profile");
        ASSERT_NE(header, std::string::npos) << last;
        const size_t total = last.find("Total: \t", header);
        ASSERT_NE(total, std::string::npos) << last;
        realTimes = last.compare(total, 9, "Total: \t0") != 0;
    }
    EXPECT_TRUE(realTimes) << last;
    // The start-up's steps up to the first frame, in real time too.
    const size_t startUp = last.find("start-up: first frame presented after ");
    ASSERT_NE(startUp, std::string::npos) << last;
    EXPECT_GT(std::stod(last.substr(startUp + 38)), 0.0) << last;
    for (const char* step :
         {"\n  create window ", "\n  preload ", "\n  build title menu ", "\n  first frame "}) {
        EXPECT_NE(last.find(step, startUp), std::string::npos) << step << last;
    }
}

TEST_F(QuietEndToEnd, AlsaSaysNothingWhileSdlProbesTheSoundCard) {
    // Where there is no sound card ALSA complains on every start unless told to keep quiet.
    const ProcessResult run =
        RunProcess("/usr/bin/env",
                   {"SDL_AUDIODRIVER=alsa", TAMO_BINARY, "--headless", "--audio", "--frames", "5"},
                   dir_.string());
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_EQ(run.output.find("ALSA lib"), std::string::npos) << run.output;
}

}  // namespace
