#pragma once
// The test socket backend: an in-memory network segment.
//
// Every socket bound to a port hears its own copy of every datagram sent to that port, whatever
// the destination address (as every machine of a segment hears a broadcast), the sender's
// sockets included. Several MemorySockets on one MemoryNetwork stand for several machines.
// The network can lose, duplicate, reorder and corrupt copies on purpose, drop copies a test
// picks, take datagrams a test writes by hand, and make any socket call fail with a chosen error.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "platform/net/Sockets.h"

namespace platform::net {

class MemoryNetwork {
  public:
    // Probabilities per delivered copy, 0 to 1.
    struct Faults {
        double loss = 0;
        double duplicate = 0;
        double reorder = 0;  // the copy overtakes the one queued before it
        double corrupt = 0;  // one byte of the copy is changed
    };
    struct Sent {
        std::vector<uint8_t> bytes;
        uint32_t address = 0;
        uint16_t port = 0;
    };

    // `seed` drives the fault draws: a network's own generator, never the game's.
    explicit MemoryNetwork(uint64_t seed = 1);

    void SetFaults(const Faults& faults) { faults_ = faults; }
    // Asked once for every copy about to be queued; true drops that copy.
    std::function<bool(const std::vector<uint8_t>& bytes)> dropFilter;

    // Queues raw bytes on every socket bound to `port`, as if another machine had sent them.
    void Inject(const std::vector<uint8_t>& bytes, uint16_t port = kGamePort);
    // Every datagram sent through the network, in sending order.
    const std::vector<Sent>& SentLog() const { return sent_; }
    void ClearSentLog() { sent_.clear(); }
    // Datagrams waiting on the sockets bound to `port`, summed.
    size_t Pending(uint16_t port = kGamePort) const;
    // Number of open sockets.
    size_t OpenSockets() const;

  private:
    friend class MemorySockets;
    struct Endpoint {
        const void* owner = nullptr;
        bool reuse = false;
        bool broadcast = false;
        bool bound = false;
        uint16_t port = 0;
        // Datagrams the socket holds before further copies are dropped.
        size_t limit = kQueueLimit;
        std::deque<std::vector<uint8_t>> queue;
    };

  public:
    // What one socket holds by default before further copies are dropped, as a full receive
    // buffer; SetReceiveBuffer gives it one datagram per 1024 bytes asked.
    static constexpr size_t kQueueLimit = 4096;

  private:
    void Deliver(const std::vector<uint8_t>& bytes, uint16_t port);
    double Draw();

    Faults faults_;
    uint64_t state_;
    int nextHandle_ = 3;
    std::map<int, Endpoint> endpoints_;
    std::vector<Sent> sent_;
};

class MemorySockets final : public Sockets {
  public:
    enum class Operation {
        Open,
        Reuse,
        Broadcast,
        Bind,
        ReceiveBuffer,
        Close,
        Receive,
        Send,
        LocalAddress
    };

    explicit MemorySockets(std::shared_ptr<MemoryNetwork> network,
                           uint32_t localAddress = AddressFromOctets(10, 0, 0, 1));
    // Sockets left open vanish from the network with their backend.
    ~MemorySockets() override;
    MemorySockets(const MemorySockets&) = delete;
    MemorySockets& operator=(const MemorySockets&) = delete;

    // The next call of `operation` fails with the system error number `error`.
    void FailNext(Operation operation, int error) { failures_[operation] = error; }
    MemoryNetwork& Network() { return *network_; }
    // Every handle this backend closed, in closing order.
    const std::vector<SocketHandle>& Closed() const { return closed_; }

    SocketHandle OpenDatagram() override;
    int EnableAddressReuse(SocketHandle socket) override;
    int EnableBroadcast(SocketHandle socket) override;
    int Bind(SocketHandle socket, uint32_t address, uint16_t port) override;
    int SetReceiveBuffer(SocketHandle socket, int bytes) override;
    int Close(SocketHandle socket) override;
    ReceiveStatus Receive(SocketHandle socket, uint8_t* buffer, size_t capacity,
                          size_t& length) override;
    int SendTo(SocketHandle socket, const uint8_t* data, size_t length, uint32_t address,
               uint16_t port) override;
    int LastError() const override { return lastError_; }
    bool LocalAddress(uint32_t& address) override;

  private:
    // True (with lastError_ set) when a failure was asked for this operation.
    bool Fails(Operation operation);
    MemoryNetwork::Endpoint* Find(SocketHandle socket);

    std::shared_ptr<MemoryNetwork> network_;
    uint32_t localAddress_;
    std::map<Operation, int> failures_;
    std::vector<SocketHandle> closed_;
    int lastError_ = 0;
};

}  // namespace platform::net
