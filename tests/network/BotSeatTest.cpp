// Bots in network games: a joining player takes over a bot's seat and its score, a player who
// leaves is replaced by a bot, and every machine rebuilds the same bots from the host's pass,
// so that their brains stay in step.
#include <algorithm>
#include <vector>

#include "agents/BotBrain.h"
#include "frontend/Notice.h"
#include "mapdata/ObjectManager.h"
#include "network/NetDump.h"
#include "tests/network/NetFixture.h"

namespace {

class BotSeatTest : public NetFixture {
  protected:
    using WorldPass = NetworkingManager::WorldPass;

    void SetUp() override {
        NetFixture::SetUp();
        InstallBotBrains();
    }

    // One frame of the world as the frame loop runs it after the network step.
    static void Frame() {
        messageHandler.ProcessMessages(worldData.agentCount);
        objectManager.FlushPendingRemovals();
        physicsEngine.Step(60.0f);
        UpdateTimers();
        objectManager.FlushPendingRemovals();
        worldData.WorldStep();
    }

    // The checksum after each of `frames` world frames.
    static std::vector<uint64_t> Run(int frames) {
        std::vector<uint64_t> sums;
        for (int frame = 0; frame < frames; ++frame) {
            Frame();
            sums.push_back(networkingManager.WorldChecksum());
        }
        return sums;
    }

    // Peer A asks this hosting machine to take it (Join, then Joined in the next frame) and
    // acknowledges the world; the pass it heard, put together.
    WorldPass JoinPeerA() {
        NetworkingManager& net = networkingManager;
        const uint32_t me = probe.connections.machineId;
        probe.hostRequested = true;
        peerA_->SendHandshake(PacketKind::Join, me);
        net.RunFrame();
        peerA_->Heard();
        WorldPass pass;
        bool whole = false;
        peerStep = [&] {
            for (const Packet& packet : peerA_->Heard()) {
                if (!whole && packet.GameId() == me &&
                    net.TakeWorldPacket(pass, packet) == NetworkingManager::PassState::Complete) {
                    whole = true;
                    Packet ack = Packet::Make(me, 0, PacketKind::WorldAck, 0);
                    ack.Write<uint8_t>(8, 1);
                    peerA_->Send(ack);
                    ack.Write<uint8_t>(8, 2);
                    peerA_->Send(ack);
                }
            }
        };
        peerA_->SendHandshake(PacketKind::Joined, me);
        net.RunFrame();
        peerStep = nullptr;
        EXPECT_TRUE(whole) << "peer A heard no whole pass";
        return pass;
    }

    // The world of a machine that held something else before: its own generator, strafe
    // interval and bot skill, then rebuilt from `pass` as player `local`.
    static void RebuildElsewhere(const WorldPass& pass, int32_t local) {
        GameSrand(99);
        strafeInterval = 17;
        SetBotSkill(1);
        networkingManager.RebuildWorld(pass, local);
    }

