#pragma once
// Owns every connection of the machine: one broadcaster from start to shutdown, through which
// every datagram leaves for the broadcast address; a host connection on a client; one client
// connection per accepted client on a host. The host and client connections only receive, and
// each takes only the datagrams its peer sent.
#include <cstdint>

#include "core/Initializer.h"
#include "network/Connection.h"
#include "network/Packet.h"

// Stamps the sender's machine id and the packet's checksum into its last eight bytes, as every
// packet sent carries them.
void SealPacket(Packet& packet, uint32_t sender);
// True when the packet's checksum matches its bytes.
bool PacketIntact(const Packet& packet);

class ConnectionManager : public Initializer {
  public:
    static constexpr int kMaxClients = 8;

    ConnectionManager() = default;
    // Moving hands the connections over; the connections a target held are closed first.
    ConnectionManager(ConnectionManager&& other) noexcept;
    ConnectionManager& operator=(ConnectionManager&& other) noexcept;
    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;
    // Asserts that destroy has run.
    ~ConnectionManager() override;

    // Draws the machine id, looks up this machine's address (0 when the look-up fails) and
    // opens the broadcaster; the broadcaster's errors propagate.
    void initialize() override;
    // Closes the host connection, the client connections from the last to the first, then
    // the broadcaster.
    void destroy() override;

    // Opens the host connection for the host with machine id `address`.
    void AddHost(uint32_t address);
    // Opens the next client connection for the client with machine id `address`.
    void AddClient(uint32_t address);
    // Closes the host connection (leaving a game); nothing when there is none.
    void RemoveHost();
    // Closes client connection `clientNum`; the later ones move down by one.
    void RemoveClient(int clientNum);

    // Send one packet through the broadcaster, stamped with this machine's id.
    void SendBroadcast(const Packet& packet);
    void SendToHost(const Packet& packet);
    void SendToClient(int clientNum, const Packet& packet);

    // Read one datagram: from the broadcaster (anyone's), from the host connection (the
    // host's only), or from the first client connection that has one of its own client's.
    // False when there is none.
    bool PollBroadcast(Packet& packet);
    // As PollBroadcast, also taking datagrams of no seal (`sealed` false): a peer of the plain
    // layout seals nothing, and its handshake is read as sent.
    bool PollBroadcast(Packet& packet, bool& sealed);
    bool PollHost(Packet& packet);
    bool PollClients(Packet& packet);
    // As PollClients, also telling which client connection it came from.
    bool PollClients(Packet& packet, int& clientNum);

    bool connectedToHost = false;
    Connection* host = nullptr;
    int32_t numClientConnections = 0;
    Connection* clients[kMaxClients] = {};
    Connection* broadcaster = nullptr;
    uint32_t localAddress = 0;
    uint32_t machineId = 0;
    // Destination of every datagram; set before initialize.
    uint32_t broadcastAddress = platform::net::LimitedBroadcastAddress();

  private:
    void Send(const Packet& packet);
    // Reads `connection` until a datagram its peer sent arrives; false when none is left.
    static bool PollPeer(Connection& connection, Packet& packet);
    // Closes and deletes everything without raising (for moves over a live manager).
    void Release() noexcept;
};
