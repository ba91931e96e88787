// A peer that speaks only the plain packet layouts (machine id 0, no seal, none of our fields)
// joins a game this machine hosts. The peer is written from the layouts alone: header, the
// handshake kinds with their two ids, the world kinds counted against the end, Commands,
// Relay and FrameEnd.
#include <cstring>

#include "mapdata/GameObject.h"

#include "tests/network/NetFixture.h"

namespace {

using PlainWireTest = NetFixture;

// The client side of the plain protocol, one pass of its loops per Step.
class PlainClient {
  public:
    // The state moves forward only: a Welcome ends Seeking, a complete world ends Receiving, and
    // Playing then just records relays and frame ends.
    enum class State { Seeking, Receiving, Playing };

    explicit PlainClient(std::shared_ptr<platform::net::MemoryNetwork> network)
        : sockets_(std::move(network)) {
        socket_ = sockets_.OpenDatagram();
        sockets_.EnableAddressReuse(socket_);
        sockets_.EnableBroadcast(socket_);
        sockets_.Bind(socket_, 0, platform::net::kGamePort);
    }

    // Never waits: it drains what has arrived, so it can run from the test loop and also inside
    // the host's own waits through peerStep. A state change made by one packet already applies to
    // the next in the same call.
    void Step() {
        uint8_t buffer[kReceiveBufferSize];
        size_t length = 0;
        while (sockets_.Receive(socket_, buffer, sizeof buffer, length) ==
               platform::net::ReceiveStatus::Datagram) {
            Packet packet;
            std::memcpy(packet.bytes.data(), buffer, kPacketSize);
            Take(packet);
        }
        // The counter moves only while Seeking, so the first Seek goes out on the tenth call and
        // none follows a Welcome.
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
    // Starts as a count too high for the test stage to reach, so the world cannot look complete
    // before WorldEnd brings the real number.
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
            // A handshake is known by game id 0 together with 0x42 in byte 7; before joining,
            // nothing else is looked at.
            if (packet.GameId() != 0 || packet.Byte7() != 0x42) {
                return;
            }
            const uint32_t addressee = packet.Read<uint32_t>(8);
            const uint32_t sender = packet.Read<uint32_t>(12);
            // Each Announce heard while Seeking is answered with another Join and leaves the state
            // alone, so an exchange that came to nothing is tried again.
            if (kind == PacketKind::Announce) {
                SendHandshake(PacketKind::Join, sender);
            } else if (kind == PacketKind::Welcome && addressee == 0) {
                // The addressee 0 is this client's own id. From here on a packet counts only if it
                // carries the game id adopted below, which is the hosting machine's id.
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
            // Checked after each packet taken in this state, so setup, objects and WorldEnd may
            // arrive in any order. With a WorldEnd of 3, two objects heard before it and one
            // after, the third object completes the world.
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

// Client and host share one thread: the loop steps the client by hand, and peerStep steps it again
// on every wait pass, without which a host waiting for an acknowledgement would not get one.
TEST_F(PlainWireTest, APlainClientJoinsOurGamePlaysAndIsNotDroppedWhenIdle) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.hostRequested = true;
    PlainClient plain(network_);
    // Captures plain by reference; TearDown clears peerStep before it calls anything else, so no
    // later wait runs the destroyed client.
    peerStep = [&] { plain.Step(); };
    const uint32_t began = platform::TimeGetTime();
    // A frame costs 5 ms by hand plus whatever the host waits. The bound of 500 makes a failed
    // join end at the assertion below instead of looping forever.
    for (int frame = 0; frame < 500 && plain.state != PlainClient::State::Playing; ++frame) {
        plain.Step();
        clock_->AdvanceMs(5);
        net.RunFrame();
    }
    ASSERT_EQ(plain.state, PlainClient::State::Playing);
    // Its two acknowledgements of no stage ended the host's wait at once.
    EXPECT_LT(platform::TimeGetTime() - began, 1000u);
    EXPECT_EQ(plain.gameId, probe.connections.machineId);
    ASSERT_EQ(probe.role, NetworkingManager::kHost);
    ASSERT_EQ(probe.connections.numClientConnections, 1);
    EXPECT_TRUE(probe.connections.clients[0]->plain);
    EXPECT_EQ(worldData.agentCount, 2);
    // Its command is relayed once, and the frame end counts what it relayed.
    plain.Step();
    // The step above read what was still in flight; emptying the three records makes the sizes
    // below count this one command alone.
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
        // The clock is not advanced by hand here: time passes only in the waits inside RunFrame,
        // which also step the client, and in Playing a Step sends nothing.
        net.RunFrame();
    }
    EXPECT_EQ(probe.connections.numClientConnections, 1);
    EXPECT_EQ(probe.role, NetworkingManager::kHost);
}

// The host side of the plain protocol: machine id 0, game id 0, one agent of its own.
class PlainHost {
  public:
    explicit PlainHost(std::shared_ptr<platform::net::MemoryNetwork> network)
        : sockets_(std::move(network)) {
        socket_ = sockets_.OpenDatagram();
        sockets_.EnableAddressReuse(socket_);
        sockets_.EnableBroadcast(socket_);
        sockets_.Bind(socket_, 0, platform::net::kGamePort);
    }

