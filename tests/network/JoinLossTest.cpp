// Joins on a network that loses, reorders and forges datagrams: a world pass is put together
// by each packet's place over several sendings, a damaged or forged sending is waited past,
// and an earlier client that missed a newcomer's pass asks for it.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#include "core/UserDirs.h"
#include "frontend/Notice.h"
#include "mapdata/ObjectManager.h"
#include "tests/network/NetFixture.h"

namespace {

class JoinLossTest : public NetFixture {
  protected:
    // This machine hosts a match of the host agent and 14 bullets, seats peer A as player 1 at
    // frame `seq` and sends it the world; the pass as peer A heard it (one sending), with the
    // host's own world rebuilt from it (the checksum every machine must reach). Afterwards the
    // machine is no one's host and holds no match.
    std::vector<Packet> CapturePass(uint8_t seq, uint64_t& checksum) {
        StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
        for (int i = 0; i < 14; ++i) {
            ObjectReference made = objectManager.SpawnObject(worldData, "Bullet");
            (*made.element)->physics->state.position = Vector3D(static_cast<float>(i), 2, 3);
        }
        NetworkingManager& net = networkingManager;
        probe.role = NetworkingManager::kHost;
        probe.gameId = probe.connections.machineId;
        probe.sequence = seq;
        probe.connections.AddClient(kPeerA);
        Agent* agent = worldData.AddAgent();
        agent->Respawn();
        probe.clientPlayers[0] = agent->playerNumber;
        probe.clientHeard[0] = platform::TimeGetTime();
        std::vector<Packet> pass;
        bool whole = false;
        peerStep = [&] {
            for (const Packet& packet : peerA_->Heard()) {
                if (!whole) {
                    pass.push_back(packet);
                }
                if (packet.Kind() == PacketKind::WorldEnd && !whole) {
                    whole = true;
                    Packet ack = Packet::Make(probe.gameId, 0, PacketKind::WorldAck, 0);
                    ack.Write<uint8_t>(8, 2);
                    peerA_->Send(ack);
                }
            }
        };
        net.SendWorld(0);
        peerStep = nullptr;
        NetworkingManager::WorldPass assembled;
        NetworkingManager::PassState state = NetworkingManager::PassState::Assembling;
        for (const Packet& packet : pass) {
            state = net.TakeWorldPacket(assembled, packet);
        }
        EXPECT_EQ(state, NetworkingManager::PassState::Complete);
        net.RebuildWorld(assembled, 0);
        checksum = net.WorldChecksum();
        EndMatch();
        probe.connections.RemoveClient(0);
        probe.role = NetworkingManager::kNone;
        return pass;
    }

    // This machine becomes a client of peer A, steering player 1 of the captured pass.
    void BecomeClient(std::vector<Packet>& pass) {
        for (Packet& packet : pass) {
            if (packet.Kind() == PacketKind::WorldEnd) {
                packet.Write<uint32_t>(16, probe.connections.machineId);
            }
        }
        probe.connections.AddHost(kPeerA);
        probe.role = NetworkingManager::kClient;
    }

