/*
 * Simulates a network segment in memory for socket code under test. The network object owns the
 * endpoints, their queues and the log of sent datagrams, while each backend sharing it acts on the
 * endpoints it opened itself. A send is logged, then offered to every socket bound to the port,
 * where filtering, faults and the queue limit decide what is stored until a receive takes it.
 * Socket calls first consume a failure scheduled for them and only then check the handle.
 */
#include "platform/net/memory_sockets.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace platform::net {

// A zero state would stay zero through every shift and XOR, so a zero seed is swapped for a fixed
// non-zero one.
MemoryNetwork::MemoryNetwork(uint64_t seed) : state_(seed == 0 ? 0x9E3779B97F4A7C15ull : seed) {}

double MemoryNetwork::Draw() {
    // xorshift64*: enough for fault draws, and independent of the game's generator.
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const uint64_t value = state_ * 0x2545F4914F6CDD1Dull;
    // Dropping 11 of 64 bits leaves 53, which a double holds exactly; dividing by 2 to the 53rd
    // gives a value from 0 up to but not including 1.
    return static_cast<double>(value >> 11) / 9007199254740992.0;
}

// Faults are decided separately for each receiving socket, so one may lose a datagram another
// gets. A draw is taken only when its fault is enabled, so the same seed, settings and traffic
// repeat the same outcome; reordering these checks changes it.
void MemoryNetwork::Deliver(const std::vector<uint8_t>& bytes, uint16_t port) {
    for (auto& [handle, endpoint] : endpoints_) {
        if (!endpoint.bound || endpoint.port != port) {
            continue;
        }
        // Runs before corruption and duplication, so the filter sees the bytes as sent. It must
        // not open or close sockets on this network, because the endpoint map is being walked.
        if (dropFilter && dropFilter(bytes)) {
            continue;
        }
        if (faults_.loss > 0 && Draw() < faults_.loss) {
            continue;
        }
        std::vector<uint8_t> copy = bytes;
        if (faults_.corrupt > 0 && !copy.empty() && Draw() < faults_.corrupt) {
            const size_t at = static_cast<size_t>(Draw() * static_cast<double>(copy.size()));
            // The mask lies between 1 and 254, never 0, so the chosen byte is sure to change.
            copy[at < copy.size() ? at : 0] ^= static_cast<uint8_t>(1 + (Draw() * 254.0));
        }
        const int copies = (faults_.duplicate > 0 && Draw() < faults_.duplicate) ? 2 : 1;
        for (int n = 0; n < copies; ++n) {
            if (endpoint.queue.size() >= endpoint.limit) {
                break;
            }
            if (faults_.reorder > 0 && !endpoint.queue.empty() && Draw() < faults_.reorder) {
                // Inserting before the last entry turns a queue of A, B into A, C, B when C
                // arrives. An empty queue has nothing to overtake, hence the check above.
                endpoint.queue.insert(endpoint.queue.end() - 1, copy);
            } else {
                endpoint.queue.push_back(copy);
            }
        }
    }
}

void MemoryNetwork::Inject(const std::vector<uint8_t>& bytes, uint16_t port) {
    Deliver(bytes, port);
}

size_t MemoryNetwork::Pending(uint16_t port) const {
    size_t count = 0;
    for (const auto& [handle, endpoint] : endpoints_) {
        if (endpoint.bound && endpoint.port == port) {
            count += endpoint.queue.size();
        }
    }
    return count;
}

size_t MemoryNetwork::OpenSockets() const {
    return endpoints_.size();
}

MemorySockets::MemorySockets(std::shared_ptr<MemoryNetwork> network, uint32_t localAddress)
    : network_(std::move(network)), localAddress_(localAddress) {}

MemorySockets::~MemorySockets() {
    for (auto at = network_->endpoints_.begin(); at != network_->endpoints_.end();) {
        // Other backends may share the network, so only this one's endpoints go. Erasing returns
        // the next iterator, which keeps the walk valid.
        at = at->second.owner == this ? network_->endpoints_.erase(at) : std::next(at);
    }
}

// A scheduled failure is used up by the call that meets it, so the following call runs normally.
bool MemorySockets::Fails(Operation operation) {
    const auto found = failures_.find(operation);
    if (found == failures_.end()) {
        return false;
    }
    lastError_ = found->second;
    failures_.erase(found);
    return true;
}

// A handle opened by another backend on the same network counts as unknown, as if it belonged to
// another machine.
MemoryNetwork::Endpoint* MemorySockets::Find(SocketHandle socket) {
    const auto found = network_->endpoints_.find(socket);
    if (found == network_->endpoints_.end() || found->second.owner != this) {
        return nullptr;
    }
    return &found->second;
}