    // Announces until a client is seated, then sends no frame until two acknowledgements are in.
    // Packets are handled first, so the second acknowledgement starts the frame count in the same
    // call.
    void Step() {
        uint8_t buffer[kReceiveBufferSize];
        size_t length = 0;
        while (sockets_.Receive(socket_, buffer, sizeof buffer, length) ==
               platform::net::ReceiveStatus::Datagram) {
            Packet packet;
            std::memcpy(packet.bytes.data(), buffer, kPacketSize);
            Take(packet);
        }
        if (!seated && ++announceCounter_ >= 10) {
            announceCounter_ = 0;
            SendHandshake(PacketKind::Announce, 0);
        }
        // Once the client has its world, a frame every 33 steps (1 ms each in a wait).
        if (acks >= 2 && ++tick_ % 33 == 0) {
            // tick_ starts with the second acknowledgement, so the first frame comes on the 33rd
            // such step. frames is raised first: that frame has sequence 6 and match time 2033,
            // one frame past the 2000 given in the setup.
            ++frames;
            Frame(static_cast<uint8_t>(5 + frames), 2000 + 33 * static_cast<uint32_t>(frames));
        }
    }

    // One network frame: the commands heard, as one relay, then the frame end (its sequence
    // left 0, its game id 0, as the layout has it).
    void Frame(uint8_t seq, uint32_t matchTime) {
        int relays = 0;
        if (!heard.empty()) {
            Packet relay = Packet::Make(0, seq, PacketKind::Relay, 0);
            int count = 0;
            for (const CommandEntry& entry : heard) {
                if (count < 125) {
                    wire::WriteEntry(relay, count++, entry);
                }
            }
            // The count is known only after the loop, so byte 7 is filled in late: three commands
            // heard give one relay with 3 here, and a frame end with 1.
            relay.SetByte7(static_cast<uint8_t>(count));
            Send(relay);
            relays = 1;
            heard.clear();
        }
        Packet end = Packet::Make(0, 0, PacketKind::FrameEnd, static_cast<uint8_t>(relays));
        end.Write<uint32_t>(269, matchTime);
        Send(end);
    }

    // Set by the first Joined; a repeated one then does not send the world again.
    bool seated = false;
    int acks = 0;
    int frames = 0;
    std::vector<CommandEntry> heard;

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
    // An agent from the layout: six part records, arm names, its body, the walker.
    static Packet Agent(uint8_t player, float x) {
        Packet packet = Packet::Make(0, 5, PacketKind::AgentState, player);
        const char* parts[6] = {"Torso", "Head", "WimpArm", "WimpArm", "Leg", "Leg"};
        for (size_t k = 0; k < 6; ++k) {
            // Records are 65 bytes long from offset 8: the torso starts at 8, the head at 73, and
            // the sixth ends at 398, where the arm names begin.
            const size_t at = 8 + 65 * k;
            packet.bytes[at] = 1;
            std::memcpy(&packet.bytes[at + 1], parts[k], std::strlen(parts[k]));
            packet.Write<float>(at + 9, x);
            packet.Write<float>(at + 13, 10.0f);
            packet.Write<float>(at + 9 + 36, 1.0f);  // angular position w
        }
        std::memcpy(&packet.bytes[398], "WimpArm", 7);
        std::memcpy(&packet.bytes[406], "WimpArm", 7);
        packet.Write<float>(414, x);
        packet.Write<float>(418, 10.0f);
        packet.Write<float>(414 + 36, 1.0f);
        packet.Write<float>(482, 1.0f);  // ownSphere radius
        for (size_t k : {0u, 4u, 8u}) {
            packet.Write<float>(547 + 4 * k, 1.0f);  // orientation: identity
        }
        packet.bytes[591] = 255;  // team -1
        return packet;
    }
    void Take(const Packet& packet) {
        const PacketKind kind = packet.Kind();
        // This host's game id is 0 as well, so only the marker in byte 7 tells a handshake from a
        // packet of the game.
        if (packet.GameId() == 0 && packet.Byte7() == 0x42) {
            const uint32_t addressee = packet.Read<uint32_t>(8);
            const uint32_t sender = packet.Read<uint32_t>(12);
            if (kind == PacketKind::Join && addressee == 0) {
                SendHandshake(PacketKind::Welcome, sender);
            } else if (kind == PacketKind::Joined && addressee == 0 && !seated) {
                SendHandshake(PacketKind::Welcome, sender);
                seated = true;
                Packet setup = Packet::Make(0, 5, PacketKind::WorldSetup, 0x42);
                setup.bytes[8] = 5;
                // 15 bytes: the 14 characters of the name and its terminating zero.
                std::memcpy(&setup.bytes[9], "test_world.xml", 15);
                // The test looks for these values again on the joining side: 321 as
                // pickupCountdown, and 2000 as the base of the match clock.
                setup.Write<int32_t>(265, 321);
                setup.Write<uint32_t>(269, 2000);
                Send(setup);
                Send(Agent(0, 0.0f));
                Send(Agent(1, 5.0f));
                Packet end = Packet::Make(0, 5, PacketKind::WorldEnd, 0x42);
                // The number of world packets sent above, the two agents; the setup is not
                // counted.
                end.Write<uint32_t>(8, 2);
                end.Write<uint32_t>(12, 1);
                Send(end);
            }
            return;
        }
        if (packet.GameId() != 0) {
            return;
        }
        if (kind == PacketKind::WorldAck) {
            ++acks;
        } else if (kind == PacketKind::Commands) {
            for (int k = 0; k < packet.Byte7() && k < 125; ++k) {
                heard.push_back(wire::ReadEntry(packet, k));
            }
        }
    }

