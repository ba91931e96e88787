#pragma once
// UDP datagram sockets for the network game: open, configure for address reuse and broadcast,
// bind to the game port, receive without waiting, send to an address, close.
//
// Every operation reports failure the POSIX way (-1, with the system error number kept for
// LastError), so the game can put the number behind its own error texts.
//
// Real backend: POSIX sockets. Test backend: an in-memory network (memory_sockets.h) on which
// every socket bound to a port hears every datagram sent to that port, and which can lose,
// duplicate, reorder and corrupt datagrams on purpose.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::net {

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;
constexpr int kSocketError = -1;

// The one port every socket of the game binds.
constexpr uint16_t kGamePort = 8002;

enum class ReceiveStatus {
    Datagram,  // one datagram was taken; `length` is its real length
    Empty,     // nothing pending (an interrupted call counts as nothing pending)
    Error,     // the call failed; LastError tells why
};

class Sockets {
  public:
    virtual ~Sockets() = default;

    // A new UDP socket, or kInvalidSocket.
    virtual SocketHandle OpenDatagram() = 0;
    // Lets several sockets bind one port; 0 or kSocketError.
    virtual int EnableAddressReuse(SocketHandle socket) = 0;
    // Allows sending to broadcast addresses; 0 or kSocketError.
    virtual int EnableBroadcast(SocketHandle socket) = 0;
    // Binds to `address` (IPv4, network byte order; 0 is every local address) and `port`.
    virtual int Bind(SocketHandle socket, uint32_t address, uint16_t port) = 0;
    // Asks for a receive buffer of at least `bytes` (beyond the system's usual cap where the
    // process may); the size granted, or kSocketError.
    virtual int SetReceiveBuffer(SocketHandle socket, int bytes) = 0;
    // Closes the socket; 0 or kSocketError.
    virtual int Close(SocketHandle socket) = 0;
    // Takes one pending datagram into `buffer` without waiting. A datagram longer than
    // `capacity` is cut to it, but `length` still reports its whole length, so callers can
    // tell a cut datagram from a whole one. Bytes past what arrived are left untouched.
    virtual ReceiveStatus Receive(SocketHandle socket, uint8_t* buffer, size_t capacity,
                                  size_t& length) = 0;
    // Sends `length` bytes to `address`:`port`; the count sent, or kSocketError.
    virtual int SendTo(SocketHandle socket, const uint8_t* data, size_t length, uint32_t address,
                       uint16_t port) = 0;
    // The system error number of the last failed operation.
    virtual int LastError() const = 0;
    // This machine's first IPv4 address as the host-name look-up gives it; false when the
    // look-up fails.
    virtual bool LocalAddress(uint32_t& address) = 0;
};

// The backend every connection uses; POSIX sockets until another is installed.
Sockets& ActiveSockets();
// Installs a backend for the whole process (the previous one is destroyed).
void SetActiveSockets(std::unique_ptr<Sockets> sockets);
std::unique_ptr<Sockets> CreatePosixSockets();

// An IPv4 address in network byte order from its four parts, a.b.c.d.
uint32_t AddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
// Parses dotted-quad text; false for anything else.
bool ParseAddress(const std::string& text, uint32_t& address);
// 255.255.255.255, and the loopback network's broadcast address 127.255.255.255.
uint32_t LimitedBroadcastAddress();
uint32_t LoopbackBroadcastAddress();

// A random non-zero 32-bit number from the operating system, drawn anew on every call. The
// game's own random generator is never touched, so ids do not disturb lockstep play.
uint32_t RandomMachineId();

}  // namespace platform::net
