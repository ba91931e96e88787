/*
 * Holds the one process-wide socket backend and the helpers that build and parse IPv4 addresses
 * and draw machine ids. The backend sits in a single owning pointer that both the getter and the
 * installer reach through the same accessor, so a swap takes effect at the next lookup. The
 * address helpers all go through one packing routine, which keeps every result in network byte
 * order.
 */
#include "platform/net/Sockets.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace platform::net {

namespace {

// Built on first use, so code running during static initialisation gets a live backend too.
// Installing another backend first also creates the POSIX one, then replaces it.
std::unique_ptr<Sockets>& Slot() {
    static std::unique_ptr<Sockets> sockets = CreatePosixSockets();
    return sockets;
}

}  // namespace

Sockets& ActiveSockets() {
    return *Slot();
}

// References taken earlier from ActiveSockets dangle after this. The pointer must not be null, as
// ActiveSockets dereferences it unchecked.
void SetActiveSockets(std::unique_ptr<Sockets> sockets) {
    Slot() = std::move(sockets);
}

uint32_t AddressFromOctets(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    // Network byte order is the order of the bytes in memory.
    const uint8_t bytes[4] = {a, b, c, d};
    uint32_t address = 0;
    std::memcpy(&address, bytes, 4);
    return address;
}

bool ParseAddress(const std::string& text, uint32_t& address) {
    unsigned parts[4] = {0, 0, 0, 0};
    size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') {
                return false;
            }
            ++at;
        }
        size_t digits = 0;
        unsigned value = 0;
        // Stopping at three digits keeps the value at 999 or less. In "1234.0.0.1" the 4 is left
        // where a dot is expected, so the text is rejected.
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || value > 255) {
            return false;
        }
        parts[part] = value;
    }
    if (at != text.size()) {
        return false;
    }
    address = AddressFromOctets(static_cast<uint8_t>(parts[0]), static_cast<uint8_t>(parts[1]),
                                static_cast<uint8_t>(parts[2]), static_cast<uint8_t>(parts[3]));
    return true;
}

uint32_t LimitedBroadcastAddress() {
    return AddressFromOctets(255, 255, 255, 255);
}

uint32_t LoopbackBroadcastAddress() {
    return AddressFromOctets(127, 255, 255, 255);
}

uint32_t RandomMachineId() {
    // A handful of draws; zero means "no id" in the protocol, so it is drawn again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        uint32_t id = 0;
        const ssize_t got = getrandom(&id, sizeof id, 0);
        if (got == static_cast<ssize_t>(sizeof id) && id != 0) {
            return id;
        }
        // An interrupted call is tried again; another error ends the draws at once.
        if (got < 0 && errno != EINTR) {
            break;
        }
    }
    // No entropy source answered: mix the process id with the monotonic clock.
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint32_t id = static_cast<uint32_t>(getpid()) * 2654435761u ^
                  static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec);
    return id == 0 ? 1 : id;
}

}  // namespace platform::net
