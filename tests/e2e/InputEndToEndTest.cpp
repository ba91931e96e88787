// Scripted input through the real binary: the local agent walks, turns, jumps and fires as the
// dump shows; bad scripts are a bad command line; SIGTERM and SIGINT end a run normally.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/RunProcess.h"

namespace {

class InputEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tamo-input-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::copy(TAMO_DATA, dir_, std::filesystem::copy_options::recursive);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Read(const std::string& name) {
        std::ifstream in(dir_ / name);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    // A deathmatch without bots, the given script, dumped after the given frame count.
    nlohmann::json Play(const std::string& name, const std::string& script, int frames) {
        std::ofstream(dir_ / (name + ".txt")) << script;
        const ProcessResult run = RunProcess(
            TAMO_BINARY,
            {"--headless", "--match", "dm", "--bots", "0", "--seed", "3", "--frames",
             std::to_string(frames), "--script", name + ".txt", "--dump", name + ".json"},
            dir_.string());
        EXPECT_EQ(run.exitStatus, 0) << run.output;
        EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_))) << ReadPath(ChildErrorLog(dir_));
        return nlohmann::json::parse(Read(name + ".json"));
    }

    std::filesystem::path dir_;
};

struct Point {
    double x, y, z;
};

Point At(const nlohmann::json& position) {
    return {position[0].get<double>(), position[1].get<double>(), position[2].get<double>()};
}

double Distance(Point a, Point b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                     (a.z - b.z) * (a.z - b.z));
}

const nlohmann::json& LocalAgent(const nlohmann::json& dump) {
    return dump["agents"][dump["localPlayer"].get<size_t>()];
}

// The centre of the stage object nearest to the point: the planetoid an agent stands on.
Point PlanetoidUnder(const nlohmann::json& dump, Point at) {
    Point best{0, 0, 0};
    double nearest = 1e30;
    for (const nlohmann::json& object : dump["objects"]) {
        const std::string name = object["name"];
        if (!object["owner"].is_null() || name == "Ball" || name.find("Arm") != std::string::npos) {
            continue;
        }
        const Point p = At(object["position"]);
        if (Distance(p, at) < nearest) {
            nearest = Distance(p, at);
            best = p;
        }
    }
    return best;
}

// The agent has landed on its planetoid by frame 150 and stands still without input.
constexpr int kLanded = 150;

std::string HoldKey(const char* key, int from, int to) {
    return std::to_string(from) + " key down " + key + "\n" + std::to_string(to) + " key up " +
           key + "\n";
}

TEST_F(InputEndToEnd, HoldingWFor200FramesWalksTheLocalAgentAlongItsPlanetoid) {
    const nlohmann::json still = Play("still", "", kLanded + 250);
    const nlohmann::json walked = Play("walk", HoldKey("W", kLanded, kLanded + 200), kLanded + 250);
    const nlohmann::json& a = LocalAgent(still);
    const nlohmann::json& b = LocalAgent(walked);
    ASSERT_EQ(a["isBot"], false);
    EXPECT_EQ(a["onGround"], true);
    EXPECT_EQ(b["onGround"], true);
    const Point from = At(a["position"]);
    const Point to = At(b["position"]);
    EXPECT_GT(Distance(from, to), 3.0);
    // Still on the same planetoid, at the same height above its centre.
    const Point centre = PlanetoidUnder(still, from);
    EXPECT_NEAR(Distance(to, centre), Distance(from, centre), 0.1 * Distance(from, centre));
}

TEST_F(InputEndToEnd, MouseMovesTurnAndTiltTheLocalAgent) {
    std::string script;
    for (int frame = 10; frame < 30; ++frame) {
        script += std::to_string(frame) + " mouse move 50 0\n";
    }
    // One frame of upward movement sets the pitch rate for that frame only: the next look
    // message carries no movement.
    script += "40 mouse move 0 -25\n";
    const nlohmann::json dump = Play("turn", script, 60);
    const nlohmann::json& agent = LocalAgent(dump);
    // Each look turns by -0.002 per count right and tilts by 0.002 per count up.
    EXPECT_NEAR(agent["yaw"].get<double>(), -0.002 * 50 * 20, 1e-4);
    EXPECT_NEAR(agent["pitch"].get<double>(), 0.002 * 25, 1e-6);
}

TEST_F(InputEndToEnd, ChargedSpaceReleaseJumpsTheLocalAgentOffTheGround) {
    const int release = kLanded + 60;
    const nlohmann::json still = Play("still", "", release + 8);
    const nlohmann::json jumped = Play("jump", HoldKey("SPACE", kLanded, release), release + 8);
    const nlohmann::json& a = LocalAgent(still);
    const nlohmann::json& b = LocalAgent(jumped);
    EXPECT_EQ(a["onGround"], true);
    EXPECT_EQ(b["onGround"], false);
    const Point centre = PlanetoidUnder(still, At(a["position"]));
    EXPECT_GT(Distance(At(b["position"]), centre), Distance(At(a["position"]), centre) + 0.5);
}