    static std::vector<int> BotSeats() {
        std::vector<int> seats;
        const nlohmann::json dump = DumpNet();
        for (const auto& seat : dump.at("botSeats")) {
            seats.push_back(seat.get<int>());
        }
        return seats;
    }
};

TEST_F(BotSeatTest, AJoinerTakesTheFirstBotSeatWithItsScoreAndEveryMachineStaysInStep) {
    SetBotSkill(4);
    StartMatch(MatchState::Deathmatch, "test_world.xml", 3);
    // The bots have played a while: targets taken, strafes drawn, the generator moved on.
    Run(150);
    worldData.scores[1] = 7;
    worldData.scores[2] = 3;
    const uint32_t interval = strafeInterval;

    NetworkingManager& net = networkingManager;
    const WorldPass pass = JoinPeerA();
    ASSERT_EQ(probe.role, NetworkingManager::kHost);
    EXPECT_EQ(probe.clientPlayers[0], 1);
    EXPECT_EQ(worldData.agentCount, 4) << "no new agent: the joiner took a bot's seat";
    EXPECT_FALSE(worldData.agents[1]->isBot);
    EXPECT_EQ(worldData.agents[1]->brain, nullptr);
    for (int seat : {2, 3}) {
        ASSERT_TRUE(worldData.agents[seat]->isBot);
        ASSERT_NE(worldData.agents[seat]->brain, nullptr);
        EXPECT_EQ(worldData.agents[seat]->brain->skill, 4);
    }
    EXPECT_EQ(worldData.scores[1], 7) << "the score stays with the seat";
    EXPECT_EQ(worldData.scores[2], 3);
    EXPECT_EQ(strafeInterval, interval);
    EXPECT_EQ(net.SeatTakeovers(), 1u);
    EXPECT_EQ(BotSeats(), (std::vector<int>{2, 3}));
    EXPECT_EQ(NoticeText(), L"Player 2 joined");

    const uint64_t hostStart = net.WorldChecksum();
    // Everyone stands on the ground they stood on before the rebuild, so the bots play on.
    std::vector<Vector3D> before;
    for (int seat = 0; seat < 4; ++seat) {
        EXPECT_NE(worldData.agents[seat]->Walker().currentLandmark, nullptr) << seat;
        before.push_back(worldData.agents[seat]->body->state.position);
    }
    const std::vector<uint64_t> host = Run(300);
    float walked = 0.0f;
    for (int seat : {2, 3}) {
        walked = std::max(walked, length(worldData.agents[seat]->body->state.position -
                                         before[static_cast<size_t>(seat)]));
    }
    EXPECT_GT(walked, 1.0f) << "the bots stood still after the join";

    // The joiner's machine, and an earlier client's, build their worlds from the same pass.
    for (int32_t local : {1, 0}) {
        SCOPED_TRACE(local);
        RebuildElsewhere(pass, local);
        EXPECT_EQ(worldData.localPlayer, local);
        EXPECT_EQ(CurrentBotSkill(), 1) << "the pass's skill is the game's, not this machine's";
        EXPECT_EQ(worldData.agentCount, 4);
        EXPECT_FALSE(worldData.agents[1]->isBot);
        EXPECT_EQ(worldData.scores[1], 7);
        ASSERT_NE(worldData.agents[3]->brain, nullptr);
        EXPECT_EQ(worldData.agents[3]->brain->skill, 4);
        EXPECT_EQ(strafeInterval, interval);
        // This machine's own pass (its replay's world) names the game's skill too.
        EXPECT_EQ(net.BuildWorldPass(local, 0).setup.Read<uint8_t>(318), 4);
        EXPECT_EQ(net.WorldChecksum(), hostStart);
        const std::vector<uint64_t> here = Run(300);
        int differs = -1;
        for (size_t frame = 0; frame < here.size() && differs < 0; ++frame) {
            differs = here[frame] != host[frame] ? static_cast<int>(frame) : -1;
        }
        EXPECT_EQ(differs, -1) << "first frame out of step";
    }
}

TEST_F(BotSeatTest, AJoinerGetsANewSeatWhenNoBotIsLeftAndTheHostOwnSeatIsNeverTaken) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    // The host's own agent steered by a bot brain is still the host's.
    worldData.agents[0]->SetBot(true);
    JoinPeerA();
    ASSERT_EQ(probe.role, NetworkingManager::kHost);
    EXPECT_EQ(worldData.agentCount, 2);
    EXPECT_EQ(probe.clientPlayers[0], 1);
    EXPECT_FALSE(worldData.agents[1]->isBot);
    EXPECT_EQ(networkingManager.SeatTakeovers(), 0u);
}

