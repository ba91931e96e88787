#include "network/Connection.h"

#include <cstdio>

#include "core/GameException.h"
#include "network/Packet.h"

namespace {

// A datagram read drops at most this many wrongly sized datagrams before it reports none, so
// a flood cannot hold the frame.
constexpr int kMaxDroppedPerRead = 64;

// Raises `text` with the error number in decimal behind it. Each raise site owns its buffer,
// which outlives the exception.
[[noreturn]] void Raise(char (&buffer)[160], const char* text, int error, const char* place) {
    std::snprintf(buffer, sizeof buffer, "%s%d", text, error);
    throw GameException{buffer, place};
}

}  // namespace

void Connection::initialize() {
    static constexpr const char* kPlace = "Connection::initialize()";
    platform::net::Sockets& sockets = platform::net::ActiveSockets();
    socket = sockets.OpenDatagram();
    if (socket == platform::net::kInvalidSocket) {
        static char message[160];
        Raise(message,
              "Socket unable to be initialized - Winsock Error Code: ", sockets.LastError(),
              kPlace);
    }
    if (sockets.EnableAddressReuse(socket) == platform::net::kSocketError) {
        static char message[160];
        Raise(message,
              "Socket unable to be configured for reuse of port number - Winsock Error Code: ",
              sockets.LastError(), kPlace);
    }
    if (isBroadcaster && sockets.EnableBroadcast(socket) == platform::net::kSocketError) {
        static char message[160];
        Raise(message, "Socket unable to be configured for UDP broadcast - Winsock Error Code: ",
              sockets.LastError(), kPlace);
    }
    // A machine stopped or busy for seconds must still find what was sent meanwhile: ask for
    // room for two thousand datagrams. A smaller buffer is no error; resends cover the rest.
    receiveBuffer = sockets.SetReceiveBuffer(socket, kReceiveBufferBytes);
    localAddr = {kFamilyInet, platform::net::kGamePort, 0};
    if (sockets.Bind(socket, localAddr.address, localAddr.port) == platform::net::kSocketError) {
        const int error = sockets.LastError();
        sockets.Close(socket);
        static char message[160];
        Raise(message, "Bind Failed - Winsock Error Code: ", error, kPlace);
    }
    remoteAddr = {kFamilyInet, platform::net::kGamePort,
                  isBroadcaster ? broadcastAddress : address};
    status = isClient ? 2 : 1;
}

void Connection::destroy() {
    platform::net::Sockets& sockets = platform::net::ActiveSockets();
    if (isBroadcaster) {
        sockets.Close(socket);
        return;
    }
    if (sockets.Close(socket) == platform::net::kSocketError) {
        static char message[160];
        Raise(message, "Socket Close Failed - Winsock Error Code: ", sockets.LastError(),
              "Connection::destroy()");
    }
    status = 0;
}

bool Connection::GetPacket(uint8_t* buffer) {
    platform::net::Sockets& sockets = platform::net::ActiveSockets();
    for (int dropped = 0; dropped < kMaxDroppedPerRead; ++dropped) {
        size_t length = 0;
        switch (sockets.Receive(socket, buffer, kReceiveBufferSize, length)) {
            case platform::net::ReceiveStatus::Empty:
                return false;
            case platform::net::ReceiveStatus::Error: {
                static char message[160];
                Raise(message, "Data Recive Error - Winsock Error Code: ", sockets.LastError(),
                      "Connection::GetPacket()");
            }
            case platform::net::ReceiveStatus::Datagram:
                if (length == kPacketSize) {
                    return true;
                }
                break;
        }
    }
    return false;
}

void Connection::SendPacket(const uint8_t* buffer, int length) {
    platform::net::Sockets& sockets = platform::net::ActiveSockets();
    if (sockets.SendTo(socket, buffer, static_cast<size_t>(length), remoteAddr.address,
                       remoteAddr.port) == platform::net::kSocketError) {
        static char message[160];
        Raise(message, "Send Packet Error - Winsock Error Code: ", sockets.LastError(),
              "Connection::SendPacket()");
    }
}
