// Lost, duplicated, reordered and damaged datagrams during play: no single loss stalls a
// machine, and every machine applies each frame's commands once, in the host's order.
#include <map>
#include <set>

#include "frontend/Notice.h"
#include "tests/network/NetFixture.h"

namespace {

using LossTest = NetFixture;

constexpr size_t kFrameEndAcks = 284;

// A host of the extended protocol played by peer A: frames of one relay each, kept to send
// again when this machine asks.
class ScriptedHost {
  public:
    ScriptedHost(Peer& peer, uint32_t gameId) : peer_(peer), gameId_(gameId) {}

    // Frame `seq`: one relay whose single command carries `value` in `a` (player 1, code 12),
    // and its frame end; packets of a `lost` kind are kept but lost on the way.
    void Play(uint8_t seq, int16_t value, PacketKind lost = PacketKind::Commands) {
        std::vector<Packet> frame;
        Packet relay = Packet::Make(gameId_, seq, PacketKind::Relay, 1);
        wire::WriteEntry(relay, 0, {1, 12, value, 0, 0});
        relay.Write<uint8_t>(1008, 0);
        frame.push_back(relay);
        Packet end = Packet::Make(gameId_, seq, PacketKind::FrameEnd, 1);
        end.Write<uint8_t>(281, 2);
        frame.push_back(end);
        history_[seq] = frame;
        for (const Packet& packet : frame) {
            if (packet.Kind() != lost) {
                peer_.Send(packet);
            }
        }
    }
    // Answers every Resend heard since the last call; returns how many frames it sent again.
    int Serve() {
        int resent = 0;
        for (const Packet& ask : peer_.Heard(PacketKind::Resend)) {
            EXPECT_EQ(ask.GameId(), gameId_);
            for (int k = 0; k < ask.bytes[9]; ++k) {
                const auto found = history_.find(static_cast<uint8_t>(ask.bytes[8] + k));
                if (found == history_.end()) {
                    continue;
                }
                for (const Packet& packet : found->second) {
                    peer_.Send(packet);
                }
                ++resent;
            }
        }
        return resent;
    }

  private:
    Peer& peer_;
    uint32_t gameId_;
    std::map<uint8_t, std::vector<Packet>> history_;
};

class ClientLossTest : public LossTest {
  protected:
    void SetUp() override {
        LossTest::SetUp();
        StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
        worldData.AddAgent()->Respawn();
        probe.connections.AddHost(kPeerA);
        probe.role = NetworkingManager::kClient;
        probe.gameId = kPeerA;
        probe.sequence = 10;
        worldData.localPlayer = 1;
        host_ = std::make_unique<ScriptedHost>(*peerA_, kPeerA);
        peerStep = [this] { host_->Serve(); };
    }
    // One client frame as RunFrame runs it; the value its single command carried, or -1.
    int RunClientFrame() {
        NetworkingManager& net = networkingManager;
        messageHandler.queue.clear();
        net.ClientFrame();
        probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
        if (messageHandler.queue.size() != 1) {
            return -static_cast<int>(messageHandler.queue.size()) - 1;
        }
        return messageHandler.queue[0].a;
    }

