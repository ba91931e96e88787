// Network games of real tamo processes on loopback (--broadcast 127.255.255.255). Every run
// here binds port 8002, so the suite holds the port's lock; every wait is bounded.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "replay/ReplayFile.h"
#include "tests/e2e/RunProcess.h"
#include "tests/network/PrivateNetwork.h"

namespace {

namespace fs = std::filesystem;

// A tamo process running beside the test, its output in a file.
struct Game {
    pid_t pid = -1;
    fs::path log;
};

Game Start(const std::vector<std::string>& args, const fs::path& log) {
    Game game;
    game.log = log;
    game.pid = fork();
    if (game.pid == 0) {
        const std::string path = log.string();
        FILE* out = std::fopen(path.c_str(), "w");
        if (out != nullptr) {
            dup2(fileno(out), STDOUT_FILENO);
            dup2(fileno(out), STDERR_FILENO);
        }
        // A private home beside the log, so the game keeps its files inside the test's folder.
        setenv("HOME", (log.parent_path() / "home").c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_STATE_HOME");
        unsetenv("XDG_DATA_HOME");
        std::vector<char*> argv;
        std::string program = TAMO_BINARY;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return game;
}

// The exit status, or -1 when the process had to be killed after `seconds`.
int Wait(Game& game, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(game.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(game.pid, SIGKILL);
            waitpid(game.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Waits (at most `seconds`) until the log holds `text`; false when it never did.
bool WaitForLog(const fs::path& log, const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(log);
        const std::string all((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
        if (all.find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

constexpr const char* kJoined = "tamo: joined the game";

nlohmann::json ReadDump(const fs::path& path) {
    std::ifstream in(path);
    if (!in) {
        return nullptr;
    }
    return nlohmann::json::parse(in, nullptr, false);
}

class NetworkEndToEndTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Games of other test runs on this machine stay out of ours; where the system allows
        // no namespace, the port's test lock is all there is.
        if (!EnterPrivateNetwork()) {
            std::fprintf(stderr, "no private network namespace; sharing the loopback\n");
        }
    }

    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("tamo-net-e2e-" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    Game StartHost() {
        return Start({"--data", TAMO_DATA, "--headless", "--host", "--match", "dm", "--bots", "0",
                      "--broadcast", "127.255.255.255", "--frames", "100000000", "--dump",
                      (dir_ / "host.json").string(), "--config-dir", (dir_ / "host").string()},
                     dir_ / "host.log");
    }
    Game StartClient(const std::string& name, int frames, const std::string& script = "") {
        std::vector<std::string> args = {"--data",       TAMO_DATA,
                                         "--headless",   "--join",
                                         "--broadcast",  "127.255.255.255",
                                         "--frames",     std::to_string(frames),
                                         "--dump",       (dir_ / (name + ".json")).string(),
                                         "--config-dir", (dir_ / name).string()};
        if (!script.empty()) {
            const fs::path file = dir_ / (name + ".script");
            std::ofstream(file) << script;
            args.push_back("--script");
            args.push_back(file.string());
        }
        return Start(args, dir_ / (name + ".log"));
    }

    // Checksums two machines logged for the same network frames must be equal; returns how
    // many frames both logged.
    static int CompareChecksums(const nlohmann::json& a, const nlohmann::json& b) {
        int common = 0;
        for (const auto& x : a["net"]["checksumLog"]) {
            for (const auto& y : b["net"]["checksumLog"]) {
                if (x["frame"] == y["frame"]) {
                    EXPECT_EQ(x["checksum"], y["checksum"]) << "network frame " << x["frame"];
                    ++common;
                }
            }
        }
        return common;
    }

    // The replays a machine recorded under its config dir.
    std::vector<fs::path> Replays(const std::string& machine) const {
        std::vector<fs::path> replays;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / machine / "replays", error)) {
            replays.push_back(entry.path());
        }
        return replays;
    }
    // Re-simulates a replay headless and checks its checksums.
    ProcessResult Verify(const fs::path& replay) const {
        return RunProcess(TAMO_BINARY,
                          {"--data", TAMO_DATA, "--config-dir", (dir_ / "verify").string(),
                           "--headless", "--replay", replay.string(), "--verify"},
                          dir_.string(), 120);
    }

    fs::path dir_;
};

TEST_F(NetworkEndToEndTest, ABadBroadcastAddressStopsTheStart) {
    const ProcessResult result =
        RunProcess(TAMO_BINARY,
                   {"--data", TAMO_DATA, "--headless", "--broadcast", "300.1.2.3", "--frames", "2"},
                   dir_.string(), 60);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_NE(result.output.find("Bad broadcast address: 300.1.2.3"), std::string::npos)
        << result.output;
}

TEST_F(NetworkEndToEndTest, HostAndTwoClientsPlayOneMatchInLockstep) {
    Game host = StartHost();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Both clients walk, turn and fire; states set at a frame hold until changed.
    Game first = StartClient("first", 100000000,
                             "1 key down W\n1 mouse down left\n1 mouse move 30 0\n"
                             "150 key up W\n150 key down A\n300 mouse up left\n");
    EXPECT_TRUE(WaitForLog(dir_ / "first.log", kJoined, 30)) << ReadFile(dir_ / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Game second = StartClient("second", 100000000,
                              "1 key down S\n1 mouse down left\n1 mouse move -20 5\n"
                              "100 key down SPACE\n160 key up SPACE\n");
    EXPECT_TRUE(WaitForLog(dir_ / "second.log", kJoined, 30)) << ReadFile(dir_ / "second.log");
    std::this_thread::sleep_for(std::chrono::seconds(12));
    kill(second.pid, SIGTERM);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(second, 20), 0) << ReadFile(dir_ / "second.log");
    EXPECT_EQ(Wait(first, 20), 0) << ReadFile(dir_ / "first.log");
    kill(host.pid, SIGTERM);
    EXPECT_EQ(Wait(host, 20), 0) << ReadFile(dir_ / "host.log");

    const nlohmann::json hostDump = ReadDump(dir_ / "host.json");
    const nlohmann::json firstDump = ReadDump(dir_ / "first.json");
    const nlohmann::json secondDump = ReadDump(dir_ / "second.json");
    ASSERT_TRUE(hostDump.is_object()) << ReadFile(dir_ / "host.log");
    ASSERT_TRUE(firstDump.is_object()) << ReadFile(dir_ / "first.log");
    ASSERT_TRUE(secondDump.is_object()) << ReadFile(dir_ / "second.log");
    EXPECT_EQ(hostDump["net"]["role"], "host");
    EXPECT_EQ(hostDump["agentCount"], 3);
    for (const nlohmann::json* client : {&firstDump, &secondDump}) {
        EXPECT_EQ((*client)["net"]["role"], "client");
        EXPECT_EQ((*client)["net"]["gameId"], hostDump["net"]["machineId"]);
        EXPECT_EQ((*client)["agentCount"], 3);
        // Every frame's state was compared with the host's, and none differed.
        EXPECT_TRUE((*client)["net"]["desyncFrame"].is_null()) << (*client)["net"].dump();
        EXPECT_GT((*client)["net"]["checkedFrames"].get<int>(), 60);
    }
    EXPECT_EQ(firstDump["localPlayer"], 1);
    EXPECT_EQ(secondDump["localPlayer"], 2);
    EXPECT_GE(CompareChecksums(hostDump, firstDump), 3);
    EXPECT_GE(CompareChecksums(hostDump, secondDump), 2);
}

// Each machine of a three-machine game keeps its own replay: the clients' begin with the world
// they received, the first client's holds the world rebuilt when the second joined, and each
// verifies on its own, without a network.
TEST_F(NetworkEndToEndTest, EachMachinesReplayOfALanGameVerifiesOnItsOwn) {
    Game host = StartHost();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game first = StartClient("first", 100000000,
                             "1 key down W\n1 mouse down left\n1 mouse move 30 0\n"
                             "150 key up W\n150 key down A\n300 mouse up left\n");
    EXPECT_TRUE(WaitForLog(dir_ / "first.log", kJoined, 30)) << ReadFile(dir_ / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game second = StartClient("second", 100000000,
                              "1 key down S\n1 mouse move -20 5\n100 key down SPACE\n"
                              "160 key up SPACE\n200 mouse down left\n");
    EXPECT_TRUE(WaitForLog(dir_ / "second.log", kJoined, 30)) << ReadFile(dir_ / "second.log");
    std::this_thread::sleep_for(std::chrono::seconds(6));
    kill(second.pid, SIGTERM);
    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(second, 20), 0) << ReadFile(dir_ / "second.log");
    EXPECT_EQ(Wait(first, 20), 0) << ReadFile(dir_ / "first.log");
    kill(host.pid, SIGTERM);
    EXPECT_EQ(Wait(host, 20), 0) << ReadFile(dir_ / "host.log");

    for (const char* machine : {"host", "first", "second"}) {
        const std::vector<fs::path> replays = Replays(machine);
        ASSERT_EQ(replays.size(), 1u) << machine;
        const ProcessResult verify = Verify(replays.front());
        EXPECT_EQ(verify.exitStatus, 0) << machine << verify.output;
        const size_t ok = verify.output.find("ok ");
        ASSERT_NE(ok, std::string::npos) << machine << verify.output;
        // Some seconds of 33 ms network frames: several checksums were compared.
        EXPECT_GT(std::stoi(verify.output.substr(ok + 3)), 90) << machine << verify.output;
    }
}

// A client stopped for 2 s falls 60 network frames behind its host; let go, it runs the frames
// it holds several to a display frame until it is back in step. Its replay keeps the frames run
// behind another in one display frame with a step of 0 ms, and verifies on its own, without a
// network.
TEST_F(NetworkEndToEndTest, AClientsReplayOfAStallAndItsCatchUpVerifiesOnItsOwn) {
    Game host = StartHost();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game client = StartClient("first", 100000000,
                              "1 key down W\n1 mouse down left\n1 mouse move 30 0\n"
                              "150 key up W\n150 key down A\n");
    EXPECT_TRUE(WaitForLog(dir_ / "first.log", kJoined, 30)) << ReadFile(dir_ / "first.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(client.pid, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(client.pid, SIGCONT);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(client.pid, SIGTERM);
    EXPECT_EQ(Wait(client, 20), 0) << ReadFile(dir_ / "first.log");
    kill(host.pid, SIGTERM);
    EXPECT_EQ(Wait(host, 20), 0) << ReadFile(dir_ / "host.log");
    const nlohmann::json dump = ReadDump(dir_ / "first.json");
    ASSERT_TRUE(dump.is_object()) << ReadFile(dir_ / "first.log");
    EXPECT_EQ(dump["net"]["role"], "client") << "the client left the game";
    EXPECT_TRUE(dump["net"]["desyncFrame"].is_null()) << dump["net"].dump();

    const std::vector<fs::path> replays = Replays("first");
    ASSERT_EQ(replays.size(), 1u);
    replay::LoadError loadError;
    const std::optional<replay::Replay> loaded = replay::LoadReplay(replays.front(), loadError);
    ASSERT_TRUE(loaded.has_value()) << loadError.reason;
    ASSERT_TRUE(loaded->header.joined);
    // The frames caught up (up to 7 a display frame behind the first) step 0 ms; the stall is
    // one step of 2 s.
    int caughtUp = 0;
    uint32_t longest = 0;
    std::map<uint32_t, int> steps;
    for (size_t i = 1; i < loaded->frames.size(); ++i) {
        const uint32_t step = loaded->frames[i].timeStep;
        caughtUp += step == 0 ? 1 : 0;
        longest = std::max(longest, step);
        steps[step] += 1;
    }
    std::string histogram;
    for (const auto& [step, count] : steps) {
        histogram += std::to_string(step) + " ms: " + std::to_string(count) + "\n";
    }
    EXPECT_GE(caughtUp, 40) << histogram;
    EXPECT_GE(longest, 1900u) << histogram;

    const ProcessResult verify = Verify(replays.front());
    EXPECT_EQ(verify.exitStatus, 0) << verify.output;
    EXPECT_NE(verify.output.find("ok " + std::to_string(loaded->frames.size()) + " frames"),
              std::string::npos)
        << loaded->frames.size() << " frames recorded\n"
        << verify.output;
    std::fputs(histogram.c_str(), stdout);
}

// A host with three bots: each joining player takes over the lowest bot seat, and the seat of
// a player who leaves goes back to a bot; every machine does both in the same frame, so all
// stay in step, and each replay verifies.
TEST_F(NetworkEndToEndTest, JoinersTakeOverBotSeatsAndABotTakesTheSeatOfOneWhoLeft) {
    Game host =
        Start({"--data", TAMO_DATA, "--headless", "--host", "--match", "dm", "--bots", "3",
               "--bot-skill", "2", "--broadcast", "127.255.255.255", "--frames", "100000000",
               "--dump", (dir_ / "host.json").string(), "--config-dir", (dir_ / "host").string()},
              dir_ / "host.log");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game first = StartClient("first", 100000000, "1 key down W\n1 mouse down left\n");
    EXPECT_TRUE(WaitForLog(dir_ / "first.log", kJoined, 30)) << ReadFile(dir_ / "first.log");
    Game second = StartClient("second", 100000000, "1 key down S\n1 mouse move -20 5\n");
    EXPECT_TRUE(WaitForLog(dir_ / "second.log", kJoined, 30)) << ReadFile(dir_ / "second.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The first player goes without a word: the host hears nothing from it for 5 s.
    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first, 20), 0) << ReadFile(dir_ / "first.log");
    EXPECT_TRUE(WaitForLog(dir_ / "host.log", "tamo: a bot took over seat 1", 15))
        << ReadFile(dir_ / "host.log");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    kill(second.pid, SIGTERM);
    EXPECT_EQ(Wait(second, 20), 0) << ReadFile(dir_ / "second.log");
    kill(host.pid, SIGTERM);
    EXPECT_EQ(Wait(host, 20), 0) << ReadFile(dir_ / "host.log");

    const nlohmann::json hostDump = ReadDump(dir_ / "host.json");
    const nlohmann::json firstDump = ReadDump(dir_ / "first.json");
    const nlohmann::json secondDump = ReadDump(dir_ / "second.json");
    ASSERT_TRUE(hostDump.is_object()) << ReadFile(dir_ / "host.log");
    ASSERT_TRUE(firstDump.is_object()) << ReadFile(dir_ / "first.log");
    ASSERT_TRUE(secondDump.is_object()) << ReadFile(dir_ / "second.log");
    const std::string hostLog = ReadFile(dir_ / "host.log");
    EXPECT_NE(hostLog.find("took over bot seat 1 at"), std::string::npos) << hostLog;
    EXPECT_NE(hostLog.find("took over bot seat 2 at"), std::string::npos) << hostLog;
    // Four seats throughout: the players sat down in bots' seats.
    for (const nlohmann::json* dump : {&hostDump, &firstDump, &secondDump}) {
        EXPECT_EQ((*dump)["agentCount"], 4);
        EXPECT_TRUE((*dump)["net"]["desyncFrame"].is_null()) << (*dump)["net"].dump();
        EXPECT_EQ((*dump)["net"]["repairs"], 0);
    }
    EXPECT_EQ(firstDump["localPlayer"], 1);
    EXPECT_EQ(secondDump["localPlayer"], 2);
    EXPECT_EQ(hostDump["net"]["botSeats"], nlohmann::json::array({1, 3}));
    EXPECT_EQ(hostDump["net"]["seatTakeovers"], 2);
    EXPECT_EQ(hostDump["net"]["botReplacements"], 1);
    // The first player saw the second take seat 2; the second saw a bot take seat 1.
    EXPECT_EQ(firstDump["net"]["botSeats"], nlohmann::json::array({3}));
    EXPECT_EQ(firstDump["net"]["seatTakeovers"], 1);
    EXPECT_EQ(secondDump["net"]["botSeats"], nlohmann::json::array({1, 3}));
    EXPECT_EQ(secondDump["net"]["botReplacements"], 1);
    EXPECT_TRUE(secondDump["agents"][1]["isBot"].get<bool>());
    EXPECT_FALSE(secondDump["agents"][2]["isBot"].get<bool>());
    // Each rebuild starts the checksum logs anew, so the first player's log (of the time before
    // the bot came) has no frame in common with the others'; each client compared every frame
    // with the host's checksum.
    EXPECT_GE(CompareChecksums(hostDump, secondDump), 2);
    EXPECT_GT(firstDump["net"]["checkedFrames"].get<int>(), 60);
    EXPECT_GT(secondDump["net"]["checkedFrames"].get<int>(), 150);

    for (const char* machine : {"host", "second"}) {
        const std::vector<fs::path> replays = Replays(machine);
        ASSERT_EQ(replays.size(), 1u) << machine;
        const ProcessResult verify = Verify(replays.front());
        EXPECT_EQ(verify.exitStatus, 0) << machine << verify.output;
        EXPECT_NE(verify.output.find("ok "), std::string::npos) << machine << verify.output;
    }
}

TEST_F(NetworkEndToEndTest, ClientsJoinTheHostsGameAndLeaveWhenItIsKilled) {
    Game host = StartHost();
    // The host needs a moment to start its match and listen.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game first = StartClient("first", 100000000);
    EXPECT_TRUE(WaitForLog(dir_ / "first.log", kJoined, 30)) << ReadFile(dir_ / "first.log");
    Game second = StartClient("second", 100000000);
    EXPECT_TRUE(WaitForLog(dir_ / "second.log", kJoined, 30)) << ReadFile(dir_ / "second.log");
    // Frames before a join run unpaced, so a count of frames says nothing: let it play a few
    // seconds of network frames, then ask it to end as a closed window would.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    kill(second.pid, SIGTERM);
    EXPECT_EQ(Wait(second, 20), 0) << ReadFile(dir_ / "second.log");

    // Killing the host: its clients notice within 5 s and shut down normally once asked.
    kill(host.pid, SIGKILL);
    Wait(host, 5);
    // The first client leaves the game after 5 s of silence; then it is asked to end.
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first, 20), 0) << ReadFile(dir_ / "first.log");
    const std::string firstLog = ReadFile(dir_ / "first.log");
    EXPECT_NE(firstLog.find("no frame end from the host for 5 s; left the network game"),
              std::string::npos)
        << firstLog;

    const nlohmann::json second_ = ReadDump(dir_ / "second.json");
    ASSERT_TRUE(second_.is_object()) << ReadFile(dir_ / "second.log");
    EXPECT_EQ(second_["net"]["role"], "client");
    EXPECT_NE(second_["net"]["gameId"], 0);
    // Host, first and second client: three agents on the second client.
    EXPECT_EQ(second_["agentCount"], 3);
    EXPECT_EQ(second_["localPlayer"], 2);
    EXPECT_GT(second_["net"]["checkedFrames"].get<int>(), 50);

    const nlohmann::json first_ = ReadDump(dir_ / "first.json");
    ASSERT_TRUE(first_.is_object());
    EXPECT_EQ(first_["net"]["role"], "none") << "left the game";
    EXPECT_EQ(first_["matchState"], 2);
}

TEST_F(NetworkEndToEndTest, RandomDatagramsChangeNothingForHostAndClient) {
    Game host = StartHost();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    Game client = StartClient("client", 100000000);
    EXPECT_TRUE(WaitForLog(dir_ / "client.log", kJoined, 30)) << ReadFile(dir_ / "client.log");
    // Noise on the game port: wrong sizes, garbage of the right size, forged handshakes.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(8002);
    to.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255
    uint32_t seed = 12345;
    for (int n = 0; n < 2000; ++n) {
        std::vector<uint8_t> bytes(n % 3 == 0 ? 1020 : (n % 1500) + 1);
        for (uint8_t& byte : bytes) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<uint8_t>(seed >> 16);
        }
        if (n % 5 == 0 && bytes.size() >= 16) {
            bytes[6] = static_cast<uint8_t>(n % 20);  // any kind, handshake kinds among them
            bytes[7] = 0x42;
            std::memset(bytes.data(), 0, 4);
        }
        sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
        if (n % 50 == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    kill(client.pid, SIGTERM);
    EXPECT_EQ(Wait(client, 20), 0) << ReadFile(dir_ / "client.log");
    kill(host.pid, SIGTERM);
    EXPECT_EQ(Wait(host, 20), 0) << ReadFile(dir_ / "host.log");
    const nlohmann::json hostDump = ReadDump(dir_ / "host.json");
    const nlohmann::json clientDump = ReadDump(dir_ / "client.json");
    ASSERT_TRUE(hostDump.is_object());
    ASSERT_TRUE(clientDump.is_object());
    EXPECT_EQ(hostDump["net"]["role"], "host");
    EXPECT_EQ(clientDump["net"]["role"], "client");
    EXPECT_EQ(hostDump["agentCount"], 2);
    EXPECT_EQ(clientDump["agentCount"], 2);
    EXPECT_EQ(clientDump["net"]["gameId"], hostDump["net"]["machineId"]);
    EXPECT_TRUE(clientDump["net"]["desyncFrame"].is_null());
    CompareChecksums(hostDump, clientDump);
}

// A host of the plain layout (machine id 0, no seal) that welcomes a searching client and then
// sends no world: the client waits in the join. SIGTERM there ends the wait, and the process
// shuts down normally and writes its dump, well before the join's 5 s of silence would end it.
TEST_F(NetworkEndToEndTest, SigtermWhileAClientWaitsInAJoinStillWritesTheDump) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    timeval tick{0, 50 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    sockaddr_in port{};
    port.sin_family = AF_INET;
    port.sin_port = htons(8002);
    port.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&port), sizeof port), 0);
    sockaddr_in to = port;
    to.sin_addr.s_addr = htonl(0x7FFFFFFF);  // 127.255.255.255

    Game client = StartClient("client", 100000000);
    // Handshake packets: game id 0, the kind in byte 6, the marker 0x42 in byte 7, the
    // addressee at 8 and the sender at 12.
    auto field = [](const uint8_t* bytes, size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes + at, 4);
        return value;
    };
    uint32_t clientId = 0;
    int joinedHeard = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (joinedHeard < 3 && std::chrono::steady_clock::now() < deadline) {
        uint8_t bytes[1024];
        const ssize_t length = recv(fd, bytes, sizeof bytes, 0);
        if (length != 1020 || field(bytes, 0) != 0 || bytes[7] != 0x42) {
            continue;
        }
        const uint32_t sender = field(bytes, 12);
        if (bytes[6] == 12 && sender != 0 && clientId == 0) {  // Seek
            clientId = sender;
            uint8_t welcome[1020] = {};
            welcome[6] = 16;  // Welcome
            welcome[7] = 0x42;
            std::memcpy(welcome + 8, &clientId, 4);
            sendto(fd, welcome, sizeof welcome, 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
        } else if (bytes[6] == 17 && clientId != 0 && sender == clientId) {  // Joined
            // The first answers the Welcome; those after it are the join's own, sent while it
            // waits for the world.
            ++joinedHeard;
        }
    }
    close(fd);
    ASSERT_EQ(joinedHeard, 3) << "the client never waited in a join\n"
                              << ReadFile(dir_ / "client.log");
    kill(client.pid, SIGTERM);
    EXPECT_EQ(Wait(client, 4), 0) << ReadFile(dir_ / "client.log");
    const std::string log = ReadFile(dir_ / "client.log");
    EXPECT_EQ(log.find("join abandoned"), std::string::npos) << log;
    const nlohmann::json dump = ReadDump(dir_ / "client.json");
    ASSERT_TRUE(dump.is_object()) << log;
    EXPECT_EQ(dump["net"]["role"], "none") << "the unfinished join was left";
    EXPECT_TRUE(dump["frame"].is_number()) << dump.dump();
}

// Three machines in network namespaces of their own, in five cases at once, each on a switch
// of its own: nftables dropping 1%, 5% or 20% of the game's datagrams as each machine receives
// them; 1% with client 1 stopped (SIGSTOP) for 3 s; and a hub that delays every frame by 10 to
// 30 ms, each copy by its own time, so later ones overtake earlier ones, through both joins and
// the play. In every case both clients join, no one leaves, no machine desyncs, every pair's
// checksums agree on every frame both logged, and every machine runs at least 80% of the
// host's network frames over 20 s of play. Needs root, ip, nft and python3; skipped with the
// reason where the machine lacks them or refuses a namespace.
TEST_F(NetworkEndToEndTest, ThreeMachinesStayInStepUnderLossAPauseAndReordering) {
    if (getuid() != 0 || std::system("command -v ip >/dev/null && command -v nft >/dev/null && "
                                     "command -v python3 >/dev/null") != 0) {
        GTEST_SKIP() << "network namespaces need root, ip (iproute2), nft (nftables) and python3";
    }
    struct Case {
        const char* word;
        const char* label;
    };
    const Case cases[] = {
        {"1", "== 1% loss:"},
        {"5", "== 5% loss:"},
        {"20", "== 20% loss:"},
        {"pause", "== 1% loss, client 1 stopped 3 s:"},
        {"reorder", "== 20 +- 10 ms delay with reordering:"},
    };
    std::string words;
    for (const Case& c : cases) {
        words += std::string(" ") + c.word;
    }
    const fs::path out = dir_ / "bench.txt";
    const std::string command =
        std::string("TAMO_BUILD='") + fs::path(TAMO_BINARY).parent_path().string() +
        "' TAMO_NET_SECONDS=20 TAMO_NET_PARALLEL=1 bash '" TAMO_SOURCE "/bench/net_loss.sh'" +
        words + " >'" + out.string() + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << ReadFile(out);
    const std::string report = ReadFile(out);
    if (report.find("skipped") != std::string::npos) {
        GTEST_SKIP() << report;
    }
    std::fputs(report.c_str(), stdout);
    auto count = [](const std::string& text, const std::string& what) {
        int found = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
            ++found;
        }
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const size_t at = report.find(c.label);
        ASSERT_NE(at, std::string::npos) << report;
        const size_t next = report.find("\n== ", at);
        const std::string block = report.substr(at, next == std::string::npos ? next : next - at);
        EXPECT_EQ(block.find("did not join"), std::string::npos) << block;
        EXPECT_EQ(block.find("left:"), std::string::npos) << block;
        EXPECT_EQ(block.find("no dump"), std::string::npos) << block;
        // Every pair compared some frames, and none differed; no machine saw a desync.
        EXPECT_EQ(count(block, "frames compared, 0 differ"), 3) << block;
        EXPECT_EQ(count(block, ": 0 frames compared"), 0) << block;
        EXPECT_EQ(count(block, "desync None"), 3) << block;
        for (const char* role :
             {"host: role host", "client 1: role client", "client 2: role client"}) {
            EXPECT_NE(block.find(role), std::string::npos) << role << "\n" << block;
        }
        int machines = 0;
        for (size_t share = block.find("share "); share != std::string::npos;
             share = block.find("share ", share + 1)) {
            ++machines;
            EXPECT_GE(std::atoi(block.c_str() + share + 6), 80) << "network frames\n" << block;
        }
        EXPECT_EQ(machines, 3) << block;
        if (std::string(c.word) == "reorder") {
            // Some hundreds of frames were delivered behind later ones.
            const size_t held = block.find("\n  reordering: ");
            ASSERT_NE(held, std::string::npos) << block;
            EXPECT_GT(std::atoi(block.c_str() + held + 15), 100) << "frames overtaken\n" << block;
        }
    }
}

}  // namespace
