// Whole bot matches through the binary: seven bots and the autopiloted local player.
//
// A match lasts 18,000 frames. Under the sanitizers that takes far too long, so by default these
// tests play the first part of each match with the suite's binary; with TAMO_BOT_MATCH_BINARY
// naming a Release build of the game (bench/bot_match.sh sets it) they play whole matches, to
// the end of the clock, and check what only a whole match shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "tests/e2e/RunProcess.h"

namespace {

// The whole match and one second of the game-over screen.
constexpr int kWholeMatchFrames = 18060;
// What the sanitized binary plays instead: long enough for shots, kills, pickups and jumps.
constexpr int kShortDeathmatchFrames = 1500;
constexpr int kShortTeamFrames = 1500;

class BotMatchEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-bots-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
        const char* release = std::getenv("TAMO_BOT_MATCH_BINARY");
        whole_ = release != nullptr && *release != '\0';
        binary_ = whole_ ? release : TAMO_BINARY;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    int Frames(int shortFrames) const { return whole_ ? kWholeMatchFrames : shortFrames; }

    // Plays a match and returns its dump.
    nlohmann::json Play(const std::string& mode, int frames, const std::string& seed,
                        const std::string& dumpName) {
        const ProcessResult run = RunProcess(
            binary_,
            {"--headless", "--uncapped", "--match", mode, "--bots", "7", "--autopilot", "--seed",
             seed, "--frames", std::to_string(frames), "--dump", dumpName, "--scores"},
            dir_.string(), 900);
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_)));
        std::ifstream in(dir_ / dumpName);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        output_ += run.output;
        if (text.empty()) {
            ADD_FAILURE() << "no dump";
            return nlohmann::json::object();
        }
        return nlohmann::json::parse(text);
    }

    // Every agent within the first stage's bounds (-250 to 250 on each axis), widened by
    // `margin` on each side.
    static void ExpectInsideTheStage(const nlohmann::json& dump, double margin = 0.0) {
        for (const nlohmann::json& agent : dump["agents"]) {
            for (int axis = 0; axis < 3; ++axis) {
                const double v = agent["position"][axis].get<double>();
                EXPECT_GE(v, -250.0 - margin) << agent["player"];
                EXPECT_LE(v, 250.0 + margin) << agent["player"];
            }
        }
    }

    std::filesystem::path dir_;
    std::string binary_;
    bool whole_ = false;
    std::string output_;
};

TEST_F(BotMatchEndToEnd, ADeathmatchOfBotsAndTheAutopilotIsPlayedWithKillsJumpsAndPickups) {
    const nlohmann::json dump = Play("dm", Frames(kShortDeathmatchFrames), "21", "dm.json");
    ASSERT_TRUE(dump.contains("bots"));
    EXPECT_EQ(dump["matchState"], 0);
    ASSERT_EQ(dump["agents"].size(), 8u);
    // Every agent is steered by a brain, the local one by the autopilot.
    for (const nlohmann::json& agent : dump["agents"]) {
        EXPECT_TRUE(agent["isBot"].get<bool>()) << agent["player"];
    }
    EXPECT_TRUE(dump["bots"][0]["autopilot"].get<bool>());
    // Kills.
    int nonZero = 0;
    for (const nlohmann::json& score : dump["scores"]) {
        nonZero += score.get<int>() != 0 ? 1 : 0;
    }
    EXPECT_GE(nonZero, 2) << dump["scores"];
    // Bots stood on at least three different planetoids; arms were picked up.
    std::set<int> visited;
    int pickups = 0;
    int jumps = 0;
    for (const nlohmann::json& bot : dump["bots"]) {
        ASSERT_TRUE(bot["brain"].is_object());
        EXPECT_EQ(bot["brain"]["state"], 4) << "solo in a deathmatch";
        EXPECT_FALSE(bot["brain"]["bubbleVisible"].get<bool>());
        for (const nlohmann::json& landmark : bot["landmarksVisited"]) {
            visited.insert(landmark.get<int>());
        }
        pickups += bot["pickups"].get<int>();
        jumps += bot["jumps"].get<int>();
    }
    EXPECT_GE(visited.size(), 3u);
    EXPECT_GT(pickups, 0);
    EXPECT_GT(jumps, 0);
    ExpectInsideTheStage(dump);
    // The score table at the end.
    EXPECT_NE(output_.find("player  steered by  team  score"), std::string::npos) << output_;
    EXPECT_NE(output_.find("autopilot"), std::string::npos);
    if (whole_) {
        // The match ended by its clock.
        EXPECT_EQ(dump["clock"], "") << dump["clock"];
        EXPECT_NE(output_.find("time is up"), std::string::npos);
    }
}

TEST_F(BotMatchEndToEnd, ATeamMatchFormsTeamsThatJumpTogether) {
    const nlohmann::json dump = Play("tm", Frames(kShortTeamFrames), "8", "tm.json");
    EXPECT_EQ(dump["matchState"], 1);
    int leaders = 0;
    int followers = 0;
    int teamUps = 0;
    int groupJumps = 0;
    for (const nlohmann::json& bot : dump["bots"]) {
        ASSERT_TRUE(bot["brain"].is_object());
        const int state = bot["brain"]["state"].get<int>();
        leaders += state == 1 ? 1 : 0;
        followers += state == 2 ? 1 : 0;
        teamUps += bot["teamUps"].get<int>();
        groupJumps += bot["groupJumps"].get<int>();
    }
    EXPECT_GE(leaders, 1);
    EXPECT_GE(followers, 2);
    EXPECT_GT(teamUps, 0);
    EXPECT_GT(groupJumps, 0);
    // A group may be thrown out of the bounds for a while (a shot, a crowded take-off); none is
    // lost beyond the distance at which the game takes an agent back (the bounds' own size).
    ExpectInsideTheStage(dump, 500.0);
    if (whole_) {
        EXPECT_EQ(dump["clock"], "");
    }
}

TEST_F(BotMatchEndToEnd, TheSameSeedPlaysTheSameMatchTwice) {
    // Two processes at once, so the whole-match version takes the time of one match.
    const int frames = whole_ ? kWholeMatchFrames : 300;
    auto second = std::async(std::launch::async, [&] {
        return RunProcess(binary_,
                          {"--headless", "--uncapped", "--match", "dm", "--autopilot", "--seed",
                           "4", "--frames", std::to_string(frames), "--dump", "b.json"},
                          dir_.string(), 900);
    });
    nlohmann::json a = Play("dm", frames, "4", "a.json");
    ASSERT_EQ(second.get().exitStatus, 0);
    std::ifstream in(dir_ / "b.json");
    nlohmann::json b = nlohmann::json::parse(std::string((std::istreambuf_iterator<char>(in)), {}));
    EXPECT_EQ(a.dump(1), b.dump(1));
}

}  // namespace
