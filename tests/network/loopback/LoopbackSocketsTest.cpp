// Real sockets on the loopback network. Port 8002 is shared by every socket of the game, so
// this suite holds a lock that keeps it apart from every other test binding that port.
#include <gtest/gtest.h>
#include <sys/wait.h>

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

// An attempt that gets as far as a new namespace and then fails, as one does whose loopback
// cannot be brought up or whose user mapping is refused.
bool FailAfterUnsharing() {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        _exit(2);  // no namespace at all here: the half-made one cannot be planted
    }
    return false;
}

// True when a loopback broadcast of this process comes back to it.
bool LoopbackBroadcastWorks() {
    platform::net::SetActiveSockets(platform::net::CreatePosixSockets());
    try {
        Connection broadcaster;
        broadcaster.isBroadcaster = true;
        broadcaster.broadcastAddress = platform::net::LoopbackBroadcastAddress();
        broadcaster.initialize();
        uint8_t bytes[kReceiveBufferSize] = {};
        broadcaster.SendPacket(bytes, static_cast<int>(kPacketSize));
        bool heard = false;
        for (int attempt = 0; attempt < 1000 && !heard; ++attempt) {
            heard = broadcaster.GetPacket(bytes);
        }
        broadcaster.destroy();
        return heard;
    } catch (...) {
        return false;
    }
}

TEST(LoopbackSocketsTest, ANamespaceThatCannotBeMadeLeavesTheLoopbackWorking) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool entered = EnterPrivateNetwork(FailAfterUnsharing);
        _exit(entered ? 3 : (LoopbackBroadcastWorks() ? 0 : 1));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "this system makes no network namespace at all";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the failed attempt left the process without a loopback; 3: reported success";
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
