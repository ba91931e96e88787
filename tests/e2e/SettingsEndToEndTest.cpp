// The player's settings through the real binary: a scripted pad walks, a setting changed on the
// settings screen is in settings.ini and in force at the next start, an unwritable directory
// still starts the game, and --bot-skill seats bots of the level asked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/RunProcess.h"

namespace {

// The local agent stands on its planetoid by this frame.
constexpr int kLanded = 150;

class SettingsEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-settings-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Read(const std::filesystem::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // A headless run with its own configuration directory; the dump, parsed.
    nlohmann::json Run(const std::string& name, const std::string& script,
                       std::vector<std::string> args, ProcessResult* result = nullptr) {
        std::ofstream(dir_ / (name + ".txt")) << script;
        std::vector<std::string> all = {"--headless",  "--config-dir", (dir_ / "cfg").string(),
                                        "--script",    name + ".txt",  "--dump",
                                        name + ".json"};
        all.insert(all.end(), args.begin(), args.end());
        const ProcessResult run = RunProcess(TAMO_BINARY, all, dir_.string());
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        if (result != nullptr) {
            *result = run;
        }
        return nlohmann::json::parse(Read(dir_ / (name + ".json")));
    }

    std::filesystem::path dir_;
};

double Distance(const nlohmann::json& a, const nlohmann::json& b) {
    double sum = 0;
    for (size_t i = 0; i < 3; ++i) {
        const double d = a[i].get<double>() - b[i].get<double>();
        sum += d * d;
    }
    return std::sqrt(sum);
}

const nlohmann::json& LocalAgent(const nlohmann::json& dump) {
    return dump["agents"][dump["localPlayer"].get<size_t>()];
}

std::string Press(int frame, const std::string& key) {
    return std::to_string(frame) + " key down " + key + "\n" + std::to_string(frame + 1) +
           " key up " + key + "\n";
}

TEST_F(SettingsEndToEnd, APadPluggedInDuringTheMatchWalksTheAgentAndUnpluggedStops) {
    const std::vector<std::string> match = {
        "--match", "dm", "--bots", "0", "--seed", "3", "--frames", std::to_string(kLanded + 240)};
    const nlohmann::json still = Run("still", "", match);
    // Plugged in while the match runs, the stick held 180 frames, then the pad pulled out with
    // the stick still pushed: it walks only while plugged in.
    const std::string held = std::to_string(kLanded) + " pad stick left 0 32767\n";
    const nlohmann::json walked = Run("pad",
                                      std::to_string(kLanded) + " pad connect\n" + held +
                                          std::to_string(kLanded + 180) + " pad disconnect\n",
                                      match);
    const nlohmann::json longer =
        Run("longer", std::to_string(kLanded) + " pad connect\n" + held, match);
    const double walkedFar =
        Distance(LocalAgent(still)["position"], LocalAgent(walked)["position"]);
    EXPECT_GE(walkedFar, 5.0);
    EXPECT_GT(Distance(LocalAgent(still)["position"], LocalAgent(longer)["position"]),
              walkedFar + 1.0);
}

TEST_F(SettingsEndToEnd, ASettingChangedOnTheScreenIsSavedAndInForceAtTheNextStart) {
    // Past the logo, left three times (exit, replays) to the settings button, open it; mouse
    // sensitivity one step up, two rows down to the field of view, three steps up; Escape back
    // to the title.
    std::string script = Press(10, "RETURN") + Press(20, "RETURN") + Press(60, "LEFT") +
                         Press(70, "LEFT") + Press(80, "LEFT") + Press(90, "RETURN") +
                         Press(100, "RIGHT") + Press(104, "DOWN") + Press(106, "DOWN") +
                         Press(108, "RIGHT") + Press(110, "RIGHT") + Press(112, "RIGHT") +
                         Press(120, "ESCAPE");
    const nlohmann::json title = Run("screen", script, {"--frames", "140"});
    EXPECT_EQ(title["menu"]["activeMenu"], "title");
    const std::string file = Read(dir_ / "cfg" / "settings.ini");
    EXPECT_NE(file.find("field_of_view = 75\n"), std::string::npos) << file;
    EXPECT_NE(file.find("mouse_sensitivity = 1.1\n"), std::string::npos) << file;

    // The next start: the lens is wider than the default one radian, and 50 counts a frame
    // turn as 55.
    std::string look;
    for (int frame = 10; frame < 30; ++frame) {
        look += std::to_string(frame) + " mouse move 50 0\n";
    }
    const nlohmann::json next =
        Run("next", look, {"--match", "dm", "--bots", "0", "--seed", "3", "--frames", "60"});
    EXPECT_EQ(next["settings"]["field_of_view"], 75);
    EXPECT_GT(next["camera"]["fieldOfView"].get<double>(), 1.03);
    EXPECT_NEAR(LocalAgent(next)["yaw"].get<double>(), -0.002 * 55 * 20, 1e-4);
}

TEST_F(SettingsEndToEnd, AnUnwritableDirectoryStillStartsAndSaysWhy) {
    std::ofstream(dir_ / "blocked") << "a file, not a directory";
    std::ofstream(dir_ / "idle.txt") << "";
    const ProcessResult run =
        RunProcess(TAMO_BINARY,
                   {"--headless", "--config-dir", (dir_ / "blocked" / "tamo").string(), "--match",
                    "dm", "--bots", "1", "--frames", "30", "--dump", "idle.json"},
                   dir_.string());
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_NE(run.output.find("the settings are kept for this run only"), std::string::npos)
        << run.output;
    const nlohmann::json dump = nlohmann::json::parse(Read(dir_ / "idle.json"));
    EXPECT_EQ(dump["settings"]["writable"], false);
    EXPECT_EQ(dump["settings"]["bot_skill"], 3);
}

TEST_F(SettingsEndToEnd, BrokenAndUnknownLinesAreSaidOnceAndTheRestApplies) {
    std::filesystem::create_directories(dir_ / "cfg");
    std::ofstream(dir_ / "cfg" / "settings.ini")
        << "# mine\nfield_of_view = 200\nbanana = 3\nmusic_volume = 40\n";
    ProcessResult first;
    const nlohmann::json dump = Run("broken", "", {"--frames", "5"}, &first);
    EXPECT_NE(first.output.find("line 2: field_of_view"), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("line 3: unknown setting 'banana'"), std::string::npos)
        << first.output;
    EXPECT_EQ(dump["settings"]["music_volume"], 40);
    EXPECT_EQ(dump["settings"]["field_of_view"], 72);
    const std::string kept = Read(dir_ / "cfg" / "settings.ini");
    EXPECT_EQ(kept.rfind("# mine\nfield_of_view = 72\nbanana = 3\nmusic_volume = 40\n", 0), 0u)
        << kept;
    // The bad value was replaced; only the unknown line is said again.
    ProcessResult second;
    Run("again", "", {"--frames", "5"}, &second);
    EXPECT_EQ(second.output.find("field_of_view"), std::string::npos) << second.output;
}

TEST_F(SettingsEndToEnd, BotSkillSeatsBotsOfThatLevelAndTheAutopilotAtRegular) {
    const nlohmann::json dump =
        Run("skill", "",
            {"--match", "dm", "--bots", "3", "--autopilot", "--bot-skill", "1", "--frames", "30"});
    ASSERT_EQ(dump["bots"].size(), 4u);
    for (const nlohmann::json& bot : dump["bots"]) {
        const bool autopilot = bot["autopilot"];
        EXPECT_EQ(bot["skill"]["name"], autopilot ? "Regular" : "Novice") << bot.dump();
    }
    const ProcessResult bad =
        RunProcess(TAMO_BINARY, {"--headless", "--bot-skill", "6"}, dir_.string());
    EXPECT_EQ(bad.exitStatus, 2);
}

TEST_F(SettingsEndToEnd, AnAutopilotKillsClearlyMoreNovicesThanAces) {
    // Two seeds of 60 seconds a level (the respawn delay leaves fewer kills in 40), run side by
    // side; bench/bot_match.sh skill measures the whole table over longer Release matches.
    struct Match {
        int seed;
        int level;
        int score = 0;
    };
    std::vector<Match> matches = {{4, 1}, {5, 1}, {4, 5}, {5, 5}};
    std::vector<std::thread> runs;
    for (Match& m : matches) {
        runs.emplace_back([&m, this] {
            const std::string name =
                "kills-" + std::to_string(m.seed) + "-" + std::to_string(m.level);
            const ProcessResult run = RunProcess(
                TAMO_BINARY,
                {"--headless", "--config-dir", (dir_ / ("cfg-" + name)).string(), "--match", "dm",
                 "--autopilot", "--seed", std::to_string(m.seed), "--bot-skill",
                 std::to_string(m.level), "--frames", "3600", "--dump", name + ".json"},
                dir_.string(), 600);
            if (run.exitStatus == 0) {
                std::ifstream in(dir_ / (name + ".json"));
                m.score = nlohmann::json::parse(in)["scores"][0].get<int>();
            } else {
                m.score = -1000;
            }
        });
    }
    for (std::thread& run : runs) {
        run.join();
    }
    const int novices = matches[0].score + matches[1].score;
    const int aces = matches[2].score + matches[3].score;
    EXPECT_GT(aces, -1000) << "a match did not end normally";
    EXPECT_GE(novices, aces + 5) << "novices " << novices << ", aces " << aces;
}

}  // namespace
