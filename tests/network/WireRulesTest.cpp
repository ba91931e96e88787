// Rules of the wire that host and client could break alike (the host rebuilds its own world
// from the pass it sent): checked against the bytes sent and the values put in, with values
// that tell the fields apart.
#include <cstring>

#include "agents/Weapons.h"
#include "mapdata/ObjectManager.h"
#include "tests/network/NetFixture.h"

namespace {

using WireRulesTest = NetFixture;

// Puts the arm object `name` on `slot` of the agent, with its weapon.
void Arm(Agent& agent, int slot, const char* name) {
    agent.DetachPart(slot);
    ObjectReference made = objectManager.SpawnObject(worldData, name);
    agent.AttachPart(slot, *made.element);
    MakeArmSpec(agent.armSpec[slot == kArm1 ? 0 : 1], name);
}

std::string Bytes(const Packet& packet, size_t at, size_t count) {
    return std::string(reinterpret_cast<const char*>(&packet.bytes[at]), count);
}

TEST_F(WireRulesTest, EachArmKeepsItsOwnNameAndEveryBodyItsSpinAcrossTheWire) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    Agent& agent = *worldData.agents[0];
    Arm(agent, kArm1, "RifleArm");
    Arm(agent, kArm2, "MGArm");
    const Vector4D spin(0.1f, 0.2f, 0.3f, 4.0f);
    agent.body->state.angularVelocity = spin;
    agent.parts[kArm1]->physics->state.angularVelocity = Vector4D(0.5f, 0.6f, 0.7f, 8.0f);
    Packet packet = Packet::Make(0, 0, PacketKind::AgentState, 0);
    net.WriteAgentState(agent, packet);

    // Arm 1's weapon name at 398, arm 2's at 406; arm 2's record third, arm 1's fourth.
    EXPECT_EQ(Bytes(packet, 398, 8), std::string("RifleArm", 8));
    EXPECT_EQ(Bytes(packet, 406, 8), std::string("MGArm\0\0\0", 8));
    EXPECT_EQ(Bytes(packet, 139, 8), std::string("MGArm\0\0\0", 8));
    EXPECT_EQ(Bytes(packet, 204, 8), std::string("RifleArm", 8));
    // Angular velocity x, y, z, then w, the speed.
    const float sent[4] = {0.1f, 0.2f, 0.3f, 4.0f};
    const float arm[4] = {0.5f, 0.6f, 0.7f, 8.0f};
    for (size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(packet.Read<float>(414 + 40 + 4 * k), sent[k]) << k;
        EXPECT_EQ(packet.Read<float>(203 + 9 + 40 + 4 * k), arm[k]) << k;
    }

    // A machine that has no such agent yet builds it from the packet alone.
    EndMatch();
    ASSERT_EQ(worldData.agentCount, 0);
    net.ReadAgentState(packet);
    ASSERT_EQ(worldData.agentCount, 1);
    const Agent& read = *worldData.agents[0];
    ASSERT_NE(read.parts[kArm1], nullptr);
    ASSERT_NE(read.parts[kArm2], nullptr);
    EXPECT_EQ(read.parts[kArm1]->name, "RifleArm");
    EXPECT_EQ(read.parts[kArm2]->name, "MGArm");
    EXPECT_EQ(std::string(read.armSpec[0].armName, 8), std::string("RifleArm", 8));
    EXPECT_EQ(std::string(read.armSpec[1].armName, 5), "MGArm");
    const Vector4D body = read.body->state.angularVelocity;
    EXPECT_EQ(body.x, 0.1f);
    EXPECT_EQ(body.y, 0.2f);
    EXPECT_EQ(body.z, 0.3f);
    EXPECT_EQ(body.w, 4.0f);
    const Vector4D part = read.parts[kArm1]->physics->state.angularVelocity;
    EXPECT_EQ(part.z, 0.7f);
    EXPECT_EQ(part.w, 8.0f);
}

TEST_F(WireRulesTest, ALooseObjectsSpinTravelsAsXYZThenSpeed) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    ObjectReference made = objectManager.SpawnObject(worldData, "Bullet");
    (*made.element)->physics->state.angularVelocity = Vector4D(0.1f, 0.2f, 0.3f, 4.0f);
    const std::vector<Packet> list = networkingManager.BuildSnapshot();
    const Packet* objects = nullptr;
    for (const Packet& packet : list) {
        if (packet.Kind() == PacketKind::LiveObjects) {
            objects = &packet;
        }
    }
    ASSERT_NE(objects, nullptr);
    // The last entry is the bullet: its angular velocity at entry offset 48.
    const int count = objects->bytes[968];
    const size_t at = 8 + 64 * static_cast<size_t>(count - 1);
    EXPECT_EQ(Bytes(*objects, at, 7), std::string("Bullet\0", 7));
    EXPECT_EQ(objects->Read<float>(at + 48), 0.1f);
    EXPECT_EQ(objects->Read<float>(at + 52), 0.2f);
    EXPECT_EQ(objects->Read<float>(at + 56), 0.3f);
    EXPECT_EQ(objects->Read<float>(at + 60), 4.0f);
}

TEST_F(WireRulesTest, AFrameEndSetsTheMatchTimeFromNowWhateverTheClockStartWas) {
    StartMatch(MatchState::Deathmatch, "test_world.xml", 0);
    NetworkingManager& net = networkingManager;
    probe.connections.AddHost(kPeerA);
    probe.role = NetworkingManager::kClient;
    probe.gameId = kPeerA;
    probe.sequence = 7;
    // The clock started 60 s ago on this machine; the host says 5 s of the match are gone.
    worldData.matchClock.start = platform::TimeGetTime() - 60000;
    worldData.matchClock.offset = 0;
    Packet end = Packet::Make(kPeerA, 7, PacketKind::FrameEnd, 0);
    end.Write<uint32_t>(269, 5000);
    end.Write<uint8_t>(281, 1);
    peerA_->Send(end);
    net.ClientFrame();
    EXPECT_EQ(worldData.matchClock.offset, 5000);
    EXPECT_EQ(platform::TimeGetTime() - worldData.matchClock.start, 0u);
    EXPECT_EQ(MatchTimeText(worldData.matchClock), L"4:55");
}

}  // namespace
