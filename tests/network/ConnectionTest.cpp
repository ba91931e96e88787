/*
 * Checks Connection and ConnectionManager over an in-memory network in place of the machine's own
 * sockets. Calls go through the active socket layer into MemorySockets, which can fail the next
 * call of a chosen kind and logs closed handles. MemoryNetwork carries the datagrams, logs what
 * was sent and takes injected ones as if a peer had sent them. The tests go from a single
 * connection's errors and reads to the manager's limits, closing order, sealing and filtering by
 * sender.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "core/GameException.h"
#include "network/Connection.h"
#include "network/ConnectionManager.h"
#include "platform/net/memory_sockets.h"

namespace {

using platform::net::MemoryNetwork;
using platform::net::MemorySockets;
using Operation = platform::net::MemorySockets::Operation;

// gtest builds a new fixture for each test, so the sent log, the closed list and the manager start
// afresh and counts such as Closed().size() cover one test only.
class ConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        network_ = std::make_shared<MemoryNetwork>();
        auto sockets = std::make_unique<MemorySockets>(network_);
        // The raw pointer is taken before the move, which leaves `sockets` empty.
        sockets_ = sockets.get();
        platform::net::SetActiveSockets(std::move(sockets));
    }
    void TearDown() override {
        // The manager goes first, so its sockets close through the layer that opened them. Some
        // tests never initialize the manager and one has already destroyed it, so destroy() has to
        // bear both.
        manager_.destroy();
        platform::net::SetActiveSockets(platform::net::CreatePosixSockets());
    }

    // A 1020-byte packet from machine `sender`, sealed as the game seals what it sends.
    static Packet From(uint32_t sender, uint8_t marker) {
        Packet packet = Packet::Make(7, 0, PacketKind::Commands, 1);
        // The marker goes in before sealing, because a byte changed afterwards makes the packet
        // count as damaged. Tests read it back to tell which packet came through.
        packet.bytes[100] = marker;
        SealPacket(packet, sender);
        return packet;
    }
    void Inject(const Packet& packet) {
        network_->Inject(std::vector<uint8_t>(packet.bytes.begin(), packet.bytes.end()));
    }

    std::shared_ptr<MemoryNetwork> network_;
    // Borrowed: ownership went to SetActiveSockets, so use it only while that layer is installed.
    MemorySockets* sockets_ = nullptr;
    ConnectionManager manager_;
};

struct FailureCase {
    // The call that is made to fail. The Broadcast row also sets `broadcaster`, since that option
    // belongs to a broadcasting connection.
    Operation operation;
    bool broadcaster;
    const char* message;
};

TEST_F(ConnectionTest, EachFailingSocketCallRaisesItsTextWithTheErrorNumber) {
    const FailureCase cases[] = {
        {Operation::Open, false, "Socket unable to be initialized - Winsock Error Code: 24"},
        {Operation::Reuse, false,
         "Socket unable to be configured for reuse of port number - Winsock Error Code: 24"},
        {Operation::Broadcast, true,
         "Socket unable to be configured for UDP broadcast - Winsock Error Code: 24"},
        {Operation::Bind, false, "Bind Failed - Winsock Error Code: 24"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.message);
        Connection connection;
        connection.isBroadcaster = c.broadcaster;
        // Armed before initialize() and used up by one call. The 24 given here is the number
        // expected at the end of each text.
        sockets_->FailNext(c.operation, 24);
        try {
            connection.initialize();
            // FAIL() returns from the test instead of throwing, so the handler below cannot
            // swallow it.
            FAIL() << "no exception";
        } catch (const GameException& error) {
            EXPECT_STREQ(error.message, c.message);
            EXPECT_STREQ(error.place, "Connection::initialize()");
        }
        EXPECT_EQ(connection.status, 0);
    }
    // A failing bind closes the socket it made; a failing option leaves it open.
    EXPECT_EQ(sockets_->Closed().size(), 1u);
}

TEST_F(ConnectionTest, AnOpenConnectionIsBoundToTheGamePortAndBroadcastsToTheChosenAddress) {
    Connection broadcaster;
    broadcaster.isBroadcaster = true;
    broadcaster.broadcastAddress = platform::net::LoopbackBroadcastAddress();
    broadcaster.initialize();
    Connection client;
    client.isClient = true;
    client.address = 0x1234;
    client.initialize();
    // Status tells the roles apart: 1 for the open broadcaster, 2 for the open client, and 0 for a
    // connection that is not open.
    EXPECT_EQ(broadcaster.status, 1);
    EXPECT_EQ(client.status, 2);
    EXPECT_EQ(broadcaster.localAddr.port, 8002);
    EXPECT_EQ(broadcaster.localAddr.address, 0u);
    EXPECT_EQ(broadcaster.remoteAddr.address, platform::net::LoopbackBroadcastAddress());
    EXPECT_EQ(client.remoteAddr.address, 0x1234u);

    uint8_t bytes[kPacketSize] = {1, 2, 3};
    broadcaster.SendPacket(bytes, static_cast<int>(kPacketSize));
    ASSERT_EQ(network_->SentLog().size(), 1u);
    EXPECT_EQ(network_->SentLog()[0].address, platform::net::LoopbackBroadcastAddress());
    EXPECT_EQ(network_->SentLog()[0].port, 8002);
    // Both sockets share the port and each hears its own copy.
    uint8_t buffer[kReceiveBufferSize];
    EXPECT_TRUE(broadcaster.GetPacket(buffer));
    EXPECT_TRUE(client.GetPacket(buffer));
    EXPECT_EQ(buffer[2], 3);

    sockets_->FailNext(Operation::Send, 101);
    try {
        broadcaster.SendPacket(bytes, static_cast<int>(kPacketSize));
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Send Packet Error - Winsock Error Code: 101");
        EXPECT_STREQ(error.place, "Connection::SendPacket()");
    }
    sockets_->FailNext(Operation::Receive, 104);
    try {
        client.GetPacket(buffer);
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Data Recive Error - Winsock Error Code: 104");
        EXPECT_STREQ(error.place, "Connection::GetPacket()");
    }

    // A broadcaster's failing close raises nothing; any other connection's does.
    sockets_->FailNext(Operation::Close, 9);
    EXPECT_NO_THROW(broadcaster.destroy());
    // Armed again because the broadcaster's close used up the first failure.
    sockets_->FailNext(Operation::Close, 9);
    try {
        client.destroy();
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Socket Close Failed - Winsock Error Code: 9");
        EXPECT_STREQ(error.place, "Connection::destroy()");
    }
    // A failed close keeps the status, so destroy() can be called again; the second call meets no
    // armed failure and brings it to 0.
    EXPECT_EQ(client.status, 2);
    client.destroy();
    EXPECT_EQ(client.status, 0);
}

TEST_F(ConnectionTest, OnlyDatagramsOfExactly1020BytesAreTaken) {
    Connection connection;
    connection.initialize();
    uint8_t buffer[kReceiveBufferSize];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(connection.GetPacket(buffer));
    EXPECT_EQ(buffer[0], 0xEE) << "nothing pending leaves the buffer untouched";
    // Lengths just below and above 1020 catch a check that is off by one or tests only a minimum.
    for (size_t length : {size_t{1}, size_t{1019}, size_t{1021}, size_t{1024}, size_t{4000}}) {
        network_->Inject(std::vector<uint8_t>(length, 0x11));
    }
    std::vector<uint8_t> whole(kPacketSize, 0x22);
    network_->Inject(whole);
    // One call has to discard the five wrong sizes queued ahead to reach the good datagram. The
    // 0x22 fill shows that none of the 0x11 ones was handed over.
    ASSERT_TRUE(connection.GetPacket(buffer));
    EXPECT_EQ(buffer[0], 0x22);
    EXPECT_EQ(buffer[1019], 0x22);
    EXPECT_FALSE(connection.GetPacket(buffer));
    connection.destroy();
}

TEST_F(ConnectionTest, TheManagerRefusesASecondHostAndANinthClient) {
    manager_.initialize();
    EXPECT_NE(manager_.machineId, 0u);
    manager_.AddHost(5);
    try {
        manager_.AddHost(6);
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Host already exists");
        EXPECT_STREQ(error.place, "ConnectionManager::AddHost()");
    }
    EXPECT_EQ(manager_.host->address, 5u);
    for (uint32_t i = 0; i < 8; ++i) {
        manager_.AddClient(100 + i);
    }
    try {
        manager_.AddClient(200);
        FAIL() << "no exception";
    } catch (const GameException& error) {
        EXPECT_STREQ(error.message, "Max number of clients already reached");
        EXPECT_STREQ(error.place, "ConnectionManager::AddClient()");
    }
    EXPECT_EQ(manager_.numClientConnections, 8);
    // A connection that cannot open leaves the counts as they were.
    manager_.RemoveHost();
    sockets_->FailNext(Operation::Bind, 98);
    // The host was removed first; otherwise AddHost would throw "Host already exists", and this
    // check, which looks only at the type, would pass without a bind being tried.
    EXPECT_THROW(manager_.AddHost(5), GameException);
    EXPECT_FALSE(manager_.connectedToHost);
}

TEST_F(ConnectionTest, DestroyClosesTheHostThenTheClientsFromTheLastThenTheBroadcaster) {
    manager_.initialize();
    manager_.AddHost(5);
    manager_.AddClient(10);
    manager_.AddClient(11);
    manager_.AddClient(12);
    // Handles are copied before destroy(), which clears the connections they are read from.
    const platform::net::SocketHandle order[] = {
        manager_.host->socket, manager_.clients[2]->socket, manager_.clients[1]->socket,
        manager_.clients[0]->socket, manager_.broadcaster->socket};
    manager_.destroy();
    ASSERT_EQ(sockets_->Closed().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sockets_->Closed()[i], order[i]) << i;
    }
    EXPECT_EQ(manager_.broadcaster, nullptr);
    EXPECT_FALSE(manager_.connectedToHost);
    EXPECT_EQ(manager_.numClientConnections, 0);
    EXPECT_EQ(network_->OpenSockets(), 0u);
}

TEST_F(ConnectionTest, EveryPacketLeavesThroughTheBroadcasterSealedWithTheMachineId) {
    manager_.broadcastAddress = platform::net::LoopbackBroadcastAddress();
    manager_.initialize();
    manager_.AddHost(5);
    manager_.AddClient(10);
    Packet packet = Packet::Make(1, 2, PacketKind::Commands, 1);
    // The same packet goes out three times, twice addressed to a peer, yet each copy is expected
    // at the broadcast address.
    manager_.SendToHost(packet);
    manager_.SendToClient(0, packet);
    manager_.SendBroadcast(packet);
    ASSERT_EQ(network_->SentLog().size(), 3u);
    for (const auto& sent : network_->SentLog()) {
        EXPECT_EQ(sent.bytes.size(), kPacketSize);
        EXPECT_EQ(sent.address, platform::net::LoopbackBroadcastAddress());
        EXPECT_EQ(sent.port, 8002);
        Packet copy;
        std::memcpy(copy.bytes.data(), sent.bytes.data(), kPacketSize);
        // Packet::Make was given no sender, so the id found here was put in on sending.
        EXPECT_EQ(copy.SenderId(), manager_.machineId);
        EXPECT_TRUE(PacketIntact(copy));
    }
}

TEST_F(ConnectionTest, PeerConnectionsTakeOnlyTheirPeersIntactPackets) {
    manager_.initialize();
    manager_.AddHost(5);
    manager_.AddClient(10);
    manager_.AddClient(11);
    Packet damaged = From(5, 1);
    // Flipping one bit after sealing breaks the seal.
    damaged.bytes[200] ^= 0x40;
    Inject(damaged);
    Inject(From(99, 2));  // a machine this one never shook hands with
    Inject(From(11, 3));
    Inject(From(10, 4));
    Inject(From(5, 5));
    Packet packet;
    // The host's connection has to pass over markers 1 to 4, damaged or from other machines,
    // before it returns 5.
    ASSERT_TRUE(manager_.PollHost(packet));
    EXPECT_EQ(packet.bytes[100], 5);
    EXPECT_FALSE(manager_.PollHost(packet));
    // Client 0's datagram comes first although client 1's arrived earlier.
    int from = -1;
    ASSERT_TRUE(manager_.PollClients(packet, from));
    EXPECT_EQ(from, 0);
    EXPECT_EQ(packet.bytes[100], 4);
    ASSERT_TRUE(manager_.PollClients(packet, from));
    EXPECT_EQ(from, 1);
    EXPECT_EQ(packet.bytes[100], 3);
    EXPECT_FALSE(manager_.PollClients(packet, from));
    // The broadcaster hears every intact packet but not the damaged one.
    int heard = 0;
    while (manager_.PollBroadcast(packet)) {
        ++heard;
    }
    // Five injected less the damaged one leaves four, the stranger's included. The host and client
    // polls took nothing away, as each socket has its own queue.
    EXPECT_EQ(heard, 4);
}

TEST_F(ConnectionTest, RemovingAClientMovesTheLaterOnesDown) {
    manager_.initialize();
    manager_.AddClient(10);
    manager_.AddClient(11);
    manager_.AddClient(12);
    // Client indexes are not stable: 11 moves from slot 1 to 0 and 12 from 2 to 1, so an index
    // kept from before a removal may name another client.
    manager_.RemoveClient(0);
    ASSERT_EQ(manager_.numClientConnections, 2);
    EXPECT_EQ(manager_.clients[0]->address, 11u);
    EXPECT_EQ(manager_.clients[1]->address, 12u);
    // The vacated slot reads null, so client 12 is not listed twice.
    EXPECT_EQ(manager_.clients[2], nullptr);
}

}  // namespace
