/*
 * Checks how a running match reaches a machine that joins it: the world is cut into packets, sent
 * as a pass, checked, rebuilt and acknowledged. One process plays host or client, filling the
 * shared world, setting role, game id and sequence through `probe`, and letting fake peers send
 * the other side's packets. Where the code under test waits, `peerStep` acts for the peers during
 * that wait. Some tests compare bytes at fixed offsets, others feed a pass back in and compare the
 * resulting world or the time taken. A pass runs in the order setup, snapshot packets, end, and
 * the end packet carries the number of snapshot packets.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "mapdata/GameObject.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "tests/network/NetFixture.h"

namespace {

class TransferTest : public NetFixture {
  protected:
    using WorldPass = NetworkingManager::WorldPass;
    // The test stage's definitions, one agent with a full body, arm 2 knocked off (a loose
    // part), 14 "Bullet"s, one "Platform" (8 characters) and three "Ball"s: 16 objects to send.
    void BuildWorld() {
        // The definitions must be loaded before anything is spawned, because Spawn finds objects
        // by name.
        GameParser parser;
        ObjectManager::initializeRoutine(parser, "test_world.xml", objectManager, worldData, false);
        worldData.matchState = MatchState::Deathmatch;
        worldData.matchClock.initialize();
        Agent* agent = worldData.AddAgent();
        agent->Respawn();
        // Detaching comes before the spawns so that the arm is the first loose object in the
        // snapshot. It also starts the arm's fade timer, which the fade test counts down from
        // 1800.
        agent->DetachPart(kArm2);
        // One arm, 14 bullets and one platform make 16, one more than a packet of 15 entries
        // holds, so the snapshot has to spill into a second object packet.
        for (int i = 0; i < 14; ++i) {
            Spawn("Bullet", static_cast<float>(i));
        }
        Spawn("Platform", 100.0f);
        // These are present in the sender's world but left out of the snapshot, so a world rebuilt
        // from a pass has fewer objects than the one it was made from.
        for (int i = 0; i < 3; ++i) {
            Spawn("Ball", 0.0f);
        }
        worldData.localPlayer = 0;
    }
    // Only x varies between callers; y and z are fixed, so an object can be told by its x in the
    // bytes sent.
    static void Spawn(const std::string& name, float x) {
        ObjectReference made = objectManager.SpawnObject(worldData, name);
        (*made.element)->physics->state.position = Vector3D(x, 2.0f, 3.0f);
    }
    // Counts just the visible sprites, so a hidden leftover from an earlier display does not add
    // to the result.
    static int HudSprites() {
        int count = 0;
        for (const auto& [name, sprite] : graphicsManager.Sprites()) {
            count += name == L"HUD" && sprite.visible ? 1 : 0;
        }
        return count;
    }
    // Copies the matching packets in their original order, which the tests rely on when they index
    // the result.
    static std::vector<Packet> OfKind(const std::vector<Packet>& list, PacketKind kind) {
        std::vector<Packet> some;
        for (const Packet& packet : list) {
            if (packet.Kind() == kind) {
                some.push_back(packet);
            }
        }
        return some;
    }
};

TEST_F(TransferTest, SnapshotSendsAgentsThenLooseObjectsFifteenAPacket) {
    BuildWorld();
    // Values unlike any default, so that the header checks below can only pass if BuildSnapshot
    // stamps them on the packets.
    probe.gameId = 0x11223344;
    probe.sequence = 9;
    const std::vector<Packet> list = networkingManager.BuildSnapshot();
    // One agent packet, then 16 loose objects at 15 a packet: 15 in the first and 1 in the second.
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].Kind(), PacketKind::AgentState);
    EXPECT_EQ(list[0].Byte7(), 0);
    const std::vector<Packet> live = OfKind(list, PacketKind::LiveObjects);
    ASSERT_EQ(live.size(), 2u);
    // The count sits right behind the entries: 8 header bytes plus 15 entries of 64 bytes is 968.
    EXPECT_EQ(live[0].bytes[968], 15);
    EXPECT_EQ(live[1].bytes[968], 1);
    std::vector<std::string> names;
    for (const Packet& packet : live) {
        EXPECT_EQ(packet.GameId(), 0x11223344u);
        EXPECT_EQ(packet.Sequence(), 9);
        EXPECT_EQ(packet.Byte7(), 0x42);
        for (int k = 0; k < packet.bytes[968]; ++k) {
            const uint8_t* entry = &packet.bytes[8 + 64 * k];
            // The length is capped at 8 because a full-length name has no NUL; an unbounded read
            // of "Platform" would run on into the position that follows it.
            names.push_back(std::string(reinterpret_cast<const char*>(entry),
                                        strnlen(reinterpret_cast<const char*>(entry), 8)));
        }
    }
    // The loose arm first (it was detached before the others were made), no "Ball", and no
    // attached part.
    ASSERT_EQ(names.size(), 16u);
    EXPECT_EQ(names[0], "WimpArm");
    EXPECT_EQ(names[15], "Platform");
    for (const std::string& name : names) {
        EXPECT_NE(name, "Ball");
        EXPECT_NE(name, "Torso");
    }
    // An 8-character name fills its field without a NUL; a shorter one is NUL-padded.
    const uint8_t* platform = &live[1].bytes[8];
    EXPECT_EQ(std::memcmp(platform, "Platform", 8), 0);
    // The position follows the 8-byte name, so the x of entry 0 lies at 8 + 8 = 16 and must be the
    // 100 given to Spawn.
    EXPECT_EQ(live[1].Read<float>(8 + 8), 100.0f);
    // Entry 1 of the first packet, at byte 72: the loose arm takes entry 0, so this is the first
    // bullet.
    const uint8_t* bullet = &live[0].bytes[8 + 64];
    EXPECT_EQ(std::memcmp(bullet, "Bullet\0\0", 8), 0);

    // The agent: team -1 as 255, arm 2's record absent, the torso's record first.
    const Packet& agent = list[0];
    EXPECT_EQ(agent.bytes[591], 255);
    // Part records are 65 bytes apart, each a presence byte followed by the name: 8, 73, 138 and
    // 203 here. Six of them end at 8 + 6 * 65 = 398, where the arm names begin.
    EXPECT_EQ(agent.bytes[8], 1);
    EXPECT_EQ(std::memcmp(&agent.bytes[9], "Torso\0\0\0", 8), 0);
    EXPECT_EQ(agent.bytes[73], 1);
    EXPECT_EQ(std::memcmp(&agent.bytes[74], "Head\0\0\0\0", 8), 0);
    EXPECT_EQ(agent.bytes[138], 0) << "arm 2 is empty";
    EXPECT_EQ(agent.bytes[203], 1);
    EXPECT_EQ(std::memcmp(&agent.bytes[398], "WimpArm", 7), 0);
    EXPECT_EQ(agent.bytes[538], 0) << "onGround always travels as 0";
    const Agent& seated = *worldData.agents[0];
    // Two 8-byte arm names from 398 put the body's state at 414, with position x first.
    EXPECT_EQ(agent.Read<float>(414), seated.body->state.position.x);
    EXPECT_EQ(agent.Read<float>(587), seated.pitch);
    // The same value is sent at two offsets, and the copies must agree.
    EXPECT_EQ(agent.Read<float>(510), agent.Read<float>(583));
}

TEST_F(TransferTest, AClientRebuildsTheWorldFromItsOwnPassAfterALostPacketAndAnswersTwice) {
    BuildWorld();
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    probe.sequence = 40;
    const std::vector<Packet> list = net.BuildSnapshot();
    const uint64_t hostChecksum = net.WorldChecksum();
    // The setup and end packets are put together by hand from the host's state, before EndMatch
    // clears the world that the snapshot was read from.
    Packet setup = Packet::Make(kPeerA, 40, PacketKind::WorldSetup, 0x42);
    setup.Write<uint8_t>(8, 40);
    // The name has 14 characters; copying 15 bytes includes its NUL.
    std::memcpy(&setup.bytes[9], "test_world.xml", 15);
    setup.Write<uint8_t>(277, 0);
    setup.Write<int32_t>(265, 1234);
    Packet end = Packet::Make(kPeerA, 40, PacketKind::WorldEnd, 0x42);
    end.Write<uint32_t>(8, static_cast<uint32_t>(list.size()));
    end.Write<uint32_t>(12, 0);
    // The end packet names the machine the pass is meant for, which is how a receiver tells its
    // own pass from another newcomer's.
    end.Write<uint32_t>(16, probe.connections.machineId);
    // From here the same process plays the client, starting without a match. The sequence is set
    // to 3 so that the 40 expected later can only come from the pass.
    EndMatch();
    probe.sequence = 3;

    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    // The first pass loses its agent packet; the second pass is whole.
    int agentPackets = 0;
    // The counter goes up only for agent packets, since && stops at any other kind. Copies 1 to 4
    // belong to the other newcomer's pass, 5 to 8 to this machine's first pass and 9 to 12 to its
    // second, so copy 8 is the host connection's copy in the first pass meant for it.
    network_->dropFilter = [&](const std::vector<uint8_t>& bytes) {
        // Four sockets hear every send (this machine's broadcaster, the two peers, then its
        // host connection, the newest): drop the host connection's copy in the second pass.
        return bytes[6] == static_cast<uint8_t>(PacketKind::AgentState) && ++agentPackets == 8;
    };
    // First a whole pass for another newcomer, which this machine must not take.
    Packet otherEnd = end;
    otherEnd.Write<uint32_t>(16, probe.connections.machineId + 1);
    Packet otherSetup = setup;
    // A countdown of 777 against 1234 shows afterwards which of the passes was taken.
    otherSetup.Write<int32_t>(265, 777);
    peerA_->Send(otherSetup);
    for (const Packet& packet : list) {
        peerA_->Send(packet);
    }
    peerA_->Send(otherEnd);
    // Everything is sent before ReceiveWorld is called, so that one call must skip the foreign
    // pass, give up the incomplete one and finish on the last.
    for (int pass = 0; pass < 2; ++pass) {
        peerA_->Send(setup);
        for (const Packet& packet : list) {
            peerA_->Send(packet);
        }
        peerA_->Send(end);
    }
    ASSERT_TRUE(net.ReceiveWorld());
    std::vector<Packet> acks = peerA_->Heard(PacketKind::WorldAck);
    // Two answers mean that one lost acknowledgement does not leave the host waiting.
    ASSERT_EQ(acks.size(), 2u);
    EXPECT_EQ(probe.sequence, 40);
    EXPECT_EQ(worldData.pickupCountdown, 1234) << "its own pass, not the other newcomer's";
    EXPECT_EQ(agentPackets, 12) << "three passes heard by four sockets";
    ASSERT_EQ(worldData.agentCount, 1);
    const Agent& agent = *worldData.agents[0];
    EXPECT_EQ(agent.team, -1) << "255 on the wire, -1 again here";
    // Without a team the parts take the player's own deathmatch tint.
    for (int slot : {kHead, kTorso, kLeg1}) {
        EXPECT_EQ(agent.parts[slot]->graphics->second.colour, DeathmatchTint(0)) << slot;
    }
    EXPECT_EQ(agent.parts[kArm2], nullptr);
    EXPECT_NE(agent.parts[kArm1], nullptr);
    size_t balls = 0, platforms = 0;
    for (const GameObject* object : worldData.objects) {
        balls += object->name == "Ball";
        platforms += object->name == "Platform";
    }
    EXPECT_EQ(balls, 0u);
    EXPECT_EQ(platforms, 1u);
    // 16 loose objects and the agent's five attached parts.
    EXPECT_EQ(worldData.objects.size(), 21u);
    EXPECT_EQ(worldData.localPlayer, 0);
    (void)hostChecksum;
}

TEST_F(TransferTest, LooseObjectsKeepTheirGravityFrictionShooterAndFadeTimer) {
    BuildWorld();
    NetworkingManager& net = networkingManager;
    // A shot of agent 0 in flight, 50 ticks into its 140.
    GameObject* shot = nullptr;
    // The first bullet in the list is taken, because the rebuilt one is later found by the same
    // rule.
    for (GameObject* object : worldData.objects) {
        if (object->name == "Bullet") {
            shot = object;
            break;
        }
    }
    ASSERT_NE(shot, nullptr);
    shot->shooter = worldData.agents[0];
    shot->physics->userData = shot;
    AddFadeTimer(140, shot);
    // The updates reach both running timers: the arm's goes from 1800 to 1750 and the shot's from
    // 140 to 90.
    for (int tick = 0; tick < 50; ++tick) {
        UpdateTimers();
    }
    probe.gameId = kPeerA;
    // The pass is filled in directly and handed to RebuildWorld, so no network traffic takes part
    // in this test.
    WorldPass pass;
    pass.setup = Packet::Make(kPeerA, 0, PacketKind::WorldSetup, 0x42);
    std::memcpy(&pass.setup.bytes[9], "test_world.xml", 15);
    pass.list = net.BuildSnapshot();
    pass.extras = net.BuildExtras();
    pass.end = Packet::Make(kPeerA, 0, PacketKind::WorldEnd, 0x42);
    pass.end.Write<uint32_t>(8, static_cast<uint32_t>(pass.list.size()));
    // The extras have their own count at byte 20, apart from the snapshot's count at byte 8.
    pass.end.Write<uint32_t>(20, static_cast<uint32_t>(pass.extras.size()));
    ASSERT_EQ(pass.extras.size(), 1u);
    // The 16 matches the number of loose objects in the snapshot.
    EXPECT_EQ(pass.extras[0].Byte7(), 16);
    // Soundness is asserted first because ReceiveWorld is bypassed here, and the rebuild should
    // start from a pass that has been accepted.
    ASSERT_TRUE(net.SnapshotIsSound(pass.setup, pass.list, pass.end, pass.extras));
    net.RebuildWorld(pass, 0);

    // The objects are looked up afresh, since pointers taken before the rebuild, such as `shot`,
    // need not refer to the new world.
    const GameObject* arm = nullptr;
    const GameObject* bullet = nullptr;
    for (const GameObject* object : worldData.objects) {
        // The agent's attached arm 1 is a "WimpArm" too, so the name alone would not single out
        // the loose one; a null owner does.
        if (object->name == "WimpArm" && object->ownerAgent == nullptr) {
            arm = object;
        }
        if (object->name == "Bullet" && bullet == nullptr) {
            bullet = object;
        }
    }
    ASSERT_NE(arm, nullptr);
    ASSERT_NE(bullet, nullptr);
    EXPECT_TRUE(arm->physics->gravity != nullptr) << "a loose part falls";
    ASSERT_TRUE(arm->physics->friction != nullptr);
    EXPECT_EQ(arm->physics->friction->mew, 0.5f);
    // Compared with the agent now in slot 0, so the shooter has to be linked to the rebuilt agent
    // and not to the one that fired.
    EXPECT_EQ(bullet->shooter, worldData.agents[0]);
    EXPECT_EQ(bullet->physics->userData, bullet);
    // Starting at -1 makes a missing timer fail the checks below, as neither expected value is
    // negative.
    int32_t armTicks = -1;
    int32_t bulletTicks = -1;
    for (const auto& timer : timerList.timers) {
        if (*TimedObject(*timer).element == arm) {
            armTicks = timer->Remaining();
        }
        if (*TimedObject(*timer).element == bullet) {
            bulletTicks = timer->Remaining();
        }
    }
    EXPECT_EQ(armTicks, 1800 - 50) << "the detached arm's fade went on for 50 ticks";
    EXPECT_EQ(bulletTicks, 90);
}

TEST_F(TransferTest, AnUnsoundTransferIsAbandonedBeforeTheWorldIsTouched) {
    BuildWorld();
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    const std::vector<Packet> good = net.BuildSnapshot();
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    // This count includes the three "Ball"s, which a pass leaves out, so even a rebuild from the
    // good data would change it and be noticed.
    const size_t objectsBefore = worldData.objects.size();
    struct Case {
        const char* what;
        std::function<void(Packet& setup, std::vector<Packet>& list, Packet& end)> spoil;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each case damages one thing in an otherwise good pass. In `list`, packet 0 is the agent's
    // and packet 1 the first object packet. The stage name field runs from byte 9 up to the
    // countdown at 265, so 256 letters fill it without leaving room for a NUL.
    const Case cases[] = {
        {"a stage name with a path",
         [](Packet& setup, auto&, auto&) { std::memcpy(&setup.bytes[9], "../x.xml", 9); }},
        {"a stage name of 80 bytes",
         [](Packet& setup, auto&, auto&) { std::memset(&setup.bytes[9], 'a', 80); }},
        {"a stage name without a terminator",
         [](Packet& setup, auto&, auto&) { std::memset(&setup.bytes[9], 'a', 256); }},
        {"a stage this machine lacks",
         [](Packet& setup, auto&, auto&) { std::memcpy(&setup.bytes[9], "nowhere.xml", 12); }},
        {"an object count of 0",
         [](auto&, std::vector<Packet>& list, auto&) { list[1].bytes[968] = 0; }},
        {"an object count of 16",
         [](auto&, std::vector<Packet>& list, auto&) { list[1].bytes[968] = 16; }},
        {"an agent index of 8",
         [](auto&, std::vector<Packet>& list, auto&) { list[0].SetByte7(8); }},
        {"a non-finite float",
         [nan](auto&, std::vector<Packet>& list, auto&) { list[0].Write<float>(414, nan); }},
        {"a newcomer that does not exist",
         [](auto&, auto&, Packet& end) { end.Write<uint32_t>(12, 3); }},
        {"two packets for one agent",
         [](auto&, std::vector<Packet>& list, Packet& end) {
             list.push_back(list[0]);
             // The count is raised along with the list; otherwise the pass would be refused for a
             // wrong count and the duplicate agent would go untested.
             end.Write<uint32_t>(8, static_cast<uint32_t>(list.size()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Packet setup = Packet::Make(kPeerA, 0, PacketKind::WorldSetup, 0x42);
        std::memcpy(&setup.bytes[9], "test_world.xml", 15);
        // A fresh copy for each case, so that damage from one does not carry over to the next.
        std::vector<Packet> list = good;
        Packet end = Packet::Make(kPeerA, 0, PacketKind::WorldEnd, 0x42);
        end.Write<uint32_t>(8, static_cast<uint32_t>(list.size()));
        // The spoiler runs after the count is written, which lets a case replace it.
        c.spoil(setup, list, end);
        peerA_->Send(setup);
        for (const Packet& packet : list) {
            peerA_->Send(packet);
        }
        peerA_->Send(end);
        EXPECT_FALSE(net.ReceiveWorld());
        EXPECT_EQ(worldData.objects.size(), objectsBefore);
        EXPECT_EQ(worldData.agentCount, 1);
        // An acknowledgement here would tell the host that the newcomer had taken the world.
        EXPECT_TRUE(peerA_->Heard(PacketKind::WorldAck).empty());
    }
}

TEST_F(TransferTest, AClientStaysWhileTheHostResendsANewcomersWorldForLongerThan5Seconds) {
    BuildWorld();
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    probe.sequence = 40;
    const std::vector<Packet> list = net.BuildSnapshot();
    Packet setup = Packet::Make(kPeerA, 40, PacketKind::WorldSetup, 0x42);
    setup.Write<uint8_t>(8, 40);
    std::memcpy(&setup.bytes[9], "test_world.xml", 15);
    Packet end = Packet::Make(kPeerA, 40, PacketKind::WorldEnd, 0x42);
    end.Write<uint32_t>(8, static_cast<uint32_t>(list.size()));
    end.Write<uint32_t>(16, kPeerB);  // the newcomer is another machine
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    worldData.localPlayer = 0;
    // The newcomer takes 6 s to answer: the host resends its pass every 100 ms meanwhile and
    // sends the frame end, telling everyone to rebuild from that pass, only then.
    int passes = 0;
    peerStep = [&] {
        // Each step stands for one millisecond, so the passes start at steps 1, 101, 201 and so on
        // up to 5901. The upper limit stops step 6001 from starting another one.
        if (++passes % 100 == 1 && passes < 6000) {
            peerA_->Send(setup);
            for (const Packet& packet : list) {
                peerA_->Send(packet);
            }
            peerA_->Send(end);
        }
        if (passes == 6000) {
            Packet frameEnd = Packet::Make(kPeerA, 40, PacketKind::FrameEnd, 0);
            frameEnd.Write<uint8_t>(281, 1);
            frameEnd.Write<uint8_t>(282, 2);
            peerA_->Send(frameEnd);
        }
    };
    // A single call has to last the whole 6 s. The gap between passes is about 100 ms, so the 5 s
    // limit must be measured from the last sign of the host's transfer and not from the start of
    // the wait.
    net.ClientFrame();
    EXPECT_GE(passes, 6000);
    EXPECT_EQ(probe.role, NetworkingManager::kClient) << "left while the host was sending";
    EXPECT_TRUE(probe.connections.connectedToHost);
    EXPECT_FALSE(gameFlow.Requested(FlowRequest::ShowTitle));
}

TEST_F(TransferTest, CommandsAnotherClientSendsDuringAJoinAreRelayedAfterIt) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    // Peer B is the newcomer; peer A, seated before, jumps while B is sent the world.
    Packet jump = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 1);
    // The entry is for player 1 with code 3, the two values looked for in the relay and in the
    // host's own queue.
    wire::WriteEntry(jump, 0, {1, 3, 0, 0, 0});
    bool sent = false;
    peerStep = [&] {
        // Sent on the first step, while SendWorld is still busy with peer B, so the host receives
        // it in the middle of the join.
        if (!sent) {
            sent = true;
            peerA_->Send(jump);
        }
        if (!peerB_->Heard(PacketKind::WorldEnd).empty()) {
            Packet ack = Packet::Make(probe.gameId, 0, PacketKind::WorldAck, 0);
            // The number at byte 8 tells the acknowledgements apart, and the second is enough to
            // end the transfer.
            ack.Write<uint8_t>(8, 2);
            peerB_->Send(ack);
        }
    };
    // The argument is the client's index, so 1 is peer B and 0 is peer A.
    net.SendWorld(1);
    peerStep = nullptr;
    ASSERT_TRUE(sent);
    // Empties what peer A has heard so far, so that the relays counted below come from HostFrame.
    peerA_->Heard();
    net.HostFrame();
    const std::vector<Packet> relays = peerA_->Heard(PacketKind::Relay);
    ASSERT_EQ(relays.size(), 1u) << "the jump was lost to the join";
    EXPECT_EQ(wire::ReadEntry(relays[0], 0).player, 1);
    EXPECT_EQ(wire::ReadEntry(relays[0], 0).code, 3);
    // The host queues the command for itself as well, exactly once.
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    EXPECT_EQ(messageHandler.queue[0].code, 3);
}

TEST_F(TransferTest, AJoinEndsAfter5SecondsWithoutAWorldWhileTheHostPlaysOn) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    // The host has given up on this machine and sends its other clients their frames.
    int passes = 0;
    peerStep = [&] {
        // A frame end goes out every 33 steps. The sequence is cut to one byte and wraps: step
        // 8448 gives 256, sent as 0. Stopping at 20000 bounds the test, so a join kept alive by
        // frame ends would still end and fail the time check.
        if (++passes % 33 == 0 && passes < 20000) {
            peerA_->Send(
                Packet::Make(kPeerA, static_cast<uint8_t>(passes / 33), PacketKind::FrameEnd, 0));
        }
    };
    const uint32_t began = platform::TimeGetTime();
    EXPECT_FALSE(net.ReceiveWorld());
    const uint32_t waited = platform::TimeGetTime() - began;
    // Unlike the resent passes in the test above, these frame ends must not restart the 5 s wait,
    // although one arrives every 33 ms.
    EXPECT_GE(waited, 5000u);
    EXPECT_LT(waited, 5100u) << "frame ends kept the join waiting";
    EXPECT_FALSE(probe.receivingWorld);
}

TEST_F(TransferTest, ANewcomersFirstCommandsStandInForItsLostAcknowledgements) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    // Both acknowledgements are lost; the newcomer's first frame's commands arrive instead.
    Packet jump = Packet::Make(probe.gameId, probe.sequence, PacketKind::Commands, 1);
    wire::WriteEntry(jump, 0, {1, 3, 0, 0, 0});
    // The peer answers the end of the pass with a command and never acknowledges it, so the host
    // has to take the command itself as proof that the world arrived.
    peerStep = [&] {
        if (!peerA_->Heard(PacketKind::WorldEnd).empty()) {
            peerA_->Send(jump);
        }
    };
    const uint32_t began = platform::TimeGetTime();
    net.SendWorld(0);
    peerStep = nullptr;
    // Passes are 100 ms apart, so finishing sooner means that no second pass was needed.
    EXPECT_LT(platform::TimeGetTime() - began, 100u);
    peerA_->Heard();
    net.HostFrame();
    const std::vector<Packet> relays = peerA_->Heard(PacketKind::Relay);
    // The command that ended the transfer must also be kept and played, not used up as a sign of
    // arrival.
    ASSERT_EQ(relays.size(), 1u) << "the newcomer's first jump was lost";
    EXPECT_EQ(wire::ReadEntry(relays[0], 0).code, 3);
}

TEST_F(TransferTest, ANewcomerAskingForItsFirstFrameEndsTheTransferWhenTheLastAcksAreLost) {
    HostWithClients(1);
    NetworkingManager& net = networkingManager;
    // The first acknowledgement arrives; the second and the first commands are lost, and the
    // newcomer, waiting for its first frame, asks for it every 30 ms.
    bool acked = false;
    peerStep = [&] {
        // Heard is called on every step, whether or not the acknowledgement has gone out, so it is
        // read into a variable before the branches.
        const bool passHeard = !peerA_->Heard(PacketKind::WorldEnd).empty();
        if (passHeard && !acked) {
            acked = true;
            Packet ack = Packet::Make(probe.gameId, 0, PacketKind::WorldAck, 0);
            ack.Write<uint8_t>(8, 1);
            peerA_->Send(ack);
        } else if (acked && platform::TimeGetTime() % 30 == 0) {
            // The request asks for one frame, starting at the host's current sequence. A newcomer
            // can want that frame only once it has its world, which is why it may stand in for the
            // second acknowledgement.
            Packet ask = Packet::Make(probe.gameId, probe.sequence, PacketKind::Resend, 0);
            ask.Write<uint8_t>(wire::kResendFirst, probe.sequence);
            ask.Write<uint8_t>(wire::kResendCount, 1);
            peerA_->Send(ask);
        }
    };
    const uint32_t began = platform::TimeGetTime();
    net.SendWorld(0);
    peerStep = nullptr;
    EXPECT_TRUE(acked);
    EXPECT_LT(platform::TimeGetTime() - began, 100u) << "the host stood still waiting";
    EXPECT_EQ(probe.connections.numClientConnections, 1);
    // The host plays on with the newcomer seated.
    peerA_->Heard();
    net.HostFrame();
    EXPECT_EQ(probe.connections.numClientConnections, 1);
    // Exactly one frame end shows that the host went on to an ordinary frame with the newcomer in
    // it.
    EXPECT_EQ(peerA_->Heard(PacketKind::FrameEnd).size(), 1u);
}

TEST_F(TransferTest, EveryMachineRebuildsTheSameWorldFromOnePassWhateverItHeldBefore) {
    BuildWorld();
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    WorldPass pass;
    pass.haveSetup = pass.complete = true;
    pass.setup = Packet::Make(kPeerA, 9, PacketKind::WorldSetup, 0x42);
    pass.setup.Write<uint8_t>(8, 9);
    std::memcpy(&pass.setup.bytes[9], "test_world.xml", 15);
    // The generator's state travels in the setup packet; the check after the second rebuild
    // expects this very value back.
    pass.setup.Write<uint32_t>(273, 0x1234567u);
    pass.list = net.BuildSnapshot();
    pass.extras = net.BuildExtras();
    pass.end = Packet::Make(kPeerA, 9, PacketKind::WorldEnd, 0x42);
    pass.end.Write<uint32_t>(8, static_cast<uint32_t>(pass.list.size()));
    pass.end.Write<uint32_t>(20, static_cast<uint32_t>(pass.extras.size()));
    ASSERT_TRUE(net.SnapshotIsSound(pass.setup, pass.list, pass.end, pass.extras));

    // The sender rebuilds from its own world; another machine from a busier one, with the
    // game's generator elsewhere.
    net.RebuildWorld(pass, 0);
    // The reference is taken after the sender's own rebuild, because its earlier world still held
    // the "Ball"s that the pass does not carry.
    const uint64_t sender = net.WorldChecksum();
    const size_t objects = worldData.objects.size();
    // Three extra agents and bullets give the next rebuild something to remove; anything that
    // survived would change the checksum or the counts.
    for (int i = 0; i < 3; ++i) {
        worldData.AddAgent()->Respawn();
        Spawn("Bullet", 50.0f + static_cast<float>(i));
    }
    // Moves the generator away from the pass's state, so a rebuild that failed to restore it would
    // be seen.
    GameSrand(99);
    net.RebuildWorld(pass, 0);
    EXPECT_EQ(net.WorldChecksum(), sender);
    EXPECT_EQ(worldData.objects.size(), objects);
    EXPECT_EQ(worldData.agentCount, 1);
    EXPECT_EQ(GetRandomState(), 0x1234567u);
    // The display is up again over the rebuilt agents, once, and follows the world's steps.
    EXPECT_EQ(HudSprites(), 1);
    // The total is recorded as well as the HUD count, so that repeated rebuilds cannot pile up
    // other sprites unseen.
    const size_t sprites = graphicsManager.Sprites().size();
    worldData.WorldStep();
    net.RebuildWorld(pass, 0);
    EXPECT_EQ(HudSprites(), 1);
    EXPECT_EQ(graphicsManager.Sprites().size(), sprites);
    // No check follows: the step itself has to run through on the world and display left by the
    // last rebuild.
    worldData.WorldStep();
}

TEST_F(TransferTest, TheHostFinishesWhenOnlyTheSecondAcknowledgementArrives) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.role = NetworkingManager::kHost;
    probe.gameId = probe.connections.machineId;
    probe.connections.AddClient(kPeerA);
    worldData.AddAgent()->Respawn();
    // Client 0 plays agent 1, the one just added, and this index must appear at byte 12 of the end
    // packet.
    probe.clientPlayers[0] = 1;
    int passes = 0;
    peerStep = [&] {
        for (const Packet& packet : peerA_->Heard()) {
            // The first two passes go unanswered. With passes at about 0, 100 and 200 ms, the
            // answer to the third explains the lower time limit of 200.
            if (packet.Kind() == PacketKind::WorldEnd && ++passes == 3) {
                EXPECT_EQ(packet.Read<uint32_t>(12), 1u) << "the newcomer's own agent";
                Packet ack = Packet::Make(probe.gameId, 0, PacketKind::WorldAck, 0);
                ack.Write<uint8_t>(8, 2);
                peerA_->Send(ack);
            }
        }
    };
    const uint32_t began = platform::TimeGetTime();
    net.SendWorld(0);
    const uint32_t took = platform::TimeGetTime() - began;
    EXPECT_EQ(passes, 3) << "a pass every 100 ms while no acknowledgement came";
    EXPECT_GE(took, 200u);
    EXPECT_LT(took, 400u);
    // The unanswered passes must not have cost the client its seat.
    EXPECT_EQ(probe.connections.numClientConnections, 1);
}

}  // namespace
