/*
 * Drives the networking manager one frame at a time against two scripted peers and checks both
 * sides: the packets the peers hear, and the state left in the world, the command queue and the
 * connection lists. A test sets the probe's fields or sends peer packets, calls RunFrame or a
 * narrower method such as HostFrame or ClientFrame, then reads Heard, which yields what came since
 * the last reading. Where one call waits for an answer, peerStep runs repeatedly inside that wait
 * and plays the other machine, so it must be set before the call. Tests that bypass RunFrame
 * advance probe.sequence themselves between frames.
 */
#include <cmath>
#include <cstring>

#include "mapdata/GameObject.h"
#include "platform/window/TerminationSignals.h"
#include "tests/network/NetFixture.h"

namespace {

using ProtocolTest = NetFixture;

// The bytes of a Commands packet built by hand: header, then 8 bytes per entry.
std::array<uint8_t, kPacketSize> HandBuiltCommands(uint32_t gameId, int first, int count) {
    // Starting from zeros matters because the caller compares whole packets: the unused entry
    // slots of a part-filled packet must be zero there too.
    std::array<uint8_t, kPacketSize> bytes{};
    std::memcpy(&bytes[0], &gameId, 4);  // little-endian host
    bytes[6] = 0;
    // At most 125 fits the layout: 8 + 8 * 125 = 1008 bytes, and byte 1008 holds the packet's
    // index where other tests set one.
    bytes[7] = static_cast<uint8_t>(count);
    for (int k = 0; k < count; ++k) {
        // Numbering runs on across packets, so a command lost, repeated or moved at the packet
        // boundary shows up. With first = 125, entry 0 has n = 125: player 5, a = -125, b = 375.
        const int n = first + k;
        uint8_t* entry = &bytes[8 + 8 * k];
        entry[0] = static_cast<uint8_t>(n % 8);
        entry[1] = 12;
        const int16_t a = static_cast<int16_t>(-n), b = static_cast<int16_t>(n * 3), c = 0;
        std::memcpy(entry + 2, &a, 2);
        std::memcpy(entry + 4, &b, 2);
        std::memcpy(entry + 6, &c, 2);
    }
    return bytes;
}

// Posts a numbered run of commands, has them packed and compares each packet byte for byte with
// one laid out by hand, so the check does not lean on the Packet class's own writers.
TEST_F(ProtocolTest, LocalCommandsPackInto125EntryPackets) {
    probe.gameId = 0x01020304;
    // The edges of the split: nothing to send gives no packet at all, 125 fills one exactly, and
    // 126 spills a single entry into a second.
    for (int total : {0, 125, 126}) {
        SCOPED_TRACE(total);
        // Packing leaves its packets in outgoing, so the previous total's must go before this one
        // is counted.
        probe.outgoing.clear();
        for (int n = 0; n < total; ++n) {
            messageHandler.Post(Command(static_cast<uint8_t>(n % 8), 12, static_cast<int16_t>(-n),
                                        static_cast<int16_t>(n * 3)));
        }
        networkingManager.PackLocalCommands();
        EXPECT_TRUE(messageHandler.queue.empty());
        const size_t packets = total == 0 ? 0 : (total == 125 ? 1 : 2);
        // Stops here on a wrong count, since the loop below would otherwise compare packets
        // against the wrong runs.
        ASSERT_EQ(probe.outgoing.size(), packets);
        int first = 0;
        for (const Packet& packet : probe.outgoing) {
            // For 126 commands this gives 125 on the first pass and 126 - 125 = 1 on the second.
            const int count = std::min(125, total - first);
            EXPECT_EQ(packet.bytes, HandBuiltCommands(0x01020304, first, count));
            first += count;
        }
    }
}

// Checks the stored bytes themselves as well as the values read back, since a write and a read
// that shared the same wrong byte order would still agree with each other. The three fields occupy
// bytes 271-274, 8-11 and 3-4, so none overwrites another.
TEST_F(ProtocolTest, FieldsArePackedLittleEndianAtAnyOffset) {
    Packet packet;
    packet.Write<float>(271, 1.5f);  // an odd offset
    packet.Write<uint32_t>(8, 0xAABBCCDD);
    packet.Write<int16_t>(3, -2);
    // 1.5f is 0x3FC00000, lowest byte first.
    const uint8_t expectedFloat[4] = {0x00, 0x00, 0xC0, 0x3F};
    EXPECT_EQ(std::memcmp(&packet.bytes[271], expectedFloat, 4), 0);
    EXPECT_EQ(packet.bytes[8], 0xDD);
    EXPECT_EQ(packet.bytes[11], 0xAA);
    // -2 as a 16-bit value is 0xFFFE, so the low byte FE comes first and FF follows.
    EXPECT_EQ(packet.bytes[3], 0xFE);
    EXPECT_EQ(packet.bytes[4], 0xFF);
    EXPECT_EQ(packet.Read<float>(271), 1.5f);
    EXPECT_EQ(packet.Read<int16_t>(3), -2);
}

// One handshake packet as the wire shows it.
void ExpectHandshake(const Packet& packet, PacketKind kind, uint32_t addressee, uint32_t sender) {
    // Handshakes carry game id 0 whatever game the sender is in or offers. The machine meant is
    // named at offset 8 instead, with 0 for a Seek or an Announce, which address nobody in
    // particular, and the sender at offset 12.
    EXPECT_EQ(packet.GameId(), 0u);
    EXPECT_EQ(packet.bytes[4], 0);
    EXPECT_EQ(packet.Kind(), kind);
    EXPECT_EQ(packet.Byte7(), 0x42);
    EXPECT_EQ(packet.Read<uint32_t>(8), addressee);
    EXPECT_EQ(packet.Read<uint32_t>(12), sender);
}

// Walks a client from searching to playing: Seek, Join, then Welcome, after which a single frame
// carries the Joined answer, the world transfer and the first frame of play. The role stays kNone
// until the Welcome meant for this machine arrives.
TEST_F(ProtocolTest, ClientHandshakeFrameByFrame) {
    NetworkingManager& net = networkingManager;
    const uint32_t me = probe.connections.machineId;
    probe.joinRequested = true;
    // A Seek every 10th frame with nothing else to handle.
    for (int frame = 1; frame <= 9; ++frame) {
        net.RunFrame();
    }
    // Nine frames must pass in silence, so the packet read after the tenth is certain to be that
    // frame's own.
    EXPECT_TRUE(peerA_->Heard().empty());
    net.RunFrame();
    std::vector<Packet> heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    ExpectHandshake(heard[0], PacketKind::Seek, 0, me);

    // A SeekReply for another machine is ignored; one for this machine, and an Announce, are
    // answered with Join.
    peerA_->SendHandshake(PacketKind::SeekReply, me + 1);
    net.RunFrame();
    EXPECT_TRUE(peerA_->Heard().empty());
    peerA_->SendHandshake(PacketKind::SeekReply, me);
    net.RunFrame();
    heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    ExpectHandshake(heard[0], PacketKind::Join, kPeerA, me);
    peerA_->SendHandshake(PacketKind::Announce, 0);
    net.RunFrame();
    heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    ExpectHandshake(heard[0], PacketKind::Join, kPeerA, me);
    EXPECT_EQ(probe.role, NetworkingManager::kNone);

    // A Welcome for another machine changes nothing.
    peerA_->SendHandshake(PacketKind::Welcome, me + 1);
    net.RunFrame();
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
    // Empties peer A's mailbox, so that index 0 in the later reading is the answer to the real
    // Welcome.
    peerA_->Heard();

    // The host's world, as a host of this stage would send it: one agent, the newcomer's.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    // The test plays host for a moment to get a genuine snapshot. The match is ended and the game
    // id put back to 0 before the client runs, so the world checked at the end can only have come
    // over the wire.
    probe.gameId = kPeerA;
    std::vector<Packet> snapshot = net.BuildSnapshot();
    EndMatch();
    probe.gameId = 0;
    Packet setup = Packet::Make(kPeerA, 77, PacketKind::WorldSetup, 0x42);
    setup.Write<uint8_t>(8, 77);
    // 15 bytes are the 14 characters and the terminating zero. The name starts at byte 9 and the
    // next field at 265, which leaves 256 bytes for it.
    std::memcpy(&setup.bytes[9], "test_world.xml", 15);
    setup.Write<int32_t>(265, 1234);
    setup.Write<uint32_t>(269, 45000);
    Packet end = Packet::Make(kPeerA, 77, PacketKind::WorldEnd, 0x42);
    // The end packet states how many snapshot packets went before it, so this must be the count
    // actually sent.
    end.Write<uint32_t>(8, static_cast<uint32_t>(snapshot.size()));
    end.Write<uint32_t>(12, 0);
    end.Write<uint32_t>(16, me);
    bool sent = false;
    // Runs while RunFrame is waiting. The world goes out once, as soon as the Welcome has made the
    // client connect, in the order setup, snapshot, end. The frame end follows at once with a
    // relay count of 0, so the same RunFrame can finish its first frame of play without waiting
    // for commands.
    peerStep = [&] {
        if (!sent && probe.connections.connectedToHost) {
            sent = true;
            peerA_->Send(setup);
            for (const Packet& packet : snapshot) {
                peerA_->Send(packet);
            }
            peerA_->Send(end);
            Packet frameEnd = Packet::Make(kPeerA, 77, PacketKind::FrameEnd, 0);
            frameEnd.Write<uint8_t>(281, 1);
            frameEnd.Write<uint32_t>(269, 45033);
            peerA_->Send(frameEnd);
        }
    };
    peerA_->SendHandshake(PacketKind::Welcome, me);
    // This one call takes in the Welcome, the world and the host's frame 77. The four packets
    // checked below therefore all come from it, in the order they were sent.
    net.RunFrame();
    heard = peerA_->Heard();
    // At least four, because the checks below index up to 3; further packets do no harm.
    ASSERT_GE(heard.size(), 4u);
    ExpectHandshake(heard[0], PacketKind::Joined, kPeerA, me);
    EXPECT_EQ(heard[1].Kind(), PacketKind::WorldAck);
    EXPECT_EQ(heard[2].Kind(), PacketKind::WorldAck);
    // Then the frame's (empty) commands, sent to the host.
    EXPECT_EQ(heard[3].Kind(), PacketKind::Commands);
    EXPECT_EQ(probe.role, NetworkingManager::kClient);
    EXPECT_EQ(probe.gameId, kPeerA);
    EXPECT_FALSE(probe.joinRequested);
    EXPECT_EQ(worldData.agentCount, 1);
    EXPECT_EQ(worldData.localPlayer, 0);
    EXPECT_EQ(worldData.matchState, MatchState::Deathmatch);
    EXPECT_EQ(worldData.pickupCountdown, 1234);
    // The setup's match time, then the frame end's.
    EXPECT_EQ(worldData.matchClock.offset, 45033);
    // The frame the world arrived in ran as the host's frame 77.
    EXPECT_EQ(probe.sequence, 78);
}

// The same handshake from the host's side: Announce every tenth frame, SeekReply to a Seek,
// Welcome to a Join, and on Joined the world transfer, which ends inside one RunFrame once both
// acknowledgements are in.
TEST_F(ProtocolTest, HostHandshakeFrameByFrame) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    const uint32_t me = probe.connections.machineId;
    probe.hostRequested = true;
    for (int frame = 1; frame <= 9; ++frame) {
        net.RunFrame();
    }
    EXPECT_TRUE(peerA_->Heard().empty());
    net.RunFrame();
    std::vector<Packet> heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    ExpectHandshake(heard[0], PacketKind::Announce, 0, me);

