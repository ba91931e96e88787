// The network game's own costs, on the in-memory network: the host's work per network frame
// with three clients (collect, relay, post, frame end; the wait for the tick excluded), a
// client's join from the host's Welcome to its rebuilt world, and the world checksum.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "game/Game.h"
#include "graphics/GraphicsManager.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/ConnectionManager.h"
#include "network/NetworkingManager.h"
#include "physics/PhysicsEngine.h"
#include "platform/clock/Clock.h"
#include "platform/net/memory_sockets.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"
#include "tests/support/NetworkingManagerProbe.h"
#include "tests/support/NullWorld.h"

namespace {

// The one network that the game's own sockets and every Peer share, which is how their packets
// reach each other. It is null until EnsureWorld has run, so a Peer may only be made after that.
std::shared_ptr<platform::net::MemoryNetwork> network;

// Sets up the process once, in an order that matters: the in-memory sockets and the loopback
// broadcast address are in place before networkingManager.initialize(), so that it starts on them
// and not on the real network.
void EnsureWorld() {
    static bool ready = false;
    if (ready) {
        return;
    }
    ready = true;
    std::filesystem::current_path(TAMO_BENCH_STAGED_DATA);
    // Static because the world started on it stays in use after this function returns.
    static platform::HeadlessWindow window;
    if (!StartNullWorld(window)) {
        std::abort();
    }
    InstallAgentCommandTable();
    GameSrand(1);
    network = std::make_shared<platform::net::MemoryNetwork>();
    platform::net::SetActiveSockets(std::make_unique<platform::net::MemorySockets>(network));
    NetworkingManagerProbe(networkingManager).connections.broadcastAddress =
        platform::net::LoopbackBroadcastAddress();
    networkingManager.initialize();
    // The connections close before the globals are destroyed, as a shutdown closes them.
    std::atexit([] { networkingManager.destroy(); });
}

// Another machine on the in-memory network.
class Peer {
  public:
    explicit Peer(uint32_t id) : sockets_(network), id_(id) {
        socket_ = sockets_.OpenDatagram();
        // Address reuse has to be on before Bind, because every machine on this network binds the
        // same game port.
        sockets_.EnableAddressReuse(socket_);
        sockets_.EnableBroadcast(socket_);
        sockets_.Bind(socket_, 0, platform::net::kGamePort);
    }
    // Takes the packet by value: sealing changes only the copy, so the join benchmark can send the
    // same prepared packets in each iteration.
    void Send(Packet packet) {
        SealPacket(packet, id_);
        sockets_.SendTo(socket_, packet.bytes.data(), kPacketSize,
                        platform::net::LoopbackBroadcastAddress(), platform::net::kGamePort);
    }
    // Reads and drops packets until none is waiting, so that what the game broadcast in one
    // iteration doesn't pile up over the run.
    void Drain() {
        uint8_t buffer[kReceiveBufferSize];
        size_t length = 0;
        while (sockets_.Receive(socket_, buffer, sizeof buffer, length) ==
               platform::net::ReceiveStatus::Datagram) {
        }
    }

  private:
    platform::net::MemorySockets sockets_;
    uint32_t id_;
    platform::net::SocketHandle socket_ = 0;
};

// No role, no host or client connections, nothing pending.
void ResetNetwork() {
    NetworkingManager& net = networkingManager;
    NetworkingManagerProbe probe(net);
    probe.connections.RemoveHost();
    // Removes from the end, so the remaining connections keep their indexes.
    while (probe.connections.numClientConnections > 0) {
        probe.connections.RemoveClient(probe.connections.numClientConnections - 1);
    }
    probe.role = NetworkingManager::kNone;
    probe.gameId = 0;
    probe.outgoing.clear();
    probe.early.clear();
    // The join benchmark's callback refers to locals of one iteration, so it must be gone before
    // anything could call it after they have ended.
    probe.onWaitPass = nullptr;
    Packet stale;
    // Empties the socket of packets left from the last run, which a new join would otherwise read
    // ahead of its own Welcome.
    while (probe.connections.PollBroadcast(stale)) {
    }
    gameFlow.Cancel(FlowRequest::EndMatch);
    gameFlow.Cancel(FlowRequest::ShowTitle);
}

void BM_HostFrameWorkWithThreeClients(benchmark::State& state) {
    EnsureWorld();
    EndMatch();
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    NetworkingManagerProbe probe(net);
    probe.role = NetworkingManager::kHost;
    // The host's own machine id names the game, and the clients' packets below carry the same id.
    probe.gameId = probe.connections.machineId;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 3; ++i) {
        // The clients get ids 0x1000 to 0x1002. Each has a Peer to send from, a connection and an
        // agent, and slot i ties that agent's player number to the client.
        const uint32_t id = 0x1000 + static_cast<uint32_t>(i);
        peers.push_back(std::make_unique<Peer>(id));
        Agent* agent = worldData.AddAgent();
        agent->Respawn();
        probe.connections.AddClient(id);
        probe.clientPlayers[i] = agent->playerNumber;
    }
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) {
            // A client's frame: four moves and a look.
            Packet packet = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 5);
            for (int k = 0; k < 5; ++k) {
                // Client 0, for example, sends {1, 1, 0, 0, 0} four times and then {1, 12, 0, 0,
                // 0}.
                wire::WriteEntry(
                    packet, k,
                    {static_cast<uint8_t>(i + 1), static_cast<uint8_t>(k < 4 ? 1 : 12), 0, 0, 0});
            }
            peers[static_cast<size_t>(i)]->Send(packet);
            probe.clientHeard[i] = platform::TimeGetTime();
        }
        // Cleared first, so that the host packs exactly one local command in every iteration,
        // whatever the last frame left in the queue.
        messageHandler.queue.clear();
        messageHandler.Post(Message{0, 1, 0, 0, 0});
        net.PackLocalCommands();
        // The tick is due, so the frame measures work, not waiting.
        frameClock.created = platform::TimeGetTime();
        state.ResumeTiming();
        net.HostFrame();
        state.PauseTiming();
        for (auto& peer : peers) {
            peer->Drain();
        }
        state.ResumeTiming();
    }
    ResetNetwork();
    EndMatch();
}
BENCHMARK(BM_HostFrameWorkWithThreeClients)->Unit(benchmark::kMicrosecond);

