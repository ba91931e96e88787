#include <gtest/gtest.h>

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