    platform::net::MemorySockets sockets_;
    platform::net::SocketHandle socket_ = 0;
    int announceCounter_ = 0;
    int tick_ = 0;
};

TEST_F(PlainWireTest, WeJoinAPlainHostsGameAndPlayItsFrames) {
    NetworkingManager& net = networkingManager;
    probe.joinRequested = true;
    PlainHost plain(network_);
    peerStep = [&] { plain.Step(); };
    // The role is the sign of success, because the game id of a plain host is 0 and so says
    // nothing about having joined.
    for (int frame = 0; frame < 500 && probe.role != NetworkingManager::kClient; ++frame) {
        plain.Step();
        clock_->AdvanceMs(5);
        net.RunFrame();
    }
    ASSERT_EQ(probe.role, NetworkingManager::kClient);
    EXPECT_EQ(probe.gameId, 0u);
    EXPECT_TRUE(probe.connections.host->plain);
    ASSERT_EQ(worldData.agentCount, 2);
    EXPECT_EQ(worldData.localPlayer, 1);
    EXPECT_EQ(worldData.pickupCountdown, 321);
    EXPECT_EQ(worldData.agents[1]->body->state.position.x, 5.0f);
    // Fields beyond the layout were zero and are not taken: each part keeps the spring its
    // attachment gave it.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const GameObject* part = worldData.agents[1]->parts[slot];
        ASSERT_NE(part, nullptr);
        ASSERT_TRUE(part->physics->oscillator);
        EXPECT_GT(part->physics->oscillator->K, 0.0f) << slot;
    }
    // Reads any acknowledgement sent after the host's last step, so that the count below is
    // complete.
    plain.Step();
    EXPECT_EQ(plain.acks, 2);
    // Frames: our command goes out in the plain layout and comes back in a relay.
    messageHandler.queue.clear();
    messageHandler.Post(Command(1, 12, 66));
    // The command has to be packed before the loop, which empties the queue at each frame.
    net.PackLocalCommands();
    bool back = false;
    for (int frame = 0; frame < 10 && !back; ++frame) {
        // Emptied before every frame, so a 66 found afterwards has come back through the host's
        // relay.
        messageHandler.queue.clear();
        net.ClientFrame();
        back = messageHandler.queue.size() == 1 && messageHandler.queue[0].a == 66;
    }
    EXPECT_TRUE(back);
    // Holds if the client has taken the newest frame end: after two host frames the offset is
    // 2066.
    EXPECT_EQ(worldData.matchClock.offset, 2000 + 33 * plain.frames);
    // Frames with nothing to relay: the frame end of count 0 alone ends each.
    for (int frame = 0; frame < 5; ++frame) {
        messageHandler.queue.clear();
        const uint32_t began = platform::TimeGetTime();
        // The host sends a frame every 33 passes of 1 ms, so a client that also waited for a relay
        // would overrun the 34 ms allowed.
        net.ClientFrame();
        EXPECT_TRUE(messageHandler.queue.empty());
        EXPECT_LE(platform::TimeGetTime() - began, 34u);
    }
    EXPECT_EQ(probe.role, NetworkingManager::kClient);
}

}  // namespace