    peerA_->SendHandshake(PacketKind::Seek, 0);
    net.RunFrame();
    heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    // The reply names the machine that asked, unlike the Announce above with its addressee of 0.
    ExpectHandshake(heard[0], PacketKind::SeekReply, kPeerA, me);

    peerA_->SendHandshake(PacketKind::Join, me);
    net.RunFrame();
    heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    ExpectHandshake(heard[0], PacketKind::Welcome, kPeerA, me);

    // Joined: a second Welcome, the newcomer's agent, then the world until two acknowledgements.
    int acks = 0;
    // Answers the first WorldEnd with both acknowledgements at once, numbered 1 and 2 by the
    // pre-increments. The acks < 2 test keeps a repeated WorldEnd from bringing a third.
    peerStep = [&] {
        for (const Packet& packet : peerA_->Heard()) {
            if (packet.Kind() == PacketKind::WorldEnd && acks < 2) {
                Packet ack = Packet::Make(me, 0, PacketKind::WorldAck, 0);
                ack.Write<uint8_t>(8, static_cast<uint8_t>(++acks));
                peerA_->Send(ack);
                ack.Write<uint8_t>(8, static_cast<uint8_t>(++acks));
                peerA_->Send(ack);
            }
        }
    };
    peerA_->SendHandshake(PacketKind::Joined, me);
    net.RunFrame();
    EXPECT_EQ(acks, 2);
    EXPECT_EQ(probe.role, NetworkingManager::kHost);
    // A host's own machine id serves as the game id, which is why a client ends up with its host's
    // address there.
    EXPECT_EQ(probe.gameId, me);
    EXPECT_EQ(probe.connections.numClientConnections, 1);
    ASSERT_EQ(worldData.agentCount, 2);
    EXPECT_EQ(probe.clientPlayers[0], 1);
    EXPECT_FALSE(worldData.agents[1]->isBot);
    EXPECT_EQ(worldData.agents[1]->team, -1);
    EXPECT_NE(worldData.agents[1]->parts[kTorso], nullptr) << "respawned with a body";
}

