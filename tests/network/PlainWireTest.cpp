// A peer that speaks only the plain packet layouts (machine id 0, no seal, none of our fields)
// joins a game this machine hosts. The peer is written from the layouts alone: header, the
// handshake kinds with their two ids, the world kinds counted against the end, Commands,
// Relay and FrameEnd.
#include <cstring>

#include "tests/network/NetFixture.h"

namespace {

using PlainWireTest = NetFixture;

// The client side of the plain protocol, one pass of its loops per Step.
class PlainClient {
  public:
    enum class State { Seeking, Receiving, Playing };

    explicit PlainClient(std::shared_ptr<platform::net::MemoryNetwork> network)
        : sockets_(std::move(network)) {
        socket_ = sockets_.OpenDatagram();
        sockets_.EnableAddressReuse(socket_);
        sockets_.EnableBroadcast(socket_);
        sockets_.Bind(socket_, 0, platform::net::kGamePort);
    }

    void Step() {
        uint8_t buffer[kReceiveBufferSize];
        size_t length = 0;
        while (sockets_.Receive(socket_, buffer, sizeof buffer, length) ==
               platform::net::ReceiveStatus::Datagram) {
            Packet packet;
            std::memcpy(packet.bytes.data(), buffer, kPacketSize);
            Take(packet);
        }
        if (state == State::Seeking && ++seekCounter_ >= 10) {
            seekCounter_ = 0;
            SendHandshake(PacketKind::Seek, 0);
        }
    }

    void SendCommand(const CommandEntry& entry) {
        Packet packet = Packet::Make(gameId, 0, PacketKind::Commands, 1);
        wire::WriteEntry(packet, 0, entry);
        Send(packet);
    }

    State state = State::Seeking;
    uint32_t gameId = 0;
    int worldPackets = 0;
    uint32_t expected = 1000000;
    bool haveSetup = false;
    std::vector<CommandEntry> relayed;
    std::vector<Packet> frameEnds;

  private:
    void Send(const Packet& packet) {
        sockets_.SendTo(socket_, packet.bytes.data(), kPacketSize,
                        platform::net::LoopbackBroadcastAddress(), platform::net::kGamePort);
    }
    void SendHandshake(PacketKind kind, uint32_t addressee) {
        Packet packet = Packet::Make(0, 0, kind, 0x42);
        packet.Write<uint32_t>(8, addressee);
        packet.Write<uint32_t>(12, 0);
        Send(packet);
    }
    void Take(const Packet& packet) {
        const PacketKind kind = packet.Kind();
        if (state == State::Seeking) {
            if (packet.GameId() != 0 || packet.Byte7() != 0x42) {
                return;
            }
            const uint32_t addressee = packet.Read<uint32_t>(8);
            const uint32_t sender = packet.Read<uint32_t>(12);
            if (kind == PacketKind::Announce) {
                SendHandshake(PacketKind::Join, sender);
            } else if (kind == PacketKind::Welcome && addressee == 0) {
                SendHandshake(PacketKind::Joined, sender);
                gameId = sender;
                state = State::Receiving;
            }
            return;
        }
        if (packet.GameId() != gameId) {
            return;
        }
        if (state == State::Receiving) {
            if (kind == PacketKind::WorldSetup) {
                haveSetup = true;
            } else if (kind == PacketKind::NetworkObjects || kind == PacketKind::LiveObjects ||
                       kind == PacketKind::AgentState) {
                ++worldPackets;
            } else if (kind == PacketKind::WorldEnd) {
                expected = packet.Read<uint32_t>(8);
            }
            if (haveSetup && static_cast<uint32_t>(worldPackets) >= expected) {
                Send(Packet::Make(gameId, 0, PacketKind::WorldAck, 0));
                Send(Packet::Make(gameId, 0, PacketKind::WorldAck, 0));
                state = State::Playing;
            }
            return;
        }
        if (kind == PacketKind::Relay) {
            for (int k = 0; k < packet.Byte7() && k < 125; ++k) {
                relayed.push_back(wire::ReadEntry(packet, k));
            }
        } else if (kind == PacketKind::FrameEnd) {
            frameEnds.push_back(packet);
        }
    }

    platform::net::MemorySockets sockets_;
    platform::net::SocketHandle socket_ = 0;
    int seekCounter_ = 0;
};

TEST_F(PlainWireTest, APlainClientJoinsOurGamePlaysAndIsNotDroppedWhenIdle) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    net.hostRequested = true;
    PlainClient plain(network_);
    peerStep = [&] { plain.Step(); };
    const uint32_t began = platform::TimeGetTime();
    for (int frame = 0; frame < 500 && plain.state != PlainClient::State::Playing; ++frame) {
        plain.Step();
        clock_->AdvanceMs(5);
        net.RunFrame();
    }
    ASSERT_EQ(plain.state, PlainClient::State::Playing);
    // Its two acknowledgements of no stage ended the host's wait at once.
    EXPECT_LT(platform::TimeGetTime() - began, 1000u);
    EXPECT_EQ(plain.gameId, net.connections.machineId);
    ASSERT_EQ(net.role, NetworkingManager::kHost);
    ASSERT_EQ(net.connections.num_client_connections, 1);
    EXPECT_TRUE(net.connections.clients[0]->plain);
    EXPECT_EQ(worldData.agentCount, 2);
    // Its command is relayed once, and the frame end counts what it relayed.
    plain.Step();
    messageHandler.queue.clear();
    plain.relayed.clear();
    plain.frameEnds.clear();
    plain.SendCommand({1, 12, 77, 0, 0});
    net.RunFrame();
    plain.Step();
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    EXPECT_EQ(messageHandler.queue[0].a, 77);
    ASSERT_EQ(plain.relayed.size(), 1u);
    EXPECT_EQ(plain.relayed[0].a, 77);
    ASSERT_EQ(plain.frameEnds.size(), 1u);
    EXPECT_EQ(plain.frameEnds[0].Byte7(), 1);
    // A plain client sends nothing while idle: 6 s of frames do not drop it.
    for (int frame = 0; frame < 200; ++frame) {
        net.RunFrame();
    }
    EXPECT_EQ(net.connections.num_client_connections, 1);
    EXPECT_EQ(net.role, NetworkingManager::kHost);
}

}  // namespace