    std::unique_ptr<ScriptedHost> host_;
};

// The kind and frame of a datagram as bytes.
bool Is(const std::vector<uint8_t>& bytes, PacketKind kind, uint8_t seq) {
    return bytes.size() == kPacketSize && bytes[6] == static_cast<uint8_t>(kind) && bytes[5] == seq;
}

TEST_F(ClientLossTest, ALostFrameEndOrRelayIsAskedForAndAppliedOnce) {
    struct Case {
        const char* name;
        PacketKind lost;
    };
    for (const Case& c :
         {Case{"frame end", PacketKind::FrameEnd}, Case{"relay", PacketKind::Relay}}) {
        SCOPED_TRACE(c.name);
        const uint8_t seq = probe.sequence;
        const uint64_t asked = probe.resendsAsked;
        host_->Play(seq, 100 + seq, c.lost);
        const uint32_t began = platform::TimeGetTime();
        EXPECT_EQ(RunClientFrame(), 100 + seq);
        // Asked after a short wait, not after the 5 s that end a game.
        EXPECT_LT(platform::TimeGetTime() - began, 200u);
        EXPECT_GT(probe.resendsAsked, asked);
        EXPECT_EQ(probe.role, NetworkingManager::kClient);
        // The copy sent again is not applied a second time in the next frame.
        host_->Play(static_cast<uint8_t>(seq + 1), 100 + seq + 1);
        EXPECT_EQ(RunClientFrame(), 100 + seq + 1);
    }
}

TEST_F(ClientLossTest, ALaterFrameHeardFirstMakesTheClientAskAtOnce) {
    network_->dropFilter = [](const std::vector<uint8_t>& bytes) {
        return Is(bytes, PacketKind::FrameEnd, 10) || Is(bytes, PacketKind::Relay, 10);
    };
    host_->Play(10, 110);
    network_->dropFilter = nullptr;
    host_->Play(11, 111);
    const uint32_t began = platform::TimeGetTime();
    EXPECT_EQ(RunClientFrame(), 110);
    // No waiting for the ask-after time: the next frame's packets showed the loss.
    EXPECT_LT(platform::TimeGetTime() - began, 20u);
    EXPECT_EQ(RunClientFrame(), 111);
    EXPECT_GE(probe.resendsAsked, 1u);
}

TEST_F(ClientLossTest, ABurstOfThirtyLostFramesIsCaughtUpInOrder) {
    // Frames 10 to 39 are lost on the way, 40 to 44 arrive.
    network_->dropFilter = [](const std::vector<uint8_t>& bytes) {
        return bytes.size() == kPacketSize && bytes[5] >= 10 && bytes[5] < 40 &&
               (bytes[6] == static_cast<uint8_t>(PacketKind::Relay) ||
                bytes[6] == static_cast<uint8_t>(PacketKind::FrameEnd));
    };
    for (int seq = 10; seq < 45; ++seq) {
        host_->Play(static_cast<uint8_t>(seq), static_cast<int16_t>(1000 + seq));
    }
    network_->dropFilter = nullptr;
    const uint32_t began = platform::TimeGetTime();
    for (int seq = 10; seq < 45; ++seq) {
        ASSERT_EQ(RunClientFrame(), 1000 + seq) << "frame " << seq;
    }
    // One ask brings back many frames: the whole burst takes well under a second.
    EXPECT_LT(platform::TimeGetTime() - began, 1000u);
    EXPECT_GE(probe.resendsAsked, 30u);
    EXPECT_EQ(probe.role, NetworkingManager::kClient);
}

TEST_F(ClientLossTest, FaultyNetworksDeliverEveryFrameOnceInOrder) {
    struct Case {
        const char* name;
        platform::net::MemoryNetwork::Faults faults;
    };
    const Case cases[] = {
        {"20% loss", {0.2, 0, 0, 0}},           {"duplicates", {0, 0.5, 0, 0}},
        {"reordering", {0, 0, 0.5, 0}},         {"damage", {0, 0, 0, 0.2}},
        {"all of them", {0.1, 0.1, 0.2, 0.05}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        network_->SetFaults(c.faults);
        const uint32_t began = platform::TimeGetTime();
        for (int n = 0; n < 120; ++n) {
            const uint8_t seq = probe.sequence;
            host_->Play(seq, static_cast<int16_t>(n));
            ASSERT_EQ(RunClientFrame(), n) << "frame " << n;
        }
        network_->SetFaults({});
        EXPECT_EQ(probe.role, NetworkingManager::kClient);
        // No frame waited anywhere near the 5 s that end a game.
        EXPECT_LT(platform::TimeGetTime() - began, 120u * 300u);
    }
}

TEST_F(ClientLossTest, UnacknowledgedCommandsTravelAgainUntilTheHostTakesThem) {
    NetworkingManager& net = networkingManager;
    // Nothing is lost here, and the host's packets must stay unread.
    peerStep = nullptr;
    peerA_->Heard();
    // Two frames of commands the host does not acknowledge.
    for (int16_t value : {7, 8}) {
        messageHandler.queue.clear();
        messageHandler.Post(Command(1, 12, value));
        net.PackLocalCommands();
        host_->Play(probe.sequence, 0);
        RunClientFrame();
    }
    std::vector<Packet> sent = peerA_->Heard(PacketKind::Commands);
    ASSERT_EQ(sent.size(), 2u);
    // The second carries its own batch at offset 8 and the first behind it.
    const Packet& second = sent[1];
    EXPECT_EQ(second.Byte7(), 1);
    EXPECT_EQ(wire::ReadEntry(second, 0).a, 8);
    EXPECT_EQ(second.Read24(1009), 2u);
    EXPECT_EQ(second.Read24(16), 1u);
    EXPECT_EQ(second.bytes[19], 1);
    EXPECT_EQ(second.Read<int16_t>(20 + 2), 7);

    // The host acknowledges both: the next packet carries neither.
    Packet relay = Packet::Make(kPeerA, probe.sequence, PacketKind::Relay, 1);
    wire::WriteEntry(relay, 0, {1, 12, 0, 0, 0});
    Packet end = Packet::Make(kPeerA, probe.sequence, PacketKind::FrameEnd, 1);
    end.Write<uint8_t>(281, 2);
    end.Write<uint32_t>(kFrameEndAcks, probe.connections.machineId);
    end.Write<uint32_t>(kFrameEndAcks + 4, 2);
    peerA_->Send(relay);
    peerA_->Send(end);
    RunClientFrame();
    peerA_->Heard();
    messageHandler.queue.clear();
    host_->Play(probe.sequence, 0);
    RunClientFrame();
    sent = peerA_->Heard(PacketKind::Commands);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Byte7(), 0);
    EXPECT_EQ(sent[0].Read24(8), 0u) << "nothing behind an empty packet";
}

TEST_F(ClientLossTest, TheMatchTimeCountsNetworkFramesAndScoresStandOnceItIsUp) {
    NetworkingManager& net = networkingManager;
    // A network game's clock, 91 frames before the end.
    worldData.networkElapsedMs = 0;
    probe.netFrame = 9000;
    worldData.scores[1] = 4;
    int upAt = -1;
    for (int n = 0; n < 130; ++n) {
        host_->Play(probe.sequence, 0);
        net.RunFrame();
        EXPECT_EQ(worldData.networkElapsedMs, static_cast<int64_t>(probe.netFrame) * 33);
        if (upAt < 0 && worldData.TimeIsUp()) {
            upAt = n;
        }
    }
    // 300 s are 9091 frames of 33 ms: up on the same frame whatever the machine's own clock.
    EXPECT_EQ(upAt, 9091 - 9000 - 1);
    EXPECT_EQ(MatchTimeText(worldData.MatchElapsed()), L"");
    // A kill after time is up changes no score.
    worldData.agents[0]->Die(worldData.agents[1]);
    EXPECT_EQ(worldData.scores[1], 4);
}

TEST_F(ClientLossTest, APlayerWhoseHostWentSilentIsToldSo) {
    peerStep = nullptr;
    networkingManager.ClientFrame();
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
    EXPECT_EQ(NoticeText(), L"Connection to the host lost");
}

TEST_F(LossTest, AHeadlessHostWaitingForPlayersRunsOneFramePerNetworkTick) {
    NetworkingManager& net = networkingManager;
    for (const bool headless : {true, false}) {
        net.Configure(headless, true, false, "127.255.255.255");
        net.RunFrame();
        const uint32_t began = platform::TimeGetTime();
        for (int frame = 0; frame < 10; ++frame) {
            net.RunFrame();
        }
        EXPECT_EQ(probe.role, NetworkingManager::kNone) << "no one joined";
        if (headless) {
            EXPECT_GE(platform::TimeGetTime() - began, 10u * 33u);
            EXPECT_LE(platform::TimeGetTime() - began, 10u * 34u);
        } else {
            EXPECT_EQ(platform::TimeGetTime() - began, 0u) << "the display paces a window's";
        }
    }
}

TEST_F(LossTest, ACancelledSearchNeitherHostsNorJoinsAndItsTextGoes) {
    NetworkingManager& net = networkingManager;
    net.StartNetworkGame("test_world.xml", 0);
    net.RunFrame();
    net.CancelSearch();
    EXPECT_EQ(NoticeText(), L"");
    EXPECT_FALSE(probe.joinRequested);
    clock_->AdvanceMs(2001);
    net.RunFrame();
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
    EXPECT_FALSE(probe.hostRequested);
    EXPECT_FALSE(InMatch(worldData.matchState)) << "no match hosted after the search's time";
    EXPECT_EQ(NoticeText(), L"");
}

TEST_F(LossTest, ASearchSaysWhatItDoesAndWhatCameOfIt) {
    NetworkingManager& net = networkingManager;
    net.StartNetworkGame("test_world.xml", 0);
    EXPECT_EQ(NoticeText(), L"Searching for a game\u2026");
    net.RunFrame();
    EXPECT_EQ(NoticeText(), L"Searching for a game\u2026") << "it lasts while searching";
    clock_->AdvanceMs(2001);
    net.RunFrame();
    EXPECT_EQ(NoticeText(), L"Hosting: waiting for players");
    clock_->AdvanceMs(60000);
    UpdateNotice();
    EXPECT_EQ(NoticeText(), L"Hosting: waiting for players") << "until someone joins";
    // A player who goes silent is dropped, and the host's player is told.
    NetworkingManager& host = net;
    Agent* agent = worldData.AddAgent();
    agent->Respawn();
    probe.role = NetworkingManager::kHost;
    probe.gameId = probe.connections.machineId;
    probe.connections.AddClient(kPeerA);
    probe.clientPlayers[0] = agent->playerNumber;
    probe.clientHeard[0] = platform::TimeGetTime() - 6000;
    host.HostFrame();
    EXPECT_EQ(probe.connections.numClientConnections, 0);
    EXPECT_EQ(NoticeText(), L"Player 2 left");
    clock_->AdvanceMs(3000);
    UpdateNotice();
    EXPECT_EQ(NoticeText(), L"") << "a short text";
}

using HostLossTest = LossTest;

// A Commands packet of batch `number` with one command, and earlier batches behind it.
Packet Batch(uint32_t gameId, uint32_t number, int16_t value,
             const std::vector<std::pair<uint32_t, int16_t>>& earlier = {}) {
    Packet packet = Packet::Make(gameId, 0, PacketKind::Commands, 1);
    wire::WriteEntry(packet, 0, {1, 12, value, 0, 0});
    packet.Write24(1009, number);
    size_t at = 16;
    for (const auto& [n, v] : earlier) {
        packet.Write24(at, n);
        packet.bytes[at + 3] = 1;
        packet.Write<uint8_t>(at + 4, 1);
        packet.Write<uint8_t>(at + 5, 12);
        packet.Write<int16_t>(at + 6, v);
        at += 12;
    }
    return packet;
}

// The `a` of every relayed command heard, in relay order.
std::vector<int> RelayedValues(Peer& peer) {
    std::vector<int> values;
    for (const Packet& relay : peer.Heard(PacketKind::Relay)) {
        for (int k = 0; k < relay.Byte7(); ++k) {
            values.push_back(wire::ReadEntry(relay, k).a);
        }
    }
    return values;
}

TEST_F(HostLossTest, ALostCommandsPacketArrivesBehindTheNextInOrderAndOnce) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    // Batch 1 is lost; batch 2 carries it, and a copy of that packet comes twice.
    peerA_->Send(Batch(probe.gameId, 2, 20, {{1, 10}}));
    peerA_->Send(Batch(probe.gameId, 2, 20, {{1, 10}}));
    net.HostFrame();
    EXPECT_EQ(RelayedValues(*peerB_), (std::vector<int>{10, 20}));
    ASSERT_EQ(messageHandler.queue.size(), 2u);
    EXPECT_EQ(messageHandler.queue[0].a, 10);
    messageHandler.queue.clear();
    // The frame end tells the client both were taken.
    probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    peerA_->Send(Batch(probe.gameId, 3, 30, {{2, 20}}));
    net.HostFrame();
    EXPECT_EQ(RelayedValues(*peerB_), (std::vector<int>{30}));
    const std::vector<Packet> ends = peerA_->Heard(PacketKind::FrameEnd);
    ASSERT_FALSE(ends.empty());
    EXPECT_EQ(ends.back().Read<uint32_t>(kFrameEndAcks), kPeerA);
    EXPECT_EQ(ends.back().Read<uint32_t>(kFrameEndAcks + 4), 3u);
}

