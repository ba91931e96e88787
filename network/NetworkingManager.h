#pragma once
// The lockstep game protocol. Machines of one network find each other by broadcast; one hosts,
// the others join. A joining machine receives the host's whole world once (WorldTransfer.cpp);
// from then on only commands travel: each client sends the commands posted on it, the host
// relays its own and every client's to all, and every machine posts the same commands in the
// same order. The host paces every machine at one network frame per 33 ms.
//
// A frame uses it once, in frame loop step 4: RunFrame. The title menu starts a network game
// with StartNetworkGame; key bindings set joinRequested and hostRequested.
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "core/Initializer.h"
#include "match/MatchState.h"
#include "network/ConnectionManager.h"
#include "network/Packet.h"

struct Message;
class Agent;
class GameObject;

// One command on the wire: 8 bytes at offset 8 + 8·k of a Commands or Relay packet.
struct CommandEntry {
    uint8_t player = 0;
    uint8_t code = 0;
    int16_t a = 0;
    int16_t b = 0;
    int16_t c = 0;
};

// A message in its wire form and back: the one place the two convert. The code travels as its
// low byte.
CommandEntry ToCommandEntry(const Message& message);
Message ToMessage(const CommandEntry& entry);

// Wire layouts shared by the protocol and its tests.
namespace wire {
constexpr size_t kEntries = 8;
constexpr size_t kEntrySize = 8;
// 8 + 125·8 = 1008 bytes: the most a packet holds.
constexpr int kMaxEntries = 125;
// Handshake packets: the addressee's and the sender's machine ids.
constexpr size_t kAddressee = 8;
constexpr size_t kSender = 12;
// FrameEnd: the host's elapsed match time, then (in bytes no peer of the plain protocol
// reads) the host's world checksum, the agent count after this frame's joins, and a flag
// that the checksum is present.
constexpr size_t kFrameEndMatchTime = 269;
constexpr size_t kFrameEndChecksum = 273;
constexpr size_t kFrameEndAgentCount = 281;
constexpr size_t kFrameEndFlags = 282;
constexpr uint8_t kFrameEndHasChecksum = 1;
// Every machine rebuilds its world from the pass the host sent in this frame.
constexpr uint8_t kFrameEndRebuild = 2;

void WriteEntry(Packet& packet, int index, const CommandEntry& entry);
CommandEntry ReadEntry(const Packet& packet, int index);
}  // namespace wire

class NetworkingManager : public Initializer {
  public:
    // Roles.
    static constexpr int32_t kNone = 0;
    static constexpr int32_t kClient = 1;
    static constexpr int32_t kHost = 2;

    // Chooses the broadcast destination and the start-up requests before initialize (game/
    // chooses the sockets). The broadcast address defaults to 255.255.255.255, headless to
    // 127.255.255.255, so no headless run broadcasts off the machine. Raises std::runtime_error
    // for a bad address.
    void Configure(bool headless, bool host, bool join, const std::string& broadcast);
    // Name empty, no role, counters zero, then the connection manager (its errors propagate).
    void initialize() override;
    // Stops the connection manager.
    void destroy() override;

    // Frame loop step 4.
    void RunFrame();
    // Begins a 2-second search for a host; without one the machine starts the given match and
    // hosts it.
    void StartNetworkGame(const std::string& stageFile, int botCount);

    // The steps of RunFrame, public for tests.
    void PackLocalCommands();
    void TimedSearch();
    void SearchForHost();
    void ListenForClients();
    void HostFrame();
    void ClientFrame();

    // The world transfer (WorldTransfer.cpp). SendWorld returns once the client acknowledged
    // twice (or went silent); ReceiveWorld returns true once the world is rebuilt, false when
    // the transfer was abandoned and the old world is untouched.
    void SendWorld(int clientIndex);
    bool ReceiveWorld();
    // One pass of a world transfer as it arrives: a setup, the snapshot packets, the end.
    struct WorldPass {
        bool haveSetup = false;
        bool complete = false;
        Packet setup;
        std::vector<Packet> list;
        Packet end;
        // WorldExtra packets: what the live objects carry beyond the plain layout.
        std::vector<Packet> extras;
    };
    enum class PassState { Assembling, Complete, Unsound };
    // Adds one packet of this game to a pass; a setup starts the pass anew, an end whose count
    // does not match drops it (a packet was lost) and waits for the next pass.
    PassState TakeWorldPacket(WorldPass& pass, const Packet& packet);
    // Throws the world away and builds it from a pass, the same way on every machine of the
    // game, so that after a join all worlds are equal; `localPlayer` is the player this
    // machine steers.
    void RebuildWorld(const WorldPass& pass, int32_t localPlayer);
    std::vector<Packet> BuildSnapshot();
    // The whole world as one pass: what SendWorld sends, and what a replay keeps. `player` is
    // the receiver's player, `newcomer` its machine id.
    WorldPass BuildWorldPass(int32_t player, uint32_t newcomer);
    void WriteAgentState(const Agent& agent, Packet& packet);
    // Checks a complete pass; true when every packet of it can be applied.
    bool SnapshotIsSound(const Packet& setup, const std::vector<Packet>& list, const Packet& end,
                         const std::vector<Packet>& extras = {});
    void ApplySnapshot(const Packet& setup, const std::vector<Packet>& list, const Packet& end,
                       const std::vector<Packet>& extras = {});
    // The WorldExtra packets of the live objects BuildSnapshot sends, in the same order.
    std::vector<Packet> BuildExtras();
    void ReadAgentState(const Packet& packet);

