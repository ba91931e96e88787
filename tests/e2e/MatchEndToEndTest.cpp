/*
 * Plays matches headless in the real binary and judges them by the JSON that --dump leaves behind,
 * along with exit status and error log. Each test works in a private copy of the game data:
 * scripts are written into it, the program runs there, and the dump is read back once the run has
 * ended. Tests that compare runs fix the seed, so a difference comes from the script or the frame
 * count. Status 0 alone does not prove a good match, since a fatal error in a frame ends that way
 * too.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/e2e/RunProcess.h"

namespace {

// A fresh copy of the staged data directory per test.
class MatchEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id plus test name keeps tests apart even when several test processes run at
        // once.
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-match-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run can leave a directory behind under a reused process id, and the recursive
        // copy fails on files that already exist. Removing a path that is not there is no error.
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
    }
    // GoogleTest calls this after a failed ASSERT too, so the copy does not outlive a failing
    // test.
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Relative names in the arguments, such as dump.json or walk.txt, refer to files in dir_,
    // which is where Read looks.
    ProcessResult Run(const std::vector<std::string>& args) {
        return RunProcess(TAMO_BINARY, args, dir_.string());
    }

    std::string Read(const std::string& name) {
        // A file that cannot be opened gives an empty string rather than an error; json::parse
        // then throws on it, which fails the test.
        std::ifstream in(dir_ / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    std::filesystem::path dir_;
};

// The first stage of the shipped placement file, and its respawn points.
const float kTestWorldRespawns[6][3] = {{0, 24, 0},      {0, -24, 0},      {44, 25.4f, 0},
                                        {44, -13.4f, 0}, {-22, 15.4f, 38}, {-22, -23.4f, 38}};

TEST_F(MatchEndToEnd, DeathmatchOfSevenBotsDumpsEightFullBodiesNearTheirRespawnPoints) {
    const ProcessResult run = Run({"--headless", "--match", "dm", "--bots", "7", "--frames", "60",
                                   "--seed", "5", "--dump", "dump.json"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    // Checked besides the status because a match that dies of a fatal error still exits with 0.
    EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_))) << ReadPath(ChildErrorLog(dir_));
    const nlohmann::json dump = nlohmann::json::parse(Read("dump.json"));
    EXPECT_EQ(dump["matchState"], 0);
    EXPECT_EQ(dump["agentCount"], 8);
    EXPECT_EQ(dump["localPlayer"], 0);
    // get<std::string>() throws on any other JSON type, so a clock that is no string becomes ""
    // and fails the next check with its value printed.
    const std::string clock = dump["clock"].is_string() ? dump["clock"].get<std::string>() : "";
    EXPECT_TRUE(clock == "5:00" || clock == "4:59") << dump["clock"];
    // Nobody has scored: eight deathmatch score lines at 0, then the clock.
    EXPECT_EQ(dump["scores"], nlohmann::json::array({0, 0, 0, 0, 0, 0, 0, 0}));
    // The HUD lines count players from 1, while the dump's player field counts from 0: agent 0 is
    // "Player #1". The clock line reuses the dumped clock, so both must agree whichever second it
    // shows.
    nlohmann::json lines = nlohmann::json::array();
    for (int i = 1; i <= 8; ++i) {
        lines.push_back("Player #" + std::to_string(i) + ": 0");
    }
    lines.push_back(clock);
    EXPECT_EQ(dump["hud"], lines);
    const nlohmann::json& agents = dump["agents"];
    ASSERT_EQ(agents.size(), 8u);
    // Parallel arrays: slots[s] is the key in the dump and names[s] the part expected there; s 2
    // and 3 are the arms.
    const char* const slots[] = {"head", "torso", "arm1", "arm2", "leg1", "leg2"};
    const char* const names[] = {"Head", "Torso", "WimpArm", "WimpArm", "Leg", "Leg"};
    for (size_t i = 0; i < agents.size(); ++i) {
        SCOPED_TRACE(i);
        const nlohmann::json& agent = agents[i];
        EXPECT_EQ(agent["player"], static_cast<int>(i));
        EXPECT_EQ(agent["team"], -1);
        // Agent 0 is the local player, so seven bots make eight agents.
        EXPECT_EQ(agent["isBot"], i != 0);
        EXPECT_GT(agent["framesAlive"].get<int>(), 0);
        EXPECT_LE(agent["framesAlive"].get<int>(), 60);
        for (int s = 0; s < 6; ++s) {
            const nlohmann::json& part = agent["parts"][slots[s]];
            ASSERT_TRUE(part.is_object()) << slots[s];
            EXPECT_EQ(part["name"], names[s]);
            // Arms start at 400 and regain half a unit a frame; nothing has been lost.
            if (s == 2 || s == 3) {
                EXPECT_GT(part["K"].get<double>(), 100.0);
                // The most an arm can reach in this run: 400 + 60 frames * 0.5 = 430.
                EXPECT_LE(part["K"].get<double>(), 430.0);
            } else {
                EXPECT_GT(part["K"].get<double>(), 100.0);
                EXPECT_LE(part["K"].get<double>(), 500.0);
            }
            ASSERT_TRUE(part["position"].is_array());
        }
        ASSERT_EQ(agent["arms"].size(), 2u);
        EXPECT_EQ(agent["arms"][0]["armName"], "WimpArm");
        // Dropped onto the ground under its respawn point, at most a second's walk away (the
        // points lie at least 38 apart).
        const nlohmann::json& p = agent["position"];
        double nearest = 1e9;
        for (const auto& r : kTestWorldRespawns) {
            const double dx = p[0].get<double>() - r[0];
            const double dy = p[1].get<double>() - r[1];
            const double dz = p[2].get<double>() - r[2];
            nearest = std::min(nearest, std::sqrt(dx * dx + dy * dy + dz * dz));
        }
        // Less than half of 38, so an agent can pass for one respawn point only. Which one is left
        // open: eight agents share six points.
        EXPECT_LT(nearest, 12.0);
    }
}

TEST_F(MatchEndToEnd, TheSameSeedGivesTheSameDumpTwice) {
    // Ends with --dump so that each run only has to append its own file name as the value.
    const std::vector<std::string> args = {"--headless", "--match", "tm", "--frames",
                                           "120",        "--seed",  "9",  "--dump"};
    std::vector<std::string> first = args;
    first.push_back("a.json");
    std::vector<std::string> second = args;
    second.push_back("b.json");
    ASSERT_EQ(Run(first).exitStatus, 0);
    ASSERT_EQ(Run(second).exitStatus, 0);
    const std::string a = Read("a.json");
    // Two missing dumps would both read as "" and compare equal.
    ASSERT_FALSE(a.empty());
    // Compares the whole text, so any dumped value that depends on real time or on unseeded chance
    // breaks this test.
    EXPECT_EQ(a, Read("b.json"));
    nlohmann::json dump = nlohmann::json::parse(a);
    // 1 is the team match, where the deathmatch gives 0. Without --bots the match still fills up
    // to eight agents.
    EXPECT_EQ(dump["matchState"], 1);
    EXPECT_EQ(dump["agents"].size(), 8u);
}

TEST_F(MatchEndToEnd, TheDumpShowsTheKillFeedTheBodyAndTheLongestAdriftOfAMatch) {
    ASSERT_EQ(Run({"--headless", "--match", "tm", "--autopilot", "--seed", "5", "--frames", "1200",
                   "--dump", "match.json"})
                  .exitStatus,
              0);
    // The lookups below use at(), which throws on a missing key and so fails the test if a field
    // is renamed or dropped.
    const nlohmann::json dump = nlohmann::json::parse(Read("match.json"));
    // Deaths in a team match of this seed reach the feed in its forms, at most four, newest
    // last.
    const nlohmann::json& feed = dump.at("killFeed");
    ASSERT_TRUE(feed.is_array());
    EXPECT_LE(feed.size(), 4u);
    // Rests on this seed bringing at least one death; a change to bot behaviour or to the order of
    // random draws can empty the feed.
    EXPECT_GE(feed.size(), 1u);
    for (const nlohmann::json& line : feed) {
        const std::string text = line.get<std::string>();
        EXPECT_EQ(text.rfind("Player #", 0), 0u) << text;
        const bool known = text.find(" knocked off ") != std::string::npos ||
                           text.find(" was lost in space") != std::string::npos ||
                           text.find(" fell off the stage") != std::string::npos ||
                           text.find(" fell apart") != std::string::npos;
        EXPECT_TRUE(known) << text;
    }
    // The local player's six parts in slot order: a spring constant or null.
    const nlohmann::json& body = dump.at("body");
    ASSERT_TRUE(body.is_array());
    ASSERT_EQ(body.size(), 6u);
    for (const nlohmann::json& k : body) {
        // The order of the conditions matters: get<float>() would throw on null.
        EXPECT_TRUE(k.is_null() || (k.is_number() && k.get<float>() > 100.0f)) << k;
    }
    // Nobody drifts longer than the adrift rule allows (480 frames, under 10 seconds).
    for (const nlohmann::json& bot : dump.at("bots")) {
        EXPECT_LE(bot.at("longestAdrift").get<int>(), 480);
    }
    EXPECT_TRUE(dump.at("menu").at("activeMenu").is_null());
}

TEST_F(MatchEndToEnd, ABadStageEndsTheRunAsAFatalErrorOfAFrame) {
    const ProcessResult run =
        Run({"--headless", "--match", "dm", "--stage", "no_such_stage.xml", "--frames", "30"});
    // The stage name is not rejected as a bad command line, which would give 2; only the error log
    // tells this run from a good one.
    EXPECT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(std::filesystem::exists(ChildErrorLog(dir_))) << run.output;
}

TEST_F(MatchEndToEnd, BotCountAndStageOptionsAreHonoured) {
    const ProcessResult run = Run({"--headless", "--match", "tm", "--stage", "ring_world.xml",
                                   "--bots", "3", "--frames", "5", "--dump", "d.json"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const nlohmann::json dump = nlohmann::json::parse(Read("d.json"));
    EXPECT_EQ(dump["agentCount"], 4);
    ASSERT_EQ(dump["agents"].size(), 4u);
    // Teams alternate from the local player's 1: agents 0, 1, 2 get 1, 0, 1.
    EXPECT_EQ(dump["agents"][0]["team"], 1);
    EXPECT_EQ(dump["agents"][1]["team"], 0);
    EXPECT_EQ(dump["agents"][2]["team"], 1);
    EXPECT_EQ(dump["agents"][1]["parts"]["head"]["name"], "THead");
}

TEST_F(MatchEndToEnd, ScriptedKeysWalkAndJumpTheLocalAgentThroughTheCommandQueue) {
    // Alone, so no bot interferes; standing on the ground by frame 300. W walks it away from
    // where the still run stands.
    {
        // The braces close the stream, so the script is fully on disk before the program reads it.
        std::ofstream script(dir_ / "walk.txt");
        script << "300 key down W\n";
    }
    {
        std::ofstream script(dir_ / "jump.txt");
        // One script serves two runs: ending at 399 shows the key still held, ending at 405 shows
        // the moments after the release at 400.
        script << "300 key down SPACE\n400 key up SPACE\n";
    }
    const std::vector<std::string> common = {"--headless", "--match", "dm", "--bots",
                                             "0",          "--seed",  "1",  "--dump"};
    // The dump name has to come first, since common ends with --dump. The lambda returns a value,
    // so it can only use EXPECT: ASSERT needs a void function.
    auto run = [&](const std::string& dump, const std::string& frames, const std::string& script) {
        std::vector<std::string> args = common;
        args.push_back(dump);
        args.push_back("--frames");
        args.push_back(frames);
        if (!script.empty()) {
            args.push_back("--script");
            args.push_back(script);
        }
        EXPECT_EQ(Run(args).exitStatus, 0);
        return nlohmann::json::parse(Read(dump));
    };
    // Same seed and length as the walked run, so the distance between the two is the work of the W
    // key alone.
    const nlohmann::json still = run("still.json", "399", "");
    const nlohmann::json walked = run("walked.json", "399", "walk.txt");
    const nlohmann::json crouched = run("crouched.json", "399", "jump.txt");
    const nlohmann::json jumped = run("jumped.json", "405", "jump.txt");

    const nlohmann::json& stillAgent = still["agents"][0];
    // The later checks mean nothing if the agent is still falling, so the test stops here in that
    // case.
    ASSERT_TRUE(stillAgent["onGround"].get<bool>());
    auto distance = [](const nlohmann::json& a, const nlohmann::json& b) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            const double d = a[i].get<double>() - b[i].get<double>();
            sum += d * d;
        }
        return std::sqrt(sum);
    };
    // 99 frames at walking speed 10 (two legs) cover several units.
    EXPECT_GT(distance(walked["agents"][0]["position"], stillAgent["position"]), 5.0);
    // Fully charged after 63 holds: crouched, the charge sound played once, no jump yet.
    EXPECT_EQ(crouched["sound"]["plays"][19], 1);
    // plays counts by sound index; 4 is the jump sound, which must stay at 0 until the key is
    // released.
    EXPECT_EQ(crouched["sound"]["plays"][4], 0);
    EXPECT_TRUE(crouched["agents"][0]["onGround"].get<bool>());
    // Crouching brings the head down to within one unit of the agent's own position.
    EXPECT_LT(distance(crouched["agents"][0]["parts"]["head"]["position"],
                       crouched["agents"][0]["position"]),
              1.0);
    // Released: off the ground and rising, with the jump sound.
    EXPECT_FALSE(jumped["agents"][0]["onGround"].get<bool>());
    EXPECT_EQ(jumped["sound"]["plays"][4], 1);
    // The distance of the velocity from zero is the speed.
    EXPECT_GT(distance(jumped["agents"][0]["velocity"], nlohmann::json::array({0, 0, 0})), 20.0);
}

}  // namespace
