// The real socket backend: POSIX UDP sockets.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/net/Sockets.h"

namespace platform::net {

namespace {

// An interrupted call is tried again this many times before it counts as nothing pending.
constexpr int kInterruptRetries = 4;

// Wraps one or two system calls per method. A failed system call leaves its errno in lastError_
// and the method returns an error value, so the caller reads LastError right after a failure. IPv4
// addresses are passed in network byte order and ports in host order; htons converts the ports
// here.
class PosixSockets final : public Sockets {
  public:
    SocketHandle OpenDatagram() override {
        // SOCK_CLOEXEC keeps the socket out of programs started later, which would otherwise hold
        // its port open.
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (fd < 0) {
            lastError_ = errno;
            return kInvalidSocket;
        }
        return fd;
    }

    int EnableAddressReuse(SocketHandle socket) override { return SetFlag(socket, SO_REUSEADDR); }

    int EnableBroadcast(SocketHandle socket) override { return SetFlag(socket, SO_BROADCAST); }

    // The address goes in unconverted. Port 0 lets the kernel pick a free port.
    int Bind(SocketHandle socket, uint32_t address, uint16_t port) override {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = address;
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
            lastError_ = errno;
            return kSocketError;
        }
        return 0;
    }

    // Returns the size the kernel reports, not the size asked for. Linux doubles the request for
    // its own bookkeeping, so 65536 granted in full reads back as 131072.
    int SetReceiveBuffer(SocketHandle socket, int bytes) override {
        // SO_RCVBUFFORCE passes net.core.rmem_max for a privileged process; others get what
        // SO_RCVBUF grants under that cap.
        if (::setsockopt(socket, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0 &&
            ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
            lastError_ = errno;
            return kSocketError;
        }
        int granted = 0;
        socklen_t length = sizeof granted;
        if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &granted, &length) != 0) {
            lastError_ = errno;
            return kSocketError;
        }
        return granted;
    }

    // A failed close is not retried: Linux has released the descriptor even on EINTR, and its
    // number may already belong to something else.
    int Close(SocketHandle socket) override {
        if (::close(socket) != 0) {
            lastError_ = errno;
            return kSocketError;
        }
        return 0;
    }

    // Sets length only for Datagram. It may exceed capacity: a 1500-byte datagram read into 512
    // bytes fills the buffer and gives 1500, so compare the two before using the data.
    ReceiveStatus Receive(SocketHandle socket, uint8_t* buffer, size_t capacity,
                          size_t& length) override {
        for (int attempt = 0; attempt <= kInterruptRetries; ++attempt) {
            // MSG_TRUNC makes the call return the datagram's real length even when the
            // buffer cut it; MSG_DONTWAIT keeps it from waiting, with no select and so no
            // limit on descriptor numbers.
            const ssize_t got = ::recv(socket, buffer, capacity, MSG_DONTWAIT | MSG_TRUNC);
            // Zero is a valid empty datagram, not an end of stream as it would be on TCP.
            if (got >= 0) {
                length = static_cast<size_t>(got);
                return ReceiveStatus::Datagram;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return ReceiveStatus::Empty;
            }
            lastError_ = errno;
            return ReceiveStatus::Error;
        }
        return ReceiveStatus::Empty;
    }

    int SendTo(SocketHandle socket, const uint8_t* data, size_t length, uint32_t address,
               uint16_t port) override {
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        remote.sin_addr.s_addr = address;
        // One first try plus kInterruptRetries more, five in all.
        for (int attempt = 0; attempt <= kInterruptRetries; ++attempt) {
            const ssize_t sent = ::sendto(
                socket, data, length, 0, reinterpret_cast<const sockaddr*>(&remote), sizeof remote);
            if (sent >= 0) {
                return static_cast<int>(sent);
            }
            if (errno != EINTR) {
                break;
            }
        }
        // Reached after a real error or after the last interrupted try; errno still belongs to
        // that sendto.
        lastError_ = errno;
        return kSocketError;
    }

    int LastError() const override { return lastError_; }

    // Looks up the machine's own host name and takes the first IPv4 result, which may be a
    // loopback address if the hosts file says so.
    bool LocalAddress(uint32_t& address) override {
        // The last byte is kept out of gethostname's reach, so a cut name still ends in zero.
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0) {
            lastError_ = errno;
            return false;
        }
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        addrinfo* found = nullptr;
        // getaddrinfo reports through its own codes, so lastError_ keeps its earlier value here.
        if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
            return false;
        }
        sockaddr_in first{};
        // Copied out before the list is freed; the AF_INET hint makes the entry a sockaddr_in.
        std::memcpy(&first, found->ai_addr, sizeof first);
        address = first.sin_addr.s_addr;
        ::freeaddrinfo(found);
        return true;
    }

  private:
    int SetFlag(SocketHandle socket, int option) {
        const int one = 1;
        if (::setsockopt(socket, SOL_SOCKET, option, &one, sizeof one) != 0) {
            lastError_ = errno;
            return kSocketError;
        }
        return 0;
    }

    // The errno of the latest failure recorded; a success does not clear it.
    int lastError_ = 0;
};

}  // namespace

std::unique_ptr<Sockets> CreatePosixSockets() {
    return std::make_unique<PosixSockets>();
}

}  // namespace platform::net
