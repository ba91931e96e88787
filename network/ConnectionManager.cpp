/*
 * Sends packets through one broadcast socket and sorts what arrives by checksum and sender id. A
 * send seals a copy of the packet and hands it to the broadcaster; a peer read takes datagrams
 * from that peer's own socket until one carries the id the connection was opened with. The
 * connections are owned raw pointers: client slots below numClientConnections are live, those from
 * it on are null. initialize must run before a send, and destroy before destruction.
 */
#include "network/ConnectionManager.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include <xxhash.h>

#include "core/GameException.h"

namespace {

// Datagrams of other senders dropped by one peer read before it reports none.
constexpr int kMaxForeignPerRead = 256;
// The last four bytes of every packet: a checksum of the bytes before them, so a datagram
// damaged on the way (or made up) is dropped.
constexpr size_t kPacketCheck = 1016;
constexpr uint32_t kCheckSeed = 0x54616D6F;

uint32_t PacketCheck(const Packet& packet) {
    return XXH32(packet.bytes.data(), kPacketCheck, kCheckSeed);
}

bool Intact(const Packet& packet) {
    return packet.Read<uint32_t>(kPacketCheck) == PacketCheck(packet);
}

// Closes a connection and frees it, also when closing raises.
void CloseAndDelete(Connection* connection) {
    const std::unique_ptr<Connection> owned(connection);
    owned->destroy();
}

// A new connection to `address`, started; freed again when starting raises.
Connection* OpenConnection(uint32_t address, bool isClient) {
    auto connection = std::make_unique<Connection>();
    connection->address = address;
    connection->isClient = isClient;
    connection->initialize();
    return connection.release();
}

}  // namespace

// The id goes in first because the checksum covers bytes 0 to 1015, the id among them; in the
// other order the receiver would find the packet damaged.
void SealPacket(Packet& packet, uint32_t sender) {
    packet.SetSenderId(sender);
    packet.Write<uint32_t>(kPacketCheck, PacketCheck(packet));
}

bool PacketIntact(const Packet& packet) {
    return Intact(packet);
}

ConnectionManager::ConnectionManager(ConnectionManager&& other) noexcept {
    *this = std::move(other);
}

ConnectionManager& ConnectionManager::operator=(ConnectionManager&& other) noexcept {
    if (this == &other) {
        return *this;
    }
    // Must come before the pointers are overwritten, or the old connections would leak. The source
    // is then left empty, so its destructor's asserts hold; its ids and addresses are only copied.
    Release();
    connectedToHost = std::exchange(other.connectedToHost, false);
    host = std::exchange(other.host, nullptr);
    numClientConnections = std::exchange(other.numClientConnections, 0);
    for (int i = 0; i < kMaxClients; ++i) {
        clients[i] = std::exchange(other.clients[i], nullptr);
    }
    broadcaster = std::exchange(other.broadcaster, nullptr);
    localAddress = other.localAddress;
    machineId = other.machineId;
    broadcastAddress = other.broadcastAddress;
    return *this;
}

ConnectionManager::~ConnectionManager() {
    assert(!broadcaster);
    assert(!connectedToHost);
    assert(numClientConnections == 0);
}

// Closes the sockets directly, ignoring the results: Connection::destroy can raise, which would
// end the program inside a noexcept function.
void ConnectionManager::Release() noexcept {
    platform::net::Sockets& sockets = platform::net::ActiveSockets();
    if (connectedToHost) {
        sockets.Close(host->socket);
        delete host;
        host = nullptr;
        connectedToHost = false;
    }
    while (numClientConnections > 0) {
        --numClientConnections;
        sockets.Close(clients[numClientConnections]->socket);
        delete clients[numClientConnections];
        clients[numClientConnections] = nullptr;
    }
    if (broadcaster != nullptr) {
        sockets.Close(broadcaster->socket);
        delete broadcaster;
        broadcaster = nullptr;
    }
}

void ConnectionManager::initialize() {
    // The socket library needs no start-up here. Ids are drawn from the operating system, so
    // two machines (or two processes of one) never share one.
    machineId = platform::net::RandomMachineId();
    localAddress = 0;
    platform::net::ActiveSockets().LocalAddress(localAddress);
    broadcaster = new Connection();
    broadcaster->address = localAddress;
    broadcaster->isBroadcaster = true;
    broadcaster->isClient = false;
    // Has to be set before the broadcaster starts: Connection::initialize copies it into
    // remoteAddr, which is what sends use.
    broadcaster->broadcastAddress = broadcastAddress;
    try {
        broadcaster->initialize();
    } catch (...) {
        delete broadcaster;
        broadcaster = nullptr;
        throw;
    }
}

void ConnectionManager::destroy() {
    RemoveHost();
    while (numClientConnections > 0) {
        // The count drops and the slot is cleared before the close, so if closing raises, no freed
        // pointer stays behind and a second destroy goes on with the rest.
        --numClientConnections;
        CloseAndDelete(std::exchange(clients[numClientConnections], nullptr));
    }
    if (broadcaster != nullptr) {
        broadcaster->destroy();
        delete broadcaster;
        broadcaster = nullptr;
    }
}