// Both roles read handshakes through one loop, which ends the frame's reading at the first
// handshake it handled: a second one waiting behind it is answered in the next frame, not in
// this one (a searching client asks one host at a time; a host answers one peer a frame).
TEST_F(ProtocolTest, OneHandledHandshakeEndsTheFramesReadingAndTheNextWaitsItsTurn) {
    const uint32_t me = probe.connections.machineId;
    // One row: the handshake both peers send, whom it is addressed to, the answer expected, and
    // the method that reads it. Calling that method directly instead of RunFrame keeps the
    // periodic Seek and Announce out of the way.
    struct Case {
        const char* role;
        PacketKind heard;
        PacketKind answer;
        uint32_t addressee;
        void (NetworkingManager::*read)();
    };
    const Case cases[] = {
        {"searching client", PacketKind::Announce, PacketKind::Join, 0,
         &NetworkingManager::SearchForHost},
        {"searching client", PacketKind::SeekReply, PacketKind::Join, me,
         &NetworkingManager::SearchForHost},
        {"host", PacketKind::Seek, PacketKind::SeekReply, 0, &NetworkingManager::ListenForClients},
    };
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.role) + ", kind " + std::to_string(static_cast<int>(c.heard)));
        // Peer A sends first, so its handshake is the one read first and B's is left waiting.
        peerA_->SendHandshake(c.heard, c.addressee);
        peerB_->SendHandshake(c.heard, c.addressee);
        (networkingManager.*c.read)();
        // Both answers are read at peer A, although the second is addressed to peer B: handshake
        // answers reach both peers, and the addressee field tells whose they are.
        std::vector<Packet> answers = peerA_->Heard(c.answer);
        ASSERT_EQ(answers.size(), 1u) << "only the first handshake is answered this frame";
        // A searching client asks the host itself; a host answers the peer that asked.
        ExpectHandshake(answers[0], c.answer, kPeerA, me);
        (networkingManager.*c.read)();
        answers = peerA_->Heard(c.answer);
        ASSERT_EQ(answers.size(), 1u) << "the second waited for the next frame";
        ExpectHandshake(answers[0], c.answer, kPeerB, me);
        (networkingManager.*c.read)();
        // A third reading finds nothing left, so neither handshake was put back or answered twice.
        EXPECT_TRUE(peerA_->Heard(c.answer).empty()) << "each was answered once";
        EXPECT_EQ(probe.role, NetworkingManager::kNone);
    }
}