    // Leaves the network game: no role, connections closed; a client's match ends and the
    // title returns.
    void LeaveNetworkGame(const char* reason);

    // A checksum of the simulation state every machine of a game must agree on.
    uint64_t WorldChecksum() const;

    // Worlds rebuilt from a pass since start-up (a replay notes the frames they happen in).
    uint64_t worldRebuilds = 0;

    bool joinRequested = false;
    bool hostRequested = false;
    ConnectionManager connections;
    int32_t role = kNone;
    uint8_t sequence = 0;
    uint32_t gameId = 0;
    std::list<Packet> outgoing;
    bool receivingWorld = false;
    // The stage file loaded last; the stage loader writes it.
    MatchState pendingMode = MatchState::Deathmatch;
    std::string pendingStage;
    int32_t pendingBots = 0;
    uint32_t searchStart = 0;
    bool timedSearch = false;
    int32_t seekCounter = 0;
    int32_t announceCounter = 0;

    // Player number each client connection steers, and when it was last heard (ms).
    int32_t clientPlayers[ConnectionManager::kMaxClients] = {};
    uint32_t clientHeard[ConnectionManager::kMaxClients] = {};
    // Network frames since this game began; the same on every machine of the game.
    uint64_t netFrame = 0;
    // Checksums at every 30th network frame since the game began, for comparing machines.
    std::vector<std::pair<uint64_t, uint64_t>> checksumLog;
    // Frames a client compared with the host's checksum, and the first that differed (-1 none).
    uint64_t checkedFrames = 0;
    int64_t desyncFrame = -1;
    // Relay and frame-end packets a client heard for later frames, kept until their frame.
    std::list<Packet> early;
    // Called once per pass of every network wait (tests drive a scripted peer from it).
    std::function<void()> onWaitPass;

  private:
    // True when the wait that began at `since` must end: the program was asked to quit, or
    // `timeoutMs` passed. Pumps window messages now and then so a close request is seen.
    bool WaitMustEnd(uint32_t since, uint32_t timeoutMs);
    // A Commands or Relay packet's entries that every machine may apply; `sender` is the
    // player allowed to steer (-1: any). Empty when the packet itself is malformed.
    std::vector<CommandEntry> SoundEntries(const Packet& packet, int32_t sender) const;
    void PostEntries(const std::vector<CommandEntry>& entries);
    // Drops the client connections that have been silent too long.
    void DropSilentClients();
    // Seats a joining player on the host; the new agent, or null when no seat is free.
    bool CanSeatClient() const;
    void LogChecksum();

    // The checksum of the state this frame began with, and whether this machine joined in the
    // last frame (its first frame's state was not the host's yet).
    uint64_t frameChecksum_ = 0;
    bool justJoined_ = false;
    // The host's last pass sent, and whether this frame's end tells the clients to rebuild
    // their worlds from it.
    WorldPass sentPass_;
    bool rebuiltThisFrame_ = false;
    // When this machine last asked a host to take it, and whether the first shared frame
    // after the join is still to be reported.
    uint32_t joinAsked_ = 0;
    // When the last Seek and Announce went out.
    uint32_t lastSeek_ = 0;
    uint32_t lastAnnounce_ = 0;
    bool reportJoin_ = false;
    // A client's pass of another machine's join, heard while waiting for a frame end.
    WorldPass heardPass_;
    // The clients' Commands packets (sender id, sequence, index) taken in this host frame and
    // in the one before it.
    std::vector<uint64_t> seenCommands_;
    std::vector<uint64_t> seenBefore_;
    // Other clients' Commands packets read while a newcomer was sent its world (connection
    // number, packet), taken by the host frame that follows.
    std::vector<std::pair<int, Packet>> heldCommands_;
    // Most such packets kept; 8 clients send one or two a frame.
    static constexpr size_t kMaxHeldCommands = 64;
};

extern NetworkingManager networkingManager;