TEST_F(HostLossTest, ABatchAheadOfAGapWaitsForTheOneBeforeIt) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    // Batch 2 alone (its packet had no room for batch 1): not taken before batch 1.
    peerA_->Send(Batch(probe.gameId, 1, 10));
    net.HostFrame();
    peerB_->Heard();
    probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    peerA_->Send(Batch(probe.gameId, 3, 30));
    net.HostFrame();
    EXPECT_TRUE(RelayedValues(*peerB_).empty());
    probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    peerA_->Send(Batch(probe.gameId, 3, 30, {{2, 20}}));
    net.HostFrame();
    EXPECT_EQ(RelayedValues(*peerB_), (std::vector<int>{20, 30}));
}

TEST_F(HostLossTest, TheHostSendsFramesAgainFromItsHistory) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    std::map<uint8_t, std::vector<Packet>> sent;
    for (int n = 0; n < 100; ++n) {
        peerA_->Send(Batch(probe.gameId, static_cast<uint32_t>(n + 1), static_cast<int16_t>(n)));
        net.HostFrame();
        sent[probe.sequence] = peerB_->Heard();
        probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    }
    // Peer B asks for three frames from 95 frames back (more than 3 s).
    const uint8_t first = static_cast<uint8_t>(probe.sequence - 95);
    Packet ask = Packet::Make(probe.gameId, 0, PacketKind::Resend, 0);
    ask.bytes[8] = first;
    ask.bytes[9] = 3;
    peerB_->Send(ask);
    net.HostFrame();
    std::vector<Packet> heard = peerB_->Heard();
    std::vector<Packet> expected;
    for (int k = 0; k < 3; ++k) {
        for (const Packet& packet : sent[static_cast<uint8_t>(first + k)]) {
            expected.push_back(packet);
        }
    }
    // The frames sent again, then this frame's own relay and end.
    ASSERT_GE(heard.size(), expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(heard[k].bytes, expected[k].bytes) << k;
    }
    EXPECT_EQ(probe.framesResent, 3u);
}

}  // namespace