// Fills a match with the row's players and bots, sends a Join and then a Joined, and checks which
// seat the joiner got, if any. A bot's seat is preferred to a new one, and eight seats are the
// limit.
TEST_F(ProtocolTest, AJoinerTakesABotsSeatOrANewOneAndNoOneIsWelcomedWhenAllEightArePlayers) {
    struct Case {
        int bots;
        int players;  // besides the host
        bool welcomed;
        int seat;
        int agents;
        bool plain = false;      // the joiner speaks the plain layout and runs no bots
        bool autopilot = false;  // a bot brain steers the host's own seat
    };
    // Agents before the join are 1 + players + bots, and one more only when a new seat is made.
    // For 2 bots and 2 players the host is 0, the players 1 and 2, the bots 3 and 4: the joiner
    // takes 3 and the count stays 5. For 6 players and no bots, seven seats are taken, so it gets
    // seat 7 and the count becomes 8.
    const Case cases[] = {
        {1, 0, true, 1, 2},               // the bot's seat
        {7, 0, true, 1, 8},               // eight agents, but a bot's seat to take
        {2, 2, true, 3, 5},               // the first bot comes after the players
        {0, 7, false, -1, 8},             // eight players: no seat
        {0, 0, true, 1, 2, false, true},  // the host's own seat is never taken
        // A plain joiner: the host's seat is no bot's seat, even on the autopilot, which hands
        // it back to commands; any other bot, or no empty seat, turns the joiner away.
        {0, 0, true, 1, 2, true, true},
        {0, 6, true, 7, 8, true, true},
        {0, 2, true, 3, 4, true, false},
        {1, 0, false, -1, 2, true, true},
        {7, 0, false, -1, 8, true, false},
        {0, 7, false, -1, 8, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bots << " bots, " << c.players << " players"
                                        << (c.plain ? ", plain joiner" : "")
                                        << (c.autopilot ? ", host on the autopilot" : ""));
        peerA_->plain = c.plain;
        StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
        worldData.agents[0]->SetBot(c.autopilot);
        // Players are added before bots, which fixes the seat numbers the table expects: players
        // from 1 up, then the bots.
        for (int i = 0; i < c.players; ++i) {
            worldData.AddAgent()->Respawn();
        }
        for (int i = 0; i < c.bots; ++i) {
            Agent* bot = worldData.AddAgent();
            bot->SetBot(true);
            bot->Respawn();
        }
        NetworkingManager& net = networkingManager;
        const uint32_t me = probe.connections.machineId;
        probe.hostRequested = true;
        peerA_->SendHandshake(PacketKind::Join, me);
        net.RunFrame();
        EXPECT_EQ(!peerA_->Heard(PacketKind::Welcome).empty(), c.welcomed);
        int acks = 0;
        peerStep = [&] {
            for (const Packet& packet : peerA_->Heard(PacketKind::WorldEnd)) {
                // Both stages are answered on the first WorldEnd. Since acks counts up beside
                // stage and outlives the loop, later WorldEnd packets find it at 2 and get no
                // answer.
                for (int stage = 1; stage <= 2 && acks < 2; ++stage, ++acks) {
                    Packet ack = Packet::Make(me, 0, PacketKind::WorldAck, 0);
                    // A plain joiner's acknowledgements name no stage.
                    ack.Write<uint8_t>(8, static_cast<uint8_t>(c.plain ? 0 : stage));
                    peerA_->Send(ack);
                }
                (void)packet;
            }
        };
        // Sent even where no Welcome came: a joiner that goes on regardless must still get no
        // seat, no connection and no change of the host's role.
        peerA_->SendHandshake(PacketKind::Joined, me);
        net.RunFrame();
        // The lambda holds references to this pass's acks and case, so it must not outlive the
        // pass.
        peerStep = nullptr;
        EXPECT_EQ(probe.role, c.welcomed ? NetworkingManager::kHost : NetworkingManager::kNone);
        EXPECT_EQ(worldData.agentCount, c.agents);
        EXPECT_EQ(probe.connections.numClientConnections, c.welcomed ? 1 : 0);
        // The second condition guards the reads of slot 0 below, which mean nothing without a
        // connected client.
        if (c.welcomed && probe.connections.numClientConnections == 1) {
            EXPECT_EQ(probe.clientPlayers[0], c.seat);
            EXPECT_FALSE(worldData.agents[c.seat]->isBot);
            EXPECT_EQ(probe.connections.clients[0]->plain, c.plain);
            // Every machine steers the host's seat alike: a brain only where all run one.
            EXPECT_EQ(worldData.agents[0]->isBot, c.autopilot && !c.plain);
        }
        if (probe.role != NetworkingManager::kNone) {
            net.LeaveNetworkGame("the test ended");
        }
        EndMatch();
        // Drops what is left of this case, so that a late packet is not taken for the next case's.
        peerA_->Heard();
    }
}