void ConnectionManager::AddHost(uint32_t address) {
    if (connectedToHost) {
        throw GameException{"Host already exists", "ConnectionManager::AddHost()"};
    }
    host = OpenConnection(address, false);
    // Set only once the connection is open: when OpenConnection raises, the manager still counts
    // as having no host.
    connectedToHost = true;
}

void ConnectionManager::AddClient(uint32_t address) {
    if (numClientConnections >= kMaxClients) {
        throw GameException{"Max number of clients already reached",
                            "ConnectionManager::AddClient()"};
    }
    clients[numClientConnections] = OpenConnection(address, true);
    numClientConnections += 1;
}

void ConnectionManager::RemoveHost() {
    if (!connectedToHost) {
        return;
    }
    connectedToHost = false;
    CloseAndDelete(std::exchange(host, nullptr));
}

// Keeps the live slots contiguous: removing 1 of 3 moves client 2 into slot 1 and clears slot 2.
// Arrays indexed by client number must shift the same way, as NetworkingManager::ForgetClient
// does.
void ConnectionManager::RemoveClient(int clientNum) {
    assert(clientNum >= 0 && clientNum < numClientConnections);
    Connection* closing = clients[clientNum];
    for (int i = clientNum; i + 1 < numClientConnections; ++i) {
        clients[i] = clients[i + 1];
    }
    numClientConnections -= 1;
    clients[numClientConnections] = nullptr;
    CloseAndDelete(closing);
}

void ConnectionManager::Send(const Packet& packet) {
    // Sealing a copy leaves the caller's packet untouched, so the host can keep it in its history
    // and send it again.
    Packet stamped = packet;
    SealPacket(stamped, machineId);
    broadcaster->SendPacket(stamped.bytes.data(), static_cast<int>(kPacketSize));
}

void ConnectionManager::SendBroadcast(const Packet& packet) {
    Send(packet);
}

void ConnectionManager::SendToHost(const Packet& packet) {
    assert(connectedToHost);
    Send(packet);
}

void ConnectionManager::SendToClient(int clientNum, const Packet& packet) {
    // Every datagram goes to the broadcast address; the number only has to name a client.
    if (clientNum < 0 || clientNum >= numClientConnections) {
        return;
    }
    Send(packet);
}

// Each datagram is copied into `packet` before it is judged, so after false `packet` may hold a
// foreign or damaged one. The limit of 256 keeps a busy network from holding the caller here.
bool ConnectionManager::PollPeer(Connection& connection, Packet& packet) {
    uint8_t buffer[kReceiveBufferSize];
    for (int foreign = 0; foreign < kMaxForeignPerRead; ++foreign) {
        if (!connection.GetPacket(buffer)) {
            return false;
        }
        std::memcpy(packet.bytes.data(), buffer, kPacketSize);
        if (!Intact(packet)) {
            // A peer of the plain layout seals nothing, and tells nothing of who sent it.
            if (connection.plain) {
                return true;
            }
            continue;
        }
        // Every socket of the machine hears every datagram: keep only the peer's own.
        if (packet.SenderId() == connection.address && !connection.plain) {
            return true;
        }
    }
    return false;
}

bool ConnectionManager::PollBroadcast(Packet& packet) {
    uint8_t buffer[kReceiveBufferSize];
    for (int damaged = 0; damaged < kMaxForeignPerRead; ++damaged) {
        if (broadcaster == nullptr || !broadcaster->GetPacket(buffer)) {
            return false;
        }
        std::memcpy(packet.bytes.data(), buffer, kPacketSize);
        if (Intact(packet)) {
            return true;
        }
    }
    return false;
}

// Reads a single datagram and skips none, so a damaged packet also arrives with `sealed` false;
// the caller must judge the contents. `sealed` is not written when the result is false.
bool ConnectionManager::PollBroadcast(Packet& packet, bool& sealed) {
    uint8_t buffer[kReceiveBufferSize];
    if (broadcaster == nullptr || !broadcaster->GetPacket(buffer)) {
        return false;
    }
    std::memcpy(packet.bytes.data(), buffer, kPacketSize);
    sealed = Intact(packet);
    return true;
}

bool ConnectionManager::PollHost(Packet& packet) {
    return connectedToHost && PollPeer(*host, packet);
}

bool ConnectionManager::PollClients(Packet& packet) {
    int clientNum = 0;
    return PollClients(packet, clientNum);
}

// Each call scans from client 0, so a lower-numbered client's queue empties before a later one is
// read. Call until false to drain them all; `clientNum` is set only on true.
bool ConnectionManager::PollClients(Packet& packet, int& clientNum) {
    for (int i = 0; i < numClientConnections; ++i) {
        if (PollPeer(*clients[i], packet)) {
            clientNum = i;
            return true;
        }
    }
    return false;
}
