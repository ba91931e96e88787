#pragma once
// The game's datagram: exactly 1020 bytes, fields little-endian and packed without alignment,
// written and read byte by byte so a float may start at an odd offset.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

constexpr size_t kPacketSize = 1020;
// Receive buffers hold 1024 bytes so that a longer datagram shows itself by its length.
constexpr size_t kReceiveBufferSize = 1024;

// Byte 6 of every packet.
enum class PacketKind : uint8_t {
    Commands = 0,
    Relay = 1,
    WorldSetup = 2,
    NetworkObjects = 3,
    LiveObjects = 4,
    AgentState = 5,
    WorldEnd = 6,
    WorldAck = 7,
    Seek = 12,
    Announce = 13,
    Join = 14,
    SeekReply = 15,
    Welcome = 16,
    Joined = 17,
    FrameEnd = 18,
    // Lockstep state that the agent and object packets have no room for. A peer that knows
    // only the kinds above drops it, and the world-end count leaves it out.
    WorldExtra = 19,
    // A client asks the host to send frames (their relays and frame end) again, or a joining
    // player's world pass; the host answers from what it sent.
    Resend = 20,
};

// Byte 7 of handshake and world packets.
constexpr uint8_t kPacketMarker = 0x42;

struct Packet {
    // Header offsets.
    static constexpr size_t kGameId = 0;
    static constexpr size_t kReserved = 4;
    static constexpr size_t kSequence = 5;
    static constexpr size_t kKind = 6;
    static constexpr size_t kByte7 = 7;
    // The sender's machine id, in bytes no kind uses, stamped on every packet sent, so a
    // receiver can take game packets only from the peer of its handshake.
    static constexpr size_t kSenderId = 1012;

    std::array<uint8_t, kPacketSize> bytes{};

    template <typename T>
    T Read(size_t offset) const {
        static_assert(std::is_arithmetic_v<T>);
        using Raw = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        Raw raw = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            raw = static_cast<Raw>(
                raw | static_cast<Raw>(static_cast<Raw>(bytes[offset + i]) << (8 * i)));
        }
        T value;
        std::memcpy(&value, &raw, sizeof(T));
        return value;
    }

    template <typename T>
    void Write(size_t offset, T value) {
        static_assert(std::is_arithmetic_v<T>);
        using Raw = std::conditional_t<
            sizeof(T) == 1, uint8_t,
            std::conditional_t<sizeof(T) == 2, uint16_t,
                               std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
        Raw raw;
        std::memcpy(&raw, &value, sizeof(T));
        for (size_t i = 0; i < sizeof(T); ++i) {
            bytes[offset + i] = static_cast<uint8_t>(raw >> (8 * i));
        }
    }

    // A 24-bit unsigned field.
    uint32_t Read24(size_t offset) const {
        return static_cast<uint32_t>(bytes[offset]) |
               (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
               (static_cast<uint32_t>(bytes[offset + 2]) << 16);
    }
    void Write24(size_t offset, uint32_t value) {
        bytes[offset] = static_cast<uint8_t>(value);
        bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
        bytes[offset + 2] = static_cast<uint8_t>(value >> 16);
    }

    uint32_t GameId() const { return Read<uint32_t>(kGameId); }
    uint8_t Sequence() const { return bytes[kSequence]; }
    PacketKind Kind() const { return static_cast<PacketKind>(bytes[kKind]); }
    uint8_t Byte7() const { return bytes[kByte7]; }
    uint32_t SenderId() const { return Read<uint32_t>(kSenderId); }

    void SetGameId(uint32_t id) { Write<uint32_t>(kGameId, id); }
    void SetSequence(uint8_t sequence) { bytes[kSequence] = sequence; }
    void SetKind(PacketKind kind) { bytes[kKind] = static_cast<uint8_t>(kind); }
    void SetByte7(uint8_t value) { bytes[kByte7] = value; }
    void SetSenderId(uint32_t id) { Write<uint32_t>(kSenderId, id); }

    // A packet of all zeros but its header.
    static Packet Make(uint32_t gameId, uint8_t sequence, PacketKind kind, uint8_t byte7) {
        Packet packet;
        packet.SetGameId(gameId);
        packet.SetSequence(sequence);
        packet.SetKind(kind);
        packet.SetByte7(byte7);
        return packet;
    }
};