// Checks one order in three places: the relays on the wire, the count in the frame end, and the
// host's own queue. The host's commands were packed before the frame, B's packet is already
// waiting, and A's comes during the collecting, so the expected order of players is 0, 2, 1.
TEST_F(ProtocolTest, RelayPutsTheHostsCommandsFirstThenClientsByArrival) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    messageHandler.Post(Command(0, 1));
    net.PackLocalCommands();
    // Peer B's packet is there before the host begins collecting.
    Packet fromB = Packet::Make(probe.gameId, 0, PacketKind::Commands, 1);
    wire::WriteEntry(fromB, 0, {2, 5, 1, 0, 0});
    peerB_->Send(fromB);
    Packet fromA = Packet::Make(probe.gameId, 0, PacketKind::Commands, 2);
    wire::WriteEntry(fromA, 0, {1, 3, 0, 0, 0});
    wire::WriteEntry(fromA, 1, {1, 12, -4, 6, 0});
    // Peer A's arrives a little later, twice: a copy heard twice counts once.
    int passes = 0;
    // The fifth pass falls well inside the host's wait, after B's packet has been taken. Both
    // copies of A's packet are identical, so one relay must come of the two.
    peerStep = [&] {
        if (++passes == 5) {
            peerA_->Send(fromA);
            peerA_->Send(fromA);
        }
    };
    net.HostFrame();

    std::vector<Packet> heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 4u) << "three relays and one frame end, each sent once";
    const uint8_t players[3] = {0, 2, 1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(heard[k].Kind(), PacketKind::Relay);
        EXPECT_EQ(heard[k].GameId(), probe.gameId);
        EXPECT_EQ(wire::ReadEntry(heard[k], 0).player, players[k]);
    }
    EXPECT_EQ(heard[2].Byte7(), 2);
    const Packet& end = heard[3];
    EXPECT_EQ(end.Kind(), PacketKind::FrameEnd);
    // The frame end counts relay packets, not entries: three packets here, though they carry four
    // commands.
    EXPECT_EQ(end.Byte7(), 3);
    EXPECT_EQ(end.GameId(), probe.gameId);
    EXPECT_EQ(end.Read<uint32_t>(269), platform::TimeGetTime() - worldData.matchClock.start);

    // Posted in the relay's order; the fire command appears once.
    ASSERT_EQ(messageHandler.queue.size(), 4u);
    EXPECT_EQ(messageHandler.queue[0].player, 0);
    EXPECT_EQ(messageHandler.queue[1].player, 2);
    EXPECT_EQ(messageHandler.queue[1].code, 5);
    EXPECT_EQ(messageHandler.queue[2].code, 3);
    EXPECT_EQ(messageHandler.queue[3].a, -4);
    EXPECT_EQ(messageHandler.queue[3].b, 6);
    EXPECT_TRUE(probe.outgoing.empty());
}

// Duplicates must be recognised across frames as well as within one. The first frame relays the
// jump; the second hears the same bytes again beside a new packet, and only the new one may pass.
TEST_F(ProtocolTest, ACopyHeardAfterTheTickIsNotRelayedAgain) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    Packet jump = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 1);
    wire::WriteEntry(jump, 0, {1, 3, 0, 0, 0});
    peerA_->Send(jump);
    net.HostFrame();
    ASSERT_EQ(peerA_->Heard(PacketKind::Relay).size(), 1u);
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    // Emptied by hand, as nothing here applies the commands; the next count is then the second
    // frame's alone.
    messageHandler.queue.clear();

    // The next frame: the network hands the same datagram over once more, and the client's
    // packet of this frame arrives too.
    probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    // Sent unchanged, still with the previous frame's sequence number, which is what sets it apart
    // from a new command of the same content.
    peerA_->Send(jump);
    Packet walk = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 1);
    wire::WriteEntry(walk, 0, {1, 12, 4, 0, 0});
    peerA_->Send(walk);
    net.HostFrame();
    const std::vector<Packet> relays = peerA_->Heard(PacketKind::Relay);
    ASSERT_EQ(relays.size(), 1u) << "the late copy is relayed again";
    EXPECT_EQ(wire::ReadEntry(relays[0], 0).code, 12);
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    EXPECT_EQ(messageHandler.queue[0].code, 12);
}