SocketHandle MemorySockets::OpenDatagram() {
    if (Fails(Operation::Open)) {
        return kInvalidSocket;
    }
    // Handles only count upwards and are not reused after a close, so a stale one cannot reach a
    // newer socket.
    const int handle = network_->nextHandle_++;
    network_->endpoints_[handle].owner = this;
    return handle;
}

int MemorySockets::EnableAddressReuse(SocketHandle socket) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Reuse)) {
        return kSocketError;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return kSocketError;
    }
    endpoint->reuse = true;
    return 0;
}

int MemorySockets::EnableBroadcast(SocketHandle socket) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Broadcast)) {
        return kSocketError;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return kSocketError;
    }
    endpoint->broadcast = true;
    return 0;
}

// The address is ignored; only the port decides what a socket hears.
int MemorySockets::Bind(SocketHandle socket, uint32_t /*address*/, uint16_t port) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Bind)) {
        return kSocketError;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return kSocketError;
    }
    if (endpoint->bound) {
        lastError_ = EINVAL;
        return kSocketError;
    }
    // A port is shared only when every socket on it asked for address reuse.
    for (const auto& [handle, other] : network_->endpoints_) {
        // Both sides must have enabled reuse before this point: if the first socket bound without
        // it, a second one asking for it still gets EADDRINUSE.
        if (other.bound && other.port == port && !(other.reuse && endpoint->reuse)) {
            lastError_ = EADDRINUSE;
            return kSocketError;
        }
    }
    endpoint->bound = true;
    endpoint->port = port;
    return 0;
}

int MemorySockets::SetReceiveBuffer(SocketHandle socket, int bytes) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::ReceiveBuffer)) {
        return kSocketError;
    }
    if (endpoint == nullptr || bytes <= 0) {
        lastError_ = endpoint == nullptr ? EBADF : EINVAL;
        return kSocketError;
    }
    // Converts bytes to a count of datagrams, whatever their size: 65536 gives 64. Datagrams
    // already queued beyond a lowered limit stay.
    endpoint->limit = static_cast<size_t>(bytes) / 1024;
    return bytes;
}

// A scheduled failure leaves the socket open with its queue intact. Success discards waiting
// datagrams and records the handle.
int MemorySockets::Close(SocketHandle socket) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Close)) {
        return kSocketError;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return kSocketError;
    }
    network_->endpoints_.erase(socket);
    closed_.push_back(socket);
    return 0;
}

ReceiveStatus MemorySockets::Receive(SocketHandle socket, uint8_t* buffer, size_t capacity,
                                     size_t& length) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Receive)) {
        return ReceiveStatus::Error;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return ReceiveStatus::Error;
    }
    if (endpoint->queue.empty()) {
        return ReceiveStatus::Empty;
    }
    const std::vector<uint8_t> datagram = std::move(endpoint->queue.front());
    endpoint->queue.pop_front();
    length = datagram.size();
    // With a capacity of 64, a 100-byte datagram yields 64 bytes and a length of 100; the
    // remaining 36 are gone, since the entry has left the queue.
    std::memcpy(buffer, datagram.data(), datagram.size() < capacity ? datagram.size() : capacity);
    return ReceiveStatus::Datagram;
}

int MemorySockets::SendTo(SocketHandle socket, const uint8_t* data, size_t length, uint32_t address,
                          uint16_t port) {
    MemoryNetwork::Endpoint* endpoint = Find(socket);
    if (Fails(Operation::Send)) {
        return kSocketError;
    }
    if (endpoint == nullptr) {
        lastError_ = EBADF;
        return kSocketError;
    }
    uint8_t lastByte = 0;
    std::memcpy(&lastByte, reinterpret_cast<const uint8_t*>(&address) + 3, 1);
    // A broadcast address (host part all ones) needs the broadcast option, as on Linux.
    if (lastByte == 255 && !endpoint->broadcast) {
        lastError_ = EACCES;
        return kSocketError;
    }
    std::vector<uint8_t> bytes(data, data + length);
    // Logged before delivery, so datagrams that are then lost or have no listener still appear.
    // The sender likewise gets the full length back whatever happens to the copies.
    network_->sent_.push_back({bytes, address, port});
    network_->Deliver(bytes, port);
    return static_cast<int>(length);
}

bool MemorySockets::LocalAddress(uint32_t& address) {
    if (Fails(Operation::LocalAddress)) {
        return false;
    }
    address = localAddress_;
    return true;
}

}  // namespace platform::net
