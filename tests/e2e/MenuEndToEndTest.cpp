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
    "300 key down ESCAPE\n"  // the pause menu
    "301 key up ESCAPE\n"
    "303 key down DOWN\n"  // "Leave match"
    "304 key up DOWN\n"
    "306 key down RETURN\n"  // back to the title
    "307 key up RETURN\n"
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

TEST_F(MenuEndToEnd, EscapeInAMatchOpensThePauseMenuWhoseLeaveEntryReturnsToTheTitle) {
    const nlohmann::json paused = WalkTo(302);
    EXPECT_EQ(paused["matchState"], 0);
    EXPECT_EQ(paused["menu"]["activeMenu"], "pause");
    EXPECT_EQ(paused["menu"]["focusedButton"], "ResumeButton");
    EXPECT_EQ(WalkTo(305)["menu"]["focusedButton"], "LeaveMatchButton");
}

// Every key a screen shows does what it shows: Up and Down change rows on the title's two rows
// of three, Escape and Backspace go back on the rules and on the title.
constexpr const char* kKeys =
    "250 key down DOWN\n"  // deathmatch to full screen, below it
    "251 key up DOWN\n"
    "260 key down UP\n"  // and back up
    "261 key up UP\n"
    "270 key down RIGHT\n"  // team match
    "271 key up RIGHT\n"
    "275 key down DOWN\n"  // the rules, below it
    "276 key up DOWN\n"
    "285 key down RETURN\n"  // the instruction screen
    "286 key up RETURN\n"
    "295 key down ESCAPE\n"  // back to the title
    "296 key up ESCAPE\n"
    "300 key down DOWN\n"  // full screen
    "301 key up DOWN\n"
    "305 key down RIGHT\n"  // the rules
    "306 key up RIGHT\n"
    "310 key down RETURN\n"  // the instruction screen again
    "311 key up RETURN\n"
    "315 key down BACK\n"  // Backspace: back as well
    "316 key up BACK\n"
    "320 key down RIGHT\n"  // team match
    "321 key up RIGHT\n"
    "325 key down ESCAPE\n"  // the title's back: the exit button
    "326 key up ESCAPE\n";

TEST_F(MenuEndToEnd, UpDownEscapeAndBackspaceWorkOnTheTitleAndTheRules) {
    std::ofstream(dir_ / "walk.txt") << kKeys;
    struct Step {
        int frame;
        const char* menu;
        const char* focus;
    };
    const Step steps[] = {
        {255, "title", "FullscreenButton"}, {265, "title", "SingleDMButton"},
        {280, "title", "RulesButton"},      {290, "instructions", "BackBtn"},
        {299, "title", "SingleDMButton"},   {303, "title", "FullscreenButton"},
        {313, "instructions", "BackBtn"},   {318, "title", "SingleDMButton"},
        {328, "title", "ExitButton"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.frame);
        const nlohmann::json dump = WalkTo(step.frame);
        EXPECT_EQ(dump["menu"]["activeMenu"], step.menu);
        EXPECT_EQ(dump["menu"]["focusedButton"], step.focus);
    }
}

// The pause menu over a local match: the world stands still while it is open, and Escape or
// RETURN on "Resume" goes on with it.
constexpr const char* kPause =
    "250 key down RETURN\n"  // deathmatch
    "251 key up RETURN\n"
    "400 key down ESCAPE\n"  // pause
    "401 key up ESCAPE\n"
    "460 key down ESCAPE\n"  // resume
    "461 key up ESCAPE\n"
    "500 key down ESCAPE\n"  // pause again
    "501 key up ESCAPE\n"
    "520 key down RETURN\n"  // "Resume"
    "521 key up RETURN\n";

TEST_F(MenuEndToEnd, ThePauseMenuStopsALocalMatchUntilEscapeOrReturnResumesIt) {
    std::ofstream(dir_ / "walk.txt") << kPause;
    const auto places = [](const nlohmann::json& dump) {
        std::vector<nlohmann::json> all;
        for (const nlohmann::json& agent : dump["agents"]) {
            all.push_back(agent["position"]);
        }
        return all;
    };
    const nlohmann::json early = WalkTo(405);
    const nlohmann::json late = WalkTo(455);
    EXPECT_EQ(early["menu"]["activeMenu"], "pause");
    EXPECT_EQ(late["menu"]["activeMenu"], "pause");
    // Nothing moved, nothing counted down, the clock stood still.
    EXPECT_EQ(places(early), places(late));
    EXPECT_EQ(early["pickupCountdown"], late["pickupCountdown"]);
    EXPECT_EQ(early["clock"], late["clock"]);
    EXPECT_EQ(early["timers"], late["timers"]);
    const nlohmann::json resumed = WalkTo(470);
    EXPECT_TRUE(resumed["menu"]["activeMenu"].is_null());
    // 220 frames (3.7 s) since the start, 60 of them paused: 2.7 s on the clock.
    EXPECT_EQ(resumed["clock"], "4:58");
    EXPECT_NE(places(resumed), places(late));
    EXPECT_EQ(WalkTo(510)["menu"]["activeMenu"], "pause");
    EXPECT_TRUE(WalkTo(525)["menu"]["activeMenu"].is_null());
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
    if (std::system("command -v Xvfb > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Xvfb is not installed";
    }
    // Mesa's own allocations would count as leaks of the child.
    const ProcessResult run =
        RunProcess("/usr/bin/env",
                   {"ASAN_OPTIONS=detect_leaks=0", kXvfbSession, "-s", "-screen 0 1024x768x24",
                    TAMO_BINARY, "--windowed", "--uncapped", "--script", "walk.txt", "--frames",
                    "366", "--screenshot", "60:logo1.png", "--screenshot", "180:logo2.png",
                    "--screenshot", "310:title.png", "--screenshot", "365:rules.png"},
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