TEST_F(ProtocolTest, AFloodOfCommandPacketsRelaysNoMoreThanTheFrameEndCanCount) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    // 300 distinct packets from one client in one frame: every index of this frame and the
    // next.
    for (int n = 0; n < 300; ++n) {
        // Sequence and index together make each packet distinct, so none is dropped as a
        // duplicate. Packet 255 has this frame's sequence and index 255; packet 256 has the next
        // sequence and index 0.
        Packet packet = Packet::Make(probe.gameId, static_cast<uint8_t>(probe.sequence + n / 256),
                                     PacketKind::Commands, 1);
        wire::WriteEntry(packet, 0, {1, 12, static_cast<int16_t>(n), 0, 0});
        packet.Write<uint8_t>(1008, static_cast<uint8_t>(n % 256));
        peerA_->Send(packet);
    }
    net.HostFrame();
    const std::vector<Packet> heard = peerB_->Heard();
    ASSERT_FALSE(heard.empty());
    const Packet& end = heard.back();
    ASSERT_EQ(end.Kind(), PacketKind::FrameEnd);
    const size_t relays = heard.size() - 1;
    // The frame end's count is a single byte, so 255 relays are the most it can state. Of the 300
    // packets, 45 are not relayed in this frame.
    EXPECT_EQ(relays, 255u);
    EXPECT_EQ(end.Byte7(), relays) << "a client counting against the frame end would stop early";
    EXPECT_EQ(messageHandler.queue.size(), relays) << "the host posts only what it relayed";
}

// Projectiles in the world.
size_t Bullets() {
    size_t count = 0;
    for (const GameObject* object : worldData.objects) {
        // The comparison yields 0 or 1, which is added to the count.
        count += object->name == "Bullet";
    }
    return count;
}

// Guards against a shot being applied both on arrival and again when relayed. The host's queue is
// processed once and must make one projectile, and the peers must hear a single relay with a
// single entry, however many clients are connected.
TEST_F(ProtocolTest, OneFireGivesOneProjectileWithOneAndWithTwoClients) {
    for (int clients : {1, 2}) {
        SCOPED_TRACE(clients);
        HostWithClients(clients);
        NetworkingManager& net = networkingManager;
        Packet fire = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 1);
        wire::WriteEntry(fire, 0, {1, 5, 1, 0, 0});
        peerA_->Send(fire);
        net.HostFrame();
        messageHandler.ProcessMessages(worldData.agentCount);
        EXPECT_EQ(Bullets(), 1u) << "on the host";
        // Every client hears the fire once: one relay of one entry.
        for (Peer* peer : {peerA_.get(), peerB_.get()}) {
            const std::vector<Packet> relays = peer->Heard(PacketKind::Relay);
            ASSERT_EQ(relays.size(), 1u);
            EXPECT_EQ(relays[0].Byte7(), 1);
        }
        EndMatch();
        // Removes from the last index down, so no remaining client changes its slot while the loop
        // runs.
        while (probe.connections.numClientConnections > 0) {
            probe.connections.RemoveClient(probe.connections.numClientConnections - 1);
        }
        // The next round's packet is a new one: a frame passes, as RunFrame counts them.
        probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    }
}

// Two limits hold together: ten frames and 100 ms since the last Seek. The clock is moved by hand
// so that each can be reached without the other.
TEST_F(ProtocolTest, SeeksGoOutEveryTenthFrameAndAtMostEvery100Ms) {
    NetworkingManager& net = networkingManager;
    probe.joinRequested = true;
    auto seeks = [&] { return peerA_->Heard(PacketKind::Seek).size(); };
    for (int frame = 1; frame <= 10; ++frame) {
        net.RunFrame();
    }
    EXPECT_EQ(seeks(), 1u);
    // Ten more frames within the same 100 ms: none.
    for (int frame = 1; frame <= 10; ++frame) {
        // Ten frames of 5 ms make 50 ms, so the frame count is reached but the time is not.
        clock_->AdvanceMs(5);
        net.RunFrame();
    }
    EXPECT_EQ(seeks(), 0u);
    // 50 + 50 = 100 ms. The Seek goes out on frame 21, which is no tenth frame: one held back by
    // the clock stays due and does not wait for frame 30.
    clock_->AdvanceMs(50);
    net.RunFrame();
    EXPECT_EQ(seeks(), 1u);
}

// Clients wait for a frame end, so the host must send one even when nobody gave a command. Its
// count of 0 tells them that no relay is to be waited for.
TEST_F(ProtocolTest, AFrameWithoutCommandsSendsOnlyAFrameEndOfCountZero) {
    HostWithClients(1);
    const uint32_t began = platform::TimeGetTime();
    networkingManager.HostFrame();
    // The host's frame lasted until the tick.
    EXPECT_GE(platform::TimeGetTime() - began, 33u);
    std::vector<Packet> heard = peerA_->Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].Kind(), PacketKind::FrameEnd);
    EXPECT_EQ(heard[0].Byte7(), 0);
}

