// The screens end to end: the binary run headless with scripted keys, from the logo through
// the title, a match, Escape, the rules, to the exit button, and the state each step leaves
// in the dump.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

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
        EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_))) << ReadPath(ChildErrorLog(dir_));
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
    // The copy beside the data is read when the user has none: 7 reads as full screen and is
    // written back as 1, at home; the data's copy is left as it was.
    std::ofstream(dir_ / "Assets/Config.txt") << "7";
    const nlohmann::json last = WalkTo(5000);
    // The exit button, not the frame limit, ended the run: on the frame RETURN went down.
    EXPECT_GE(last["frame"], 390);
    EXPECT_LT(last["frame"], 400);
    EXPECT_EQ(ReadPath(ChildConfigFile(dir_)), "1");
    EXPECT_EQ(Read("Assets/Config.txt"), "7");
}

// --- What a person sees: the real renderer in a virtual X display -------------------------

// A screenshot as 8-bit RGB rows, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    bool Load(const std::filesystem::path& path) {
        int channels = 0;
        unsigned char* data = stbi_load(path.string().c_str(), &width, &height, &channels, 3);
        if (data == nullptr) {
            return false;
        }
        rgb.assign(data, data + static_cast<size_t>(width) * height * 3);
        stbi_image_free(data);
        return true;
    }

    // The share of pixels in the rectangle (pixels, top-left origin) that pass the test.
    double Share(int x0, int y0, int x1, int y1,
                 const std::function<bool(int, int, int)>& test) const {
        int hits = 0, total = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const size_t i = (static_cast<size_t>(y) * width + x) * 3;
                hits += test(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
                ++total;
            }
        }
        return total == 0 ? 0 : static_cast<double>(hits) / total;
    }
};

// The highlighted buttons and the headings are warm orange to yellow; normal buttons are blue.
bool Warm(int r, int g, int b) {
    return r > 190 && g > 90 && b < 140 && r > b + 90;
}
bool Blue(int r, int, int b) {
    return b > r + 25 && b > 40;
}
bool Yellow(int r, int g, int b) {
    return r > 190 && g > 150 && b < 150;
}

class MenuScreenshots : public MenuEndToEnd {};

TEST_F(MenuScreenshots, LogoTitleAndRulesAreDrawnAsDesigned) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xvfb-run is not installed";
    }
    // Mesa's own allocations would count as leaks of the child.
    const ProcessResult run = RunProcess("/usr/bin/env",
                                         {"ASAN_OPTIONS=detect_leaks=0",
                                          "xvfb-run",
                                          "-a",
                                          "-s",
                                          "-screen 0 1024x768x24",
                                          TAMO_BINARY,
                                          "--windowed",
                                          "--uncapped",
                                          "--script",
                                          "walk.txt",
                                          "--frames",
                                          "366",
                                          "--screenshot",
                                          "60:logo1.png",
                                          "--screenshot",
                                          "180:logo2.png",
                                          "--screenshot",
                                          "310:title.png",
                                          "--screenshot",
                                          "365:rules.png"},
                                         dir_.string(), 240);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    Picture studio, card, title, rules;
    ASSERT_TRUE(studio.Load(dir_ / "logo1.png")) << run.output;
    ASSERT_TRUE(card.Load(dir_ / "logo2.png"));
    ASSERT_TRUE(title.Load(dir_ / "title.png"));
    ASSERT_TRUE(rules.Load(dir_ / "rules.png"));
    ASSERT_EQ(title.width, 800);
    ASSERT_EQ(title.height, 600);

    // The studio's lantern glows warm in the middle; the title card's name is yellow.
    EXPECT_GT(studio.Share(375, 215, 425, 265,
                           [](int r, int g, int b) { return r > 200 && r >= g && g >= b + 10; }),
              0.9);
    EXPECT_GT(card.Share(150, 90, 650, 220, Yellow), 0.15);

    // The title after the match and Escape: deathmatch is focused (its highlighted half),
    // team match shows its normal half; emblems bounce above the buttons, where the overlay
    // stays clear.
    EXPECT_GT(title.Share(60, 335, 260, 380, Warm), 0.5);
    EXPECT_GT(title.Share(300, 335, 500, 380, Blue), 0.4);
    EXPECT_LT(title.Share(300, 335, 500, 380, Warm), 0.05);
    const double colourful = title.Share(0, 60, 800, 250, [](int r, int g, int b) {
        return std::max({r, g, b}) - std::min({r, g, b}) > 90;
    });
    EXPECT_GT(colourful, 0.01);

    // The rules: the yellow heading at the top, the focused back button at the lower right.
    EXPECT_GT(rules.Share(250, 15, 550, 60, Yellow), 0.08);
    EXPECT_GT(rules.Share(575, 530, 770, 580, Warm), 0.5);
}

}  // namespace