void BM_ClientJoinFromWelcomeToRebuiltWorld(benchmark::State& state) {
    EnsureWorld();
    NetworkingManager& net = networkingManager;
    NetworkingManagerProbe probe(net);
    constexpr uint32_t kHostId = 0x4242;
    Peer host(kHostId);
    // The host's world: the test stage with its starting objects and two players.
    EndMatch();
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    worldData.AddAgent()->Respawn();
    // This process plays the host while the snapshot is built, so that its packets carry the
    // host's id; the id is then set back to 0 before joining as a client.
    probe.gameId = kHostId;
    const std::vector<Packet> snapshot = net.BuildSnapshot();
    probe.gameId = 0;
    Packet setup = Packet::Make(kHostId, 5, PacketKind::WorldSetup, kPacketMarker);
    setup.Write<uint8_t>(8, 5);
    // 15 bytes: the 14 characters of the name and its closing zero.
    std::memcpy(&setup.bytes[9], "test_world.xml", 15);
    Packet end = Packet::Make(kHostId, 5, PacketKind::WorldEnd, kPacketMarker);
    // Tells the client how many snapshot packets belong to the world, so it must match the number
    // sent below.
    end.Write<uint32_t>(8, static_cast<uint32_t>(snapshot.size()));
    end.Write<uint32_t>(12, 1);
    end.Write<uint32_t>(16, probe.connections.machineId);
    Packet frameEnd = Packet::Make(kHostId, 5, PacketKind::FrameEnd, 0);
    frameEnd.Write<uint8_t>(281, 2);
    Packet welcome = Packet::Make(0, 0, PacketKind::Welcome, kPacketMarker);
    welcome.Write<uint32_t>(wire::kSender, kHostId);
    for (auto _ : state) {
        state.PauseTiming();
        ResetNetwork();
        welcome.Write<uint32_t>(wire::kAddressee, probe.connections.machineId);
        bool sent = false;
        // Plays the host's side from inside SearchForHost: once the client has connected, the
        // whole world goes out in order, setup first and the end after the snapshot. The sent flag
        // keeps later passes from sending it again. These sends fall within the timed part.
        probe.onWaitPass = [&] {
            if (!sent && probe.connections.connectedToHost) {
                sent = true;
                host.Send(setup);
                for (const Packet& packet : snapshot) {
                    host.Send(packet);
                }
                host.Send(end);
                host.Send(frameEnd);
            }
        };
        probe.joinRequested = true;
        // Sent before the clock starts, so the search finds the Welcome already waiting.
        host.Send(welcome);
        state.ResumeTiming();
        net.SearchForHost();
        // A join that fails would otherwise be timed as a very fast one.
        if (probe.role != NetworkingManager::kClient) {
            state.SkipWithError("the join did not complete");
            break;
        }
        net.ClientFrame();
        state.PauseTiming();
        host.Drain();
        state.ResumeTiming();
    }
    state.counters["snapshotPackets"] = static_cast<double>(snapshot.size());
    ResetNetwork();
    EndMatch();
}
BENCHMARK(BM_ClientJoinFromWelcomeToRebuiltWorld)->Unit(benchmark::kMillisecond);

void BM_WorldChecksum(benchmark::State& state) {
    EnsureWorld();
    EndMatch();
    StartMatch(MatchState::Deathmatch, "test_world.xml", static_cast<int>(state.range(0)));
    // Thirty steps move the world on from its starting state. It then stands still, so every
    // iteration sums the same data.
    for (int frame = 0; frame < 30; ++frame) {
        worldData.WorldStep();
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(networkingManager.WorldChecksum());
    }
    state.counters["objects"] = static_cast<double>(worldData.objects.size());
    EndMatch();
}
// The argument is handed to StartMatch as its last parameter; the objects counter shows how large
// a world each value gives.
BENCHMARK(BM_WorldChecksum)->Arg(0)->Arg(7)->Unit(benchmark::kMicrosecond);

}  // namespace