TEST_F(ProtocolTest, HostileCommandsAreDroppedAndTheGameGoesOn) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    struct Case {
        const char* what;
        uint8_t count;
        CommandEntry entry;
    };
    // Peer A owns player 1, agent indices run from 0 to 7, and a fire command (code 5) takes arm 1
    // or 2. In the two count cases the entry itself is good, so only the count can be the reason
    // for dropping the packet.
    const Case cases[] = {
        {"fire with arm 3", 1, {1, 5, 3, 0, 0}},
        {"fire with arm 0", 1, {1, 5, 0, 0, 0}},
        {"count 0", 0, {1, 1, 0, 0, 0}},
        {"count 126", 126, {1, 1, 0, 0, 0}},
        {"agent index 8", 1, {8, 1, 0, 0, 0}},
        {"agent index 200", 1, {200, 1, 0, 0, 0}},
        {"another client's player", 1, {2, 1, 0, 0, 0}},
        {"code 0", 1, {1, 0, 0, 0, 0}},
        {"code 13", 1, {1, 13, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet packet = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, c.count);
        // Fills all 125 slots, so a bad entry is met wherever the host looks, and a packet
        // claiming 126 entries has good ones in every slot that exists.
        for (int k = 0; k < 125; ++k) {
            wire::WriteEntry(packet, k, c.entry);
        }
        peerA_->Send(packet);
        net.HostFrame();
        // Each case is the client's packet of a frame of its own, as RunFrame counts them.
        probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
        EXPECT_TRUE(messageHandler.queue.empty());
        std::vector<Packet> heard = peerB_->Heard();
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].Kind(), PacketKind::FrameEnd);
        EXPECT_EQ(heard[0].Byte7(), 0);
        EXPECT_EQ(probe.role, NetworkingManager::kHost);
    }
    // A good entry beside bad ones still goes through.
    Packet mixed = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 2);
    // Arm 7 is refused and arm 2 accepted. Entries are judged one by one, so a bad one does not
    // take its whole packet with it.
    wire::WriteEntry(mixed, 0, {1, 5, 7, 0, 0});
    wire::WriteEntry(mixed, 1, {1, 5, 2, 0, 0});
    peerA_->Send(mixed);
    net.HostFrame();
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    EXPECT_EQ(messageHandler.queue[0].a, 2);
    // Applying what was relayed raises nothing.
    EXPECT_NO_THROW(messageHandler.ProcessMessages(worldData.agentCount));
}

// Feeds a client everything that can go wrong on the way in one frame, then checks that it posts
// exactly the host's two relays by index, not by arrival. Role, game id and connection are set by
// hand, which skips the handshake.
TEST_F(ProtocolTest, ClientPostsRelaysOnceInTheHostsOrderAndCountsAgainstTheFrameEnd) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    worldData.AddAgent()->Respawn();
    NetworkingManager& net = networkingManager;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.gameId = kPeerA;
    probe.sequence = 10;
    worldData.localPlayer = 1;
    // Builds a relay of one entry. The index at byte 1008 gives its place in the frame and is what
    // the client sorts by.
    auto relay = [&](uint8_t sequence, uint8_t index, uint8_t player, uint8_t code) {
        Packet packet = Packet::Make(kPeerA, sequence, PacketKind::Relay, 1);
        wire::WriteEntry(packet, 0, {player, code, 0, 0, 0});
        packet.Write<uint8_t>(1008, index);
        return packet;
    };
    Packet end = Packet::Make(kPeerA, 10, PacketKind::FrameEnd, 2);
    end.Write<uint32_t>(269, 5000);
    end.Write<uint8_t>(281, 2);
    Packet nextEnd = Packet::Make(kPeerA, 11, PacketKind::FrameEnd, 0);
    nextEnd.Write<uint8_t>(281, 2);
    // Arrival out of order, a duplicate, another game's packet, and the next frame's end.
    peerA_->Send(relay(10, 1, 1, 3));
    peerA_->Send(nextEnd);
    // This and peer B's relay below both claim the free index 0 with code 4. If either were
    // accepted, the first queued command would have code 4 instead of the host's 1.
    Packet foreign = relay(10, 0, 0, 4);
    foreign.SetGameId(kPeerB);
    peerA_->Send(foreign);
    peerA_->Send(relay(10, 1, 1, 3));
    peerA_->Send(end);
    peerB_->Send(relay(10, 0, 0, 4));  // not the host
    messageHandler.Post(Command(1, 2));
    net.PackLocalCommands();
    bool late = false;
    peerStep = [&] {
        // The real index 0 is sent only once the client is already waiting, so it cannot finish on
        // what had arrived before.
        if (!late) {
            late = true;
            peerA_->Send(relay(10, 0, 0, 1));
        }
    };
    net.ClientFrame();
    // This client's own command went to the host and comes back only through the relay.
    std::vector<Packet> sent = peerA_->Heard(PacketKind::Commands);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Sequence(), 10);
    EXPECT_EQ(wire::ReadEntry(sent[0], 0).code, 2);
    // Codes 1 and 3 only: the client's own code 2 is missing, because the scripted host never
    // relayed it.
    ASSERT_EQ(messageHandler.queue.size(), 2u);
    EXPECT_EQ(messageHandler.queue[0].code, 1);
    EXPECT_EQ(messageHandler.queue[1].code, 3);
    EXPECT_EQ(worldData.matchClock.offset, 5000);
    // The next frame's end was kept: the next frame needs nothing more.
    messageHandler.queue.clear();
    probe.sequence = 11;
    const uint32_t began = platform::TimeGetTime();
    // No new packet is sent for this frame. It ends at once on the frame end for sequence 11 that
    // arrived during frame 10, with a count of 0.
    net.ClientFrame();
    EXPECT_LT(platform::TimeGetTime() - began, 5u);
    EXPECT_TRUE(messageHandler.queue.empty());
    EXPECT_EQ(probe.role, NetworkingManager::kClient);
}