TEST_F(BotSeatTest, APlayerWhoLeavesIsReplacedByABotInTheSameFrameOnEveryMachine) {
    SetBotSkill(2);
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    worldData.scores[1] = 5;
    // Peer B keeps talking and hears the host; peer A has gone.
    int botFrame = -1;
    WorldPass pass;
    bool whole = false;
    int rebuildEnd = -1;
    for (int frame = 0; frame < 170; ++frame) {
        probe.sequence = static_cast<uint8_t>(frame);
        peerB_->Send(Packet::Make(probe.gameId, 0, PacketKind::Commands, 0));
        net.HostFrame();
        if (botFrame < 0 && worldData.agents[1]->isBot) {
            botFrame = frame;
        }
        for (const Packet& packet : peerB_->Heard()) {
            if (packet.Kind() == PacketKind::FrameEnd) {
                if ((packet.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0) {
                    EXPECT_EQ(rebuildEnd, -1) << "one rebuild";
                    rebuildEnd = packet.Sequence();
                }
            } else if (packet.Kind() != PacketKind::Relay && !whole) {
                whole = net.TakeWorldPacket(pass, packet) == NetworkingManager::PassState::Complete;
            }
        }
    }
    ASSERT_GE(botFrame, 0) << "no bot took the seat";
    ASSERT_EQ(probe.connections.numClientConnections, 1);
    EXPECT_EQ(probe.clientPlayers[0], 2);
    EXPECT_EQ(worldData.agentCount, 3);
    ASSERT_NE(worldData.agents[1]->brain, nullptr);
    EXPECT_EQ(worldData.agents[1]->brain->skill, 2);
    EXPECT_FALSE(worldData.agents[2]->isBot);
    EXPECT_EQ(worldData.scores[1], 5) << "the score stays with the seat";
    EXPECT_EQ(net.BotReplacements(), 1u);
    EXPECT_EQ(BotSeats(), (std::vector<int>{1}));
    EXPECT_TRUE(probe.hostRequested) << "the seat is open to the next player";
    // The remaining client is told to rebuild in the very frame the bot came, from a pass of
    // that frame in which the seat is a bot's.
    EXPECT_EQ(rebuildEnd, botFrame);
    ASSERT_TRUE(whole);
    EXPECT_EQ(static_cast<int>(pass.setup.Read<uint8_t>(8)), botFrame);
    const uint64_t hostStart = net.WorldChecksum();
    const std::vector<uint64_t> host = Run(200);
    RebuildElsewhere(pass, 2);
    ASSERT_NE(worldData.agents[1]->brain, nullptr);
    EXPECT_EQ(worldData.scores[1], 5);
    EXPECT_EQ(net.WorldChecksum(), hostStart);
    EXPECT_EQ(Run(200), host);
}

TEST_F(BotSeatTest, ASeatStaysEmptyWhileAPeerOfThePlainLayoutPlays) {
    // Peer B speaks the plain layout and runs no bots: a bot in peer A's seat would steer on
    // this machine only.
    HostWithClients(2);
    probe.connections.clients[1]->plain = true;
    NetworkingManager& net = networkingManager;
    bool rebuilt = false;
    for (int frame = 0; frame < 170 && probe.connections.numClientConnections == 2; ++frame) {
        probe.sequence = static_cast<uint8_t>(frame);
        net.HostFrame();
        for (const Packet& packet : peerB_->Heard(PacketKind::FrameEnd)) {
            rebuilt = rebuilt ||
                      (packet.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0;
        }
    }
    ASSERT_EQ(probe.connections.numClientConnections, 1) << "peer A was not dropped";
    // The frames after the drop: a replacement would come in the next one.
    for (int frame = 0; frame < 3; ++frame) {
        probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
        net.HostFrame();
        for (const Packet& packet : peerB_->Heard(PacketKind::FrameEnd)) {
            rebuilt = rebuilt ||
                      (packet.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0;
        }
    }
    EXPECT_EQ(probe.clientPlayers[0], 2);
    EXPECT_EQ(worldData.agentCount, 3);
    EXPECT_FALSE(worldData.agents[1]->isBot);
    EXPECT_EQ(net.BotReplacements(), 0u);
    EXPECT_FALSE(rebuilt) << "the plain peer cannot rebuild its world";
    EXPECT_EQ(BotSeats(), std::vector<int>{});
}

TEST_F(BotSeatTest, AClientTurnsSeatsOverInTheFrameItsHostRebuilt) {
    // A host's world of three bots in which a second client has just taken seat 1 and the
    // player of seat 3 has left.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 3);
    NetworkingManager& net = networkingManager;
    probe.gameId = kPeerA;
    probe.sequence = 42;
    worldData.scores[1] = 6;
    worldData.agents[1]->SetBot(false);
    worldData.agents[2]->SetBot(false);
    const WorldPass pass = net.BuildWorldPass(1, kPeerB);
    net.RebuildWorld(pass, 0);
    const uint64_t hostSum = net.WorldChecksum();
    EndMatch();

    // This machine: an earlier client steering seat 2, seats 1 a bot and 3 a player's.
    StartMatch(MatchState::Deathmatch, "test_world.xml", 3);
    worldData.agents[2]->SetBot(false);
    worldData.agents[3]->SetBot(false);
    worldData.localPlayer = 2;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.sequence = 42;
    uint16_t place = 1;
    auto number = [&](Packet packet) {
        packet.Write<uint16_t>(1008, place++);
        packet.Write<uint16_t>(1010, 9);
        peerA_->Send(packet);
    };
    number(pass.setup);
    for (const Packet& packet : pass.list) {
        number(packet);
    }
    for (const Packet& packet : pass.extras) {
        number(packet);
    }
    number(pass.end);
    Packet end = Packet::Make(kPeerA, 42, PacketKind::FrameEnd, 0);
    end.Write<uint8_t>(wire::kFrameEndAgentCount, 4);
    end.Write<uint8_t>(wire::kFrameEndFlags, wire::kFrameEndHasChecksum | wire::kFrameEndRebuild);
    peerA_->Send(end);
    net.ClientFrame();
    ASSERT_EQ(probe.role, NetworkingManager::kClient);
    EXPECT_FALSE(worldData.agents[1]->isBot);
    EXPECT_TRUE(worldData.agents[3]->isBot);
    ASSERT_NE(worldData.agents[3]->brain, nullptr);
    EXPECT_FALSE(worldData.agents[2]->isBot) << "this machine's own seat";
    EXPECT_EQ(worldData.scores[1], 6);
    EXPECT_EQ(worldData.localPlayer, 2);
    EXPECT_EQ(net.SeatTakeovers(), 1u);
    EXPECT_EQ(net.BotReplacements(), 1u);
    EXPECT_EQ(BotSeats(), (std::vector<int>{3}));
    EXPECT_EQ(net.WorldChecksum(), hostSum);
}

}  // namespace