    static uint16_t Place(const Packet& packet) { return packet.Read<uint16_t>(1008); }
};

TEST_F(JoinLossTest, APassArrivesReorderedOverTwoSendingsEachMissingAPacket) {
    uint64_t host = 0;
    std::vector<Packet> pass = CapturePass(40, host);
    ASSERT_GE(pass.size(), 5u) << "setup, two agents, bullets, extras, end";
    // Every packet names its place, 1 to the pass's length, and one pass.
    for (size_t k = 0; k < pass.size(); ++k) {
        EXPECT_EQ(Place(pass[k]), k + 1);
        EXPECT_EQ(pass[k].Read<uint16_t>(1010), pass[0].Read<uint16_t>(1010));
        EXPECT_NE(pass[k].Read<uint16_t>(1010), 0);
    }
    BecomeClient(pass);
    // The first sending backwards without its first agent packet, the second shuffled without
    // its setup: neither is whole alone.
    for (size_t k = pass.size(); k-- > 0;) {
        if (k != 1) {
            peerA_->Send(pass[k]);
        }
    }
    std::vector<Packet> second(pass.begin() + 1, pass.end());
    std::rotate(second.begin(), second.begin() + 2, second.end());
    for (const Packet& packet : second) {
        peerA_->Send(packet);
    }
    ASSERT_TRUE(networkingManager.ReceiveWorld());
    EXPECT_EQ(networkingManager.WorldChecksum(), host);
    EXPECT_EQ(worldData.localPlayer, 1);
    EXPECT_EQ(probe.sequence, 40);
    EXPECT_EQ(peerA_->Heard(PacketKind::WorldAck).size(), 2u);
}

TEST_F(JoinLossTest, AForgedOrDamagedSendingIsWaitedPast) {
    uint64_t host = 0;
    std::vector<Packet> pass = CapturePass(41, host);
    BecomeClient(pass);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<Packet>&);
    };
    const Case cases[] = {
        {"a non-finite body",
         [](std::vector<Packet>& forged) {
             forged[1].Write<float>(414, std::numeric_limits<float>::quiet_NaN());
         }},
        {"an agent packet where the extras belong",
         [](std::vector<Packet>& forged) {
             forged[forged.size() - 2] = forged[1];
             forged[forged.size() - 2].Write<uint16_t>(1008,
                                                       static_cast<uint16_t>(forged.size() - 1));
         }},
        {"an end counting one packet more",
         [](std::vector<Packet>& forged) {
             Packet& end = forged.back();
             end.Write<uint32_t>(8, end.Read<uint32_t>(8) + 1);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EndMatch();
        std::vector<Packet> forged = pass;
        c.spoil(forged);
        for (const Packet& packet : forged) {
            peerA_->Send(packet);
        }
        // The genuine sending comes 300 ms later.
        int passes = 0;
        peerStep = [&] {
            if (++passes == 300) {
                for (const Packet& packet : pass) {
                    peerA_->Send(packet);
                }
            }
        };
        ASSERT_TRUE(networkingManager.ReceiveWorld());
        peerStep = nullptr;
        EXPECT_EQ(networkingManager.WorldChecksum(), host);
        EXPECT_EQ(probe.role, NetworkingManager::kClient);
        peerA_->Heard();
    }
}

TEST_F(JoinLossTest, AnEarlierClientThatMissedAJoinersPassAsksForIt) {
    uint64_t host = 0;
    std::vector<Packet> pass = CapturePass(42, host);
    NetworkingManager& net = networkingManager;
    // An earlier client: not the newcomer, steering player 0, playing frame 42.
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.sequence = 42;
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    worldData.localPlayer = 0;
    // The frame in which the newcomer joined arrives; its pass was lost on the way.
    Packet end = Packet::Make(probe.gameId, 42, PacketKind::FrameEnd, 0);
    end.Write<uint8_t>(281, 2);
    end.Write<uint8_t>(282, 1 | 2);
    peerA_->Send(end);
    int asked = 0;
    peerStep = [&] {
        for (const Packet& ask : peerA_->Heard(PacketKind::Resend)) {
            if ((ask.bytes[10] & 1) != 0 && ++asked == 1) {
                for (const Packet& packet : pass) {
                    peerA_->Send(packet);
                }
            }
        }
    };
    const uint32_t began = platform::TimeGetTime();
    net.ClientFrame();
    EXPECT_EQ(asked, 1);
    EXPECT_LT(platform::TimeGetTime() - began, 200u);
    EXPECT_EQ(probe.role, NetworkingManager::kClient) << "it did not leave";
    EXPECT_EQ(worldData.agentCount, 2);
    EXPECT_EQ(worldData.localPlayer, 0);
    // The world equals the host's but for whose input steers the agents.
    worldData.localPlayer = 0;
    EXPECT_EQ(net.WorldChecksum(), host);
}

TEST_F(JoinLossTest, AJoinedLostOnTheWayGoesOutAgainUntilTheTransferBegins) {
    uint64_t host = 0;
    std::vector<Packet> pass = CapturePass(43, host);
    BecomeClient(pass);
    const uint32_t me = probe.connections.machineId;
    int joined = 0;
    bool sending = false;
    peerStep = [&] {
        for (const Packet& packet : peerA_->Heard(PacketKind::Joined)) {
            EXPECT_EQ(packet.Read<uint32_t>(8), probe.gameId);
            EXPECT_EQ(packet.Read<uint32_t>(12), me);
            // The host hears the third one and starts its transfer.
            if (++joined == 3) {
                sending = true;
                for (const Packet& part : pass) {
                    peerA_->Send(part);
                }
            }
        }
    };
    const uint32_t began = platform::TimeGetTime();
    ASSERT_TRUE(networkingManager.ReceiveWorld());
    EXPECT_TRUE(sending);
    EXPECT_EQ(joined, 3) << "none once the transfer came";
    EXPECT_LT(platform::TimeGetTime() - began, 1000u);
    EXPECT_EQ(networkingManager.WorldChecksum(), host);
}

TEST_F(JoinLossTest, AClientWhoseChecksumDiffersIsRepairedFromTheHostsWorld) {
    const std::filesystem::path dirs =
        std::filesystem::temp_directory_path() / ("tamo-repair-" + std::to_string(getpid()));
    std::filesystem::remove_all(dirs);
    ChooseUserDirs(dirs.string());
    uint64_t host = 0;
    // The host's pass of frame 51, the frame of the repair.
    std::vector<Packet> pass = CapturePass(51, host);
    NetworkingManager& net = networkingManager;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.sequence = 50;
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    worldData.localPlayer = 0;
    net.InstallDesyncReport([] { return std::string("{\"agents\": 1}"); },
                            [] { return std::string("/replays/a_dm_test_world.tamoreplay"); });
    // Frame 50: the host's checksum is not this machine's.
    Packet end = Packet::Make(probe.gameId, 50, PacketKind::FrameEnd, 0);
    end.Write<uint8_t>(281, 2);
    end.Write<uint8_t>(282, 1);
    end.Write<uint64_t>(273, 0x0123456789ABCDEFull);
    peerA_->Send(end);
    net.ClientFrame();
    EXPECT_EQ(probe.desyncFrame, static_cast<int64_t>(probe.netFrame));
    EXPECT_EQ(NoticeText(), L"resynchronising");
    std::vector<Packet> asks = peerA_->Heard(PacketKind::Resend);
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].bytes[10] & 2, 2) << "a repair asked for";
    // The report: both checksums and this machine's world.
    size_t reports = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dirs)) {
        std::ifstream in(entry.path());
        const nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
        EXPECT_EQ(report["hostChecksum"], "0123456789abcdef");
        EXPECT_EQ(report["world"]["agents"], 1);
        EXPECT_EQ(report["replay"], "/replays/a_dm_test_world.tamoreplay");
        EXPECT_TRUE(report["checksum"].is_string());
        ++reports;
    }
    EXPECT_EQ(reports, 1u);
    // Frame 51: the host rebuilt its world from a pass and says so; this machine does too.
    probe.sequence = 51;
    probe.netFrame += 1;
    Packet rebuild = Packet::Make(probe.gameId, 51, PacketKind::FrameEnd, 0);
    rebuild.Write<uint8_t>(281, 2);
    rebuild.Write<uint8_t>(282, 1 | 2);
    rebuild.Write<uint64_t>(273, 0x0123456789ABCDEFull);
    for (const Packet& packet : pass) {
        peerA_->Send(packet);
    }
    peerA_->Send(rebuild);
    net.ClientFrame();
    EXPECT_EQ(probe.repairs, 1u);
    EXPECT_EQ(probe.role, NetworkingManager::kClient);
    EXPECT_EQ(net.WorldChecksum(), host);
    // No second ask once the repair came, and no second report.
    probe.sequence = 52;
    Packet next = Packet::Make(probe.gameId, 52, PacketKind::FrameEnd, 0);
    next.Write<uint8_t>(281, 2);
    peerA_->Send(next);
    clock_->AdvanceMs(500);
    net.ClientFrame();
    EXPECT_TRUE(peerA_->Heard(PacketKind::Resend).empty());
    reports = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dirs)) {
        ++reports;
    }
    EXPECT_EQ(reports, 1u);
    std::filesystem::remove_all(dirs);
    ChooseUserDirs("");
}

TEST_F(JoinLossTest, AHostAskedForARepairSendsAPassAndRebuildsOnce) {
    HostWithClients(2);
    NetworkingManager& net = networkingManager;
    Packet ask = Packet::Make(probe.gameId, 0, PacketKind::Resend, 0);
    ask.bytes[10] = 2;
    peerA_->Send(ask);
    net.HostFrame();
    std::vector<Packet> heard = peerB_->Heard();
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard.front().Kind(), PacketKind::WorldSetup);
    EXPECT_EQ(heard[heard.size() - 2].Kind(), PacketKind::WorldEnd);
    const Packet& end = heard.back();
    ASSERT_EQ(end.Kind(), PacketKind::FrameEnd);
    EXPECT_EQ(end.bytes[282] & 2, 2) << "every client rebuilds in this frame";
    EXPECT_EQ(probe.repairs, 1u);
    // An ask repeated while the pass travels is not answered with another.
    probe.sequence = static_cast<uint8_t>(probe.sequence + 1);
    probe.netFrame += 1;
    peerA_->Send(ask);
    net.HostFrame();
    EXPECT_EQ(peerB_->Heard(PacketKind::WorldSetup).size(), 0u);
    EXPECT_EQ(probe.repairs, 1u);
}

}  // namespace