// Nobody plays the host here, so the one ClientFrame call waits out its limit. It returns with the
// connection gone and asks the game flow to end the match and show the title.
TEST_F(ProtocolTest, AClientThatHearsNoFrameEndFor5SecondsLeavesTheGame) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.gameId = kPeerA;
    const uint32_t began = platform::TimeGetTime();
    net.ClientFrame();
    const uint32_t waited = platform::TimeGetTime() - began;
    EXPECT_GE(waited, 5000u);
    EXPECT_LT(waited, 5100u);
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
    EXPECT_FALSE(probe.connections.connectedToHost);
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::EndMatch));
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
}

// The host is silent again, so without the quit request this wait would last 5 seconds. Asking on
// the 20th pass proves that the request is noticed inside the wait, not just between frames.
TEST_F(ProtocolTest, AWaitEndsWhenTheProgramIsAskedToQuit) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.gameId = kPeerA;
    int passes = 0;
    peerStep = [&] {
        if (++passes == 20) {
            platform::RequestTermination();
        }
    };
    const uint32_t began = platform::TimeGetTime();
    net.ClientFrame();
    EXPECT_LT(platform::TimeGetTime() - began, 100u);
    EXPECT_TRUE(gameFlow.QuitRequested());
}

TEST_F(ProtocolTest, AHostDropsAClientSilentFor5SecondsAndKeepsItsAgent) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    // A host frame lasts at least 33 ms, so 160 of them take at least 5280 ms, enough to pass the
    // 5-second limit.
    for (int frame = 0; frame < 160; ++frame) {
        // Peer B keeps talking; peer A has gone.
        peerB_->Send(Packet::Make(probe.gameId, 0, PacketKind::Commands, 0));
        net.HostFrame();
    }
    ASSERT_EQ(probe.connections.numClientConnections, 1);
    // Removing A moves B down to slot 0, and its player number must move with it: slot 0 now
    // steers agent 2. A's agent stays in the world, so no agent index shifts.
    EXPECT_EQ(probe.connections.clients[0]->address, kPeerB);
    EXPECT_EQ(probe.clientPlayers[0], 2);
    EXPECT_EQ(worldData.agentCount, 3);
    EXPECT_EQ(probe.role, NetworkingManager::kHost);
}

TEST_F(ProtocolTest, EndingTheMatchLeavesTheNetworkGame) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    probe.hostRequested = true;
    // Only the match is ended here; the next RunFrame has to notice that and leave the network
    // game by itself, dropping both clients and the wish to host.
    EndMatch();
    net.RunFrame();
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
    EXPECT_EQ(probe.gameId, 0u);
    EXPECT_EQ(probe.connections.numClientConnections, 0);
    EXPECT_FALSE(probe.hostRequested);
    // Nothing more is relayed.
    EXPECT_TRUE(peerA_->Heard(PacketKind::FrameEnd).empty());
}

// A search that finds no host turns into a match of one's own, open to others. The limit is
// strict: 1999 and 2000 ms still search, 2001 ms starts the match.
TEST_F(ProtocolTest, ATimedSearchStartsItsMatchOnTheFirstFramePast2000Ms) {
    NetworkingManager& net = networkingManager;
    net.StartNetworkGame("test_world.xml", 0);
    net.RunFrame();
    clock_->AdvanceMs(1999);
    net.RunFrame();
    EXPECT_EQ(worldData.matchState, MatchState::None);
    EXPECT_TRUE(probe.joinRequested);
    clock_->AdvanceMs(1);  // exactly 2000 ms: not yet
    net.RunFrame();
    EXPECT_EQ(worldData.matchState, MatchState::None);
    clock_->AdvanceMs(1);
    net.RunFrame();
    EXPECT_EQ(worldData.matchState, MatchState::Deathmatch);
    EXPECT_EQ(worldData.agentCount, 1);
    EXPECT_TRUE(probe.hostRequested);
    EXPECT_FALSE(probe.joinRequested);
    EXPECT_FALSE(probe.timedSearch);
    EXPECT_TRUE(gameFlow.Requested(FlowRequest::CloseMenu));
    // Still kNone although hosting was requested: the role becomes kHost only when a client has
    // joined.
    EXPECT_EQ(probe.role, NetworkingManager::kNone);
}

}  // namespace