TEST_F(InputEndToEnd, HeldLeftButtonFiresBothArms) {
    const nlohmann::json idle = Play("idle", "", kLanded + 10);
    const nlohmann::json fired =
        Play("fire", std::to_string(kLanded) + " mouse down left\n", kLanded + 10);
    auto bullets = [](const nlohmann::json& dump) {
        int count = 0;
        for (const nlohmann::json& object : dump["objects"]) {
            count += object["name"] == "Bullet" ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(bullets(idle), 0);
    EXPECT_EQ(bullets(fired), 2);
    for (const nlohmann::json& arm : LocalAgent(fired)["arms"]) {
        EXPECT_GT(arm["cooldown"].get<int>(), 0);
    }
}

TEST_F(InputEndToEnd, EscapeInAMatchAsksBeforeLeavingIt) {
    // Escape opens the pause menu; Down and RETURN take "Leave match".
    const nlohmann::json paused = Play("escape", "20 key down ESCAPE\n", 30);
    EXPECT_EQ(paused["matchState"], 0);
    EXPECT_EQ(paused["menu"]["activeMenu"], "pause");
    const nlohmann::json left =
        Play("escape",
             "20 key down ESCAPE\n21 key up ESCAPE\n24 key down DOWN\n25 key up DOWN\n"
             "28 key down RETURN\n",
             32);
    EXPECT_EQ(left["matchState"], 2);
    EXPECT_EQ(left["agentCount"], 0);
}

TEST_F(InputEndToEnd, BadScriptLineExitsWithStatusTwoAndNamesTheLine) {
    std::ofstream(dir_ / "bad.txt") << "1 key down W\n\n3 key down WW\n";
    const ProcessResult run = RunProcess(
        TAMO_BINARY, {"--headless", "--frames", "5", "--script", "bad.txt"}, dir_.string());
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_NE(run.output.find("line 3: unknown key 'WW'"), std::string::npos) << run.output;
    const ProcessResult missing =
        RunProcess(TAMO_BINARY, {"--headless", "--script", "none.txt"}, dir_.string());
    EXPECT_EQ(missing.exitStatus, 2);
    EXPECT_NE(missing.output.find("none.txt"), std::string::npos) << missing.output;
}

// Drives the real window under Xvfb with xdotool once the game runs frames (its first
// screenshot exists), then ends it with SIGTERM. $1 is the binary, $2 what to do.
constexpr const char* kDriveScript = R"(#!/bin/bash
"$1" --windowed --match dm --bots 0 --seed 3 --screenshot 3:"$PWD/running.png" \
    --dump "$PWD/dump.json" > game.log 2>&1 &
pid=$!
for i in $(seq 1 600); do [ -f running.png ] && break; sleep 0.1; done
if [ "$2" = escape ]; then
  # Held for a while: a key down and up again between two polls is never seen. Escape opens
  # the pause menu, Down and Return take "Leave match".
  xdotool keydown Escape; sleep 1; xdotool keyup Escape
  sleep 0.5
  xdotool keydown Down; sleep 0.5; xdotool keyup Down
  sleep 0.5
  xdotool keydown Return; sleep 0.5; xdotool keyup Return
  sleep 1
else
  xdotool mousemove_relative -- 100 0
  sleep 1
  xdotool mousedown 1; sleep 3; xdotool mouseup 1
  sleep 0.5
fi
kill -TERM $pid
wait $pid
echo "game status $?"
)";

class InputUnderXvfb : public InputEndToEnd {
  protected:
    void SetUp() override {
        if (std::system("command -v Xvfb > /dev/null 2>&1 && command -v xdotool > /dev/null "
                        "2>&1") != 0) {
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        InputEndToEnd::SetUp();
        std::ofstream(dir_ / "drive.sh") << kDriveScript;
    }

    nlohmann::json Drive(const std::string& what) {
        // Mesa's own allocations would count as leaks of the child.
        const ProcessResult run =
            RunProcess("/usr/bin/env",
                       {"ASAN_OPTIONS=detect_leaks=0", kXvfbSession, "-s", "-screen 0 1024x768x24",
                        "bash", "drive.sh", TAMO_BINARY, what},
                       dir_.string());
        EXPECT_NE(run.output.find("game status 0"), std::string::npos)
            << run.output << Read("game.log");
        return nlohmann::json::parse(Read("dump.json"));
    }
};

TEST_F(InputUnderXvfb, TheMouseTurnsAndFiresInARealWindow) {
    const nlohmann::json dump = Drive("turn");
    ASSERT_EQ(dump["matchState"], 0);
    const nlohmann::json& agent = LocalAgent(dump);
    // 100 counts to the right turn by -0.002 each.
    EXPECT_NEAR(agent["yaw"].get<double>(), -0.2, 1e-4);
    int bullets = 0;
    for (const nlohmann::json& object : dump["objects"]) {
        bullets += object["name"] == "Bullet" ? 1 : 0;
    }
    EXPECT_GE(bullets, 2);
}

TEST_F(InputUnderXvfb, EscapeOnTheKeyboardLeavesTheMatchInARealWindow) {
    const nlohmann::json dump = Drive("escape");
    EXPECT_EQ(dump["matchState"], 2);
    EXPECT_EQ(dump["agentCount"], 0);
}

// Starts the binary, lets it run a moment, sends the signal and waits for its status.
int RunUntilSignal(const std::filesystem::path& dir, int signalNumber) {
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(127);
        }
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // The private home RunProcess gives its children.
        setenv("HOME", ChildHome(dir.string()).c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        unsetenv("XDG_DATA_HOME");
        execl(TAMO_BINARY, TAMO_BINARY, "--headless", "--dump", "dump.json",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Running frames by now, or still starting: either way the run ends after one frame.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    kill(pid, signalNumber);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InputEndToEnd, TermAndIntEndARunNormallyWithItsDumpWritten) {
    for (int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        std::filesystem::remove(dir_ / "dump.json");
        std::filesystem::remove(ChildConfigFile(dir_));
        EXPECT_EQ(RunUntilSignal(dir_, signalNumber), 0);
        const nlohmann::json dump = nlohmann::json::parse(Read("dump.json"));
        EXPECT_GE(dump["frame"].get<int>(), 1);
        // The shutdown saved the configuration.
        EXPECT_EQ(ReadPath(ChildConfigFile(dir_)), "1");
        EXPECT_FALSE(std::filesystem::exists(ChildErrorLog(dir_)));
    }
}

}  // namespace
