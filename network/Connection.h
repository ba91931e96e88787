#pragma once
// One UDP socket of the network game, bound to the game port on every local address with
// address reuse, so a machine can hold several at once. Moves opaque 1020-byte buffers.
#include <cstddef>
#include <cstdint>

#include "core/Initializer.h"
#include "platform/net/Sockets.h"

// An IPv4 endpoint: family, port (host order) and address (network byte order).
struct SocketAddress {
    uint16_t family = 0;
    uint16_t port = 0;
    uint32_t address = 0;
};

class Connection : public Initializer {
  public:
    static constexpr uint16_t kFamilyInet = 2;
    // The receive buffer every connection asks for.
    static constexpr int kReceiveBufferBytes = 2 * 1024 * 1024;

    // Opens the socket, sets address reuse (and broadcast on a broadcaster), binds it to the
    // game port; raises GameException with the system error number behind the text.
    void initialize() override;
    // Closes the socket. A broadcaster's close is not checked; any other failing close raises.
    void destroy() override;

    // Takes one pending datagram of exactly 1020 bytes into `buffer` (1024 bytes); false when
    // none is pending. Datagrams of any other length are dropped: a longer one would have been
    // cut, a shorter one would leave stale bytes behind it. A datagram shorter than the buffer
    // leaves the rest of the buffer as it was.
    bool GetPacket(uint8_t* buffer);
    // Sends `length` bytes of `buffer` to remoteAddr; raises on failure, retries nothing.
    void SendPacket(const uint8_t* buffer, int length);

    uint32_t address = 0;  // the peer (a machine id here), or this machine for a broadcaster
    platform::net::SocketHandle socket = 0;
    SocketAddress localAddr;
    SocketAddress remoteAddr;
    bool isBroadcaster = false;
    bool isClient = false;
    int32_t status = 0;  // 0 closed, 1 open, 2 open client connection
    // The peer seals nothing (it speaks the plain layout): its datagrams are taken unsealed.
    bool plain = false;
    // The receive buffer the system granted (bytes), or -1 when it refused to change it.
    int receiveBuffer = 0;
    // Where a broadcaster sends; every datagram of the game goes there.
    uint32_t broadcastAddress = platform::net::LimitedBroadcastAddress();
};
