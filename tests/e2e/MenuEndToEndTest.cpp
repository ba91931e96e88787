// The screens end to end: the binary run headless with scripted keys, from the logo through
// the title, a match, Escape, the rules, to the exit button, and the state each step leaves
// in the dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/RunProcess.h"

namespace {

// The logo screen runs 240 frames; the title is the active menu from frame 242 on.
// One walk through the screens, a key every few frames.
constexpr const char* kWalk =
    "250 key down RETURN\n"  // deathmatch
    "251 key up RETURN\n"
    "300 key down ESCAPE\n"  // back to the title
    "301 key up ESCAPE\n"
    "320 key down RIGHT\n"  // team match
    "321 key up RIGHT\n"
    "330 key down RIGHT\n"  // network game
    "331 key up RIGHT\n"
    "340 key down RIGHT\n"  // full screen
    "341 key up RIGHT\n"
    "350 key down RIGHT\n"  // rules
    "351 key up RIGHT\n"
    "360 key down RETURN\n"  // the instruction screen
    "361 key up RETURN\n"
    "370 key down RETURN\n"  // back
    "371 key up RETURN\n"
    "380 key down LEFT\n"  // from the first button left to exit
    "381 key up LEFT\n"
    "390 key down RETURN\n"  // exit
    "391 key up RETURN\n";

class MenuEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-menu-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        // Links to the staged files; the game writes its configuration and log beside them.
        const std::filesystem::path data(TAMO_DATA);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            const std::filesystem::path target = dir_ / entry.path().lexically_relative(data);
            if (entry.is_directory()) {
                std::filesystem::create_directories(target);
            } else {
                std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), target);
            }
        }
        std::filesystem::remove(dir_ / "Assets/Config.txt");
        std::ofstream(dir_ / "walk.txt") << kWalk;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The walk up to the given frame; the dump of its last frame.
    nlohmann::json WalkTo(int frames, ProcessResult* result = nullptr) {
        const ProcessResult run =
            RunProcess(TAMO_BINARY,
                       {"--headless", "--seed", "3", "--script", "walk.txt", "--frames",
                        std::to_string(frames), "--dump", "dump.json"},
                       dir_.string());
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_FALSE(std::filesystem::exists(dir_ / "error_log.txt")) << Read("error_log.txt");
        if (result != nullptr) {
            *result = run;
        }
        return nlohmann::json::parse(Read("dump.json"));
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::filesystem::path dir_;
};

TEST_F(MenuEndToEnd, TheLogoLeadsToTheTitle) {
    const nlohmann::json during = WalkTo(200);
    EXPECT_EQ(during["menu"]["activeMenu"], "logo");
    EXPECT_EQ(during["menu"]["titleBuilt"], true);
    const nlohmann::json after = WalkTo(245);
    EXPECT_EQ(after["menu"]["activeMenu"], "title");
    EXPECT_EQ(after["menu"]["focusedButton"], "SingleDMButton");
    EXPECT_EQ(after["matchState"], 2);
}

TEST_F(MenuEndToEnd, ReturnStartsADeathmatchAndEscapeReturnsToTheTitle) {
    const nlohmann::json match = WalkTo(260);
    EXPECT_EQ(match["matchState"], 0);
    EXPECT_EQ(match["agentCount"], 8);
    EXPECT_TRUE(match["menu"]["activeMenu"].is_null());
    EXPECT_EQ(match["menu"]["titleBuilt"], false);

    const nlohmann::json back = WalkTo(310);
    EXPECT_EQ(back["matchState"], 2);
    EXPECT_EQ(back["agentCount"], 0);
    EXPECT_EQ(back["menu"]["activeMenu"], "title");
    EXPECT_EQ(back["menu"]["titleBuilt"], true);
}

TEST_F(MenuEndToEnd, RightWalksTheRingAndTheRulesComeAndGo) {
    EXPECT_EQ(WalkTo(325)["menu"]["focusedButton"], "SingleTMButton");
    const nlohmann::json rules = WalkTo(365);
    EXPECT_EQ(rules["menu"]["activeMenu"], "instructions");
    EXPECT_EQ(rules["menu"]["focusedButton"], "BackBtn");
    const nlohmann::json back = WalkTo(375);
    EXPECT_EQ(back["menu"]["activeMenu"], "title");
    EXPECT_EQ(back["menu"]["focusedButton"], "SingleDMButton");
    EXPECT_EQ(WalkTo(385)["menu"]["focusedButton"], "ExitButton");
}

TEST_F(MenuEndToEnd, TheExitButtonEndsTheGameAndSavesTheConfiguration) {
    // 7 reads as full screen and is written back as 1.
    std::ofstream(dir_ / "Assets/Config.txt") << "7";
    const nlohmann::json last = WalkTo(5000);
    // The exit button, not the frame limit, ended the run: on the frame RETURN went down.
    EXPECT_GE(last["frame"], 390);
    EXPECT_LT(last["frame"], 400);
    EXPECT_EQ(Read("Assets/Config.txt"), "1");
}

}  // namespace
