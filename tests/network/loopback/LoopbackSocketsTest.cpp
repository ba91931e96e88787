// Real sockets on the loopback network. Port 8002 is shared by every socket of the game, so
// this suite holds a lock that keeps it apart from every other test binding that port.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "network/Connection.h"
#include "network/ConnectionManager.h"
#include "platform/net/Sockets.h"
#include "tests/network/PrivateNetwork.h"

namespace {

// Other test runs on this machine may use the port at the same time.
const bool kPrivate = EnterPrivateNetwork();

TEST(LoopbackSocketsTest, TwoSocketsOnThePortBothHearOneLoopbackBroadcast) {
    (void)kPrivate;
    platform::net::SetActiveSockets(platform::net::CreatePosixSockets());
    Connection broadcaster;
    broadcaster.isBroadcaster = true;
    broadcaster.broadcastAddress = platform::net::LoopbackBroadcastAddress();
    broadcaster.initialize();
    Connection other;
    other.address = 1;
    other.initialize();
    uint8_t buffer[kReceiveBufferSize];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(other.GetPacket(buffer));
    EXPECT_EQ(buffer[0], 0xEE);

    uint8_t bytes[2000];
    std::memset(bytes, 0x5A, sizeof bytes);
    broadcaster.SendPacket(bytes, static_cast<int>(kPacketSize));
    // Loopback delivery is immediate, but give it a bounded moment.
    bool otherHeard = false;
    bool selfHeard = false;
    for (int attempt = 0; attempt < 1000 && !(otherHeard && selfHeard); ++attempt) {
        otherHeard = otherHeard || other.GetPacket(buffer);
        selfHeard = selfHeard || broadcaster.GetPacket(buffer);
    }
    EXPECT_TRUE(otherHeard);
    EXPECT_TRUE(selfHeard);
    EXPECT_EQ(buffer[1019], 0x5A);

    // A longer and a shorter datagram are dropped, whatever the buffer would have held.
    broadcaster.SendPacket(bytes, 1024);
    broadcaster.SendPacket(bytes, 1019);
    broadcaster.SendPacket(bytes, 2000);
    int taken = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        taken += other.GetPacket(buffer) ? 1 : 0;
    }
    EXPECT_EQ(taken, 0);
    other.destroy();
    broadcaster.destroy();
}

TEST(LoopbackSocketsTest, MachineIdsAreNonZeroAndDiffer) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(platform::net::RandomMachineId());
        EXPECT_NE(ids.back(), 0u);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

}  // namespace
