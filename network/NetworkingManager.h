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
#include <map>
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
// FrameEnd: for each client connection, its machine id (u32) and the last command batch the
// host took from it (u32), so the client stops sending those again; a zero id ends the list.
constexpr size_t kFrameEndAcks = 284;
constexpr size_t kFrameEndAckSize = 8;

// Commands and Relay: bytes past the 125 entries. A packet's index within its frame (Relay,
// and Commands of no batch number), then the 24-bit number of the client's command batch at
// offset 8 (0: none). Behind a Commands packet's own entries follow earlier batches the host
// has not acknowledged yet, oldest first, each a 24-bit number, a count and its entries; a
// zero number ends them.
constexpr size_t kPacketIndex = 1008;
constexpr size_t kBatch = 1009;
constexpr size_t kEntriesEnd = 1008;
constexpr size_t kBlockHeader = 4;

// Resend: the sequence of the first frame wanted and how many frames from it (0: none), and
// a flag asking for the world pass of the latest join.
constexpr size_t kResendFirst = 8;
constexpr size_t kResendCount = 9;
constexpr size_t kResendFlags = 10;
constexpr uint8_t kResendWorld = 1;
// ... or, after a desync, a fresh pass of the host's world that every machine rebuilds from.
constexpr uint8_t kResendRepair = 2;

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
    // Ends such a search before it found or began a game (Escape): the machine stays where it
    // was, and the search's text goes.
    void CancelSearch();

    // The steps of RunFrame, public for tests.
    void PackLocalCommands();
    void TimedSearch();
    void SearchForHost();
    void ListenForClients();
    void HostFrame();
    void ClientFrame();
    // ClientFrame with a host of the plain layout, as that layout's client runs it.
    void PlainClientFrame();

    // The world transfer (WorldTransfer.cpp). SendWorld returns once the client acknowledged
    // twice (or went silent); ReceiveWorld returns true once the world is rebuilt, false when
    // the transfer was abandoned and the old world is untouched.
    void SendWorld(int clientIndex);
    // Builds the pass SendWorld sends (the host's world now, for the player of client
    // connection `clientIndex`), numbered, as the host's last pass; SendPass sends it once.
    void BuildPass(int clientIndex);
    void SendPass(int clientIndex);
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
        // A numbered pass (0: of the plain layout) and its packets by place, as they arrive.
        uint16_t number = 0;
        std::map<uint16_t, Packet> parts;
    };
    // Unsound: a pass that cannot be applied here (the join is abandoned); Dropped: a numbered
    // pass that did not hold together, whose next sending is waited for.
    enum class PassState { Assembling, Complete, Unsound, Dropped };
    // Adds one packet of this game to a pass; a setup starts the pass anew, an end whose count
    // does not match drops it (a packet was lost) and waits for the next pass.
    PassState TakeWorldPacket(WorldPass& pass, const Packet& packet);
    PassState TakeNumberedPacket(WorldPass& pass, const Packet& packet, uint16_t position,
                                 uint16_t number);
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
    // Gives every agent the pass marks as a bot a new brain, at the pass's skill, and takes
    // the bots' shared strafe interval from it.
    void SeatBots(const Packet& setup, const std::vector<Packet>& list);

    // Leaves the network game: no role, connections closed; a client's match ends and the
    // title returns.
    void LeaveNetworkGame(const char* reason);

    // A checksum of the simulation state every machine of a game must agree on.
    uint64_t WorldChecksum() const;

    // True on a client that holds the whole of its next frame already: it is behind the host
    // and runs that frame at once, without waiting for the display.
    bool FrameWaiting();

    // What the rest of the game reads.
    int32_t Role() const { return role; }
    uint32_t GameId() const { return gameId; }
    // The sequence number of the network frame this machine runs next.
    uint8_t Sequence() const { return sequence; }
    uint32_t MachineId() const { return connections.machineId; }
    // Client connections a host holds (0 elsewhere).
    int32_t ClientCount() const { return connections.numClientConnections; }
    // True while a world pass is being taken in (the follow camera holds still).
    bool ReceivingWorld() const { return receivingWorld; }
    // True while StartNetworkGame's search runs.
    bool Searching() const { return timedSearch; }
    bool JoinRequested() const { return joinRequested; }
    bool HostRequested() const { return hostRequested; }
    uint64_t WorldRebuilds() const { return worldRebuilds; }
    uint64_t NetFrame() const { return netFrame; }
    const std::vector<std::pair<uint64_t, uint64_t>>& ChecksumLog() const { return checksumLog; }
    uint64_t CheckedFrames() const { return checkedFrames; }
    int64_t DesyncFrame() const { return desyncFrame; }
    uint64_t Repairs() const { return repairs; }
    uint64_t SeatTakeovers() const { return seatTakeovers; }
    uint64_t BotReplacements() const { return botReplacements; }
    uint64_t ResendsAsked() const { return resendsAsked; }
    uint64_t FramesResent() const { return framesResent; }
    uint32_t LongestWaitMs() const { return longestWait; }

    // Asks RunFrame to search for a host and join it, or to host a game (the Join and Host key
    // bindings).
    void RequestJoin() { joinRequested = true; }
    void RequestHost() { hostRequested = true; }
    // Installs what a desync report holds: the world dump and the path of the replay being
    // written (empty when none). Without them a report holds neither.
    void InstallDesyncReport(std::function<std::string()> describe,
                             std::function<std::string()> replayPath);

  private:
    friend struct NetworkingManagerProbe;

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
    // A headless host runs at the network rate from the start, before anyone joins (a window's
    // display paces a windowed one).
    bool paceHosting = false;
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
    // Relay and frame-end packets a client heard for this and later frames, kept until their
    // frame.
    std::list<Packet> early;
    // Frames a client asked the host to send again, and frames the host sent again.
    uint64_t resendsAsked = 0;
    // Desyncs repaired: worlds rebuilt from a pass the host sent because a client's differed.
    uint64_t repairs = 0;
    // Seats of this game that changed hands: a joining player took over a bot's seat, or a
    // player who left was replaced by a bot.
    uint64_t seatTakeovers = 0;
    uint64_t botReplacements = 0;
    // The world dump a desync report holds (installed by the game; none in tests).
    std::function<std::string()> describeWorld;
    // The replay file being written, which a desync report names (installed by the game; empty
    // when none is written).
    std::function<std::string()> currentReplayPath;
    uint64_t framesResent = 0;
    // The longest a client waited for one frame (ms).
    uint32_t longestWait = 0;
    // Called once per pass of every network wait (tests drive a scripted peer from it).
    std::function<void()> onWaitPass;

    // True when the wait that began at `since` must end: the program was asked to quit, or
    // `timeoutMs` passed. Pumps window messages now and then so a close request is seen; a wait
    // that goes on idles the clock for a moment first (every caller has nothing to read then).
    bool WaitMustEnd(uint32_t since, uint32_t timeoutMs);
    // A Commands or Relay packet's entries that every machine may apply; `sender` is the
    // player allowed to steer (-1: any). Empty when the packet itself is malformed.
    std::vector<CommandEntry> SoundEntries(const Packet& packet, int32_t sender) const;
    void PostEntries(const std::vector<CommandEntry>& entries);
    // Drops the client connections that have been silent too long.
    void DropSilentClients();
    // True when a joining player can be seated: a bot's seat to take over, or room for a new
    // one. A peer of the plain layout runs no bots, so it joins only a game without any besides
    // the host's own seat (which the autopilot may steer), and only into room for a new one.
    bool CanSeatClient(bool plain = false) const;
    // The seat a joining player takes over: the lowest-numbered bot's, never the host's own;
    // -1 none.
    int FreeBotSeat() const;
    // Seats of players who left, which bots take over at the host's next rebuild.
    std::vector<int32_t> seatsForBots_;
    void LogChecksum();
    // Reads everything the host sent that is waiting: frame packets into `early`, another
    // machine's world pass into heardPass_.
    void DrainHost();
    // Takes frame `seq` out of `early` when it is whole: its frame end and its relays in the
    // host's order.
    bool TakeFrame(uint8_t seq, Packet& end, std::vector<Packet>& relays);
    bool FrameComplete(uint8_t seq) const;
    // The frame end of frame `seq` when the frame is whole, else null.
    const Packet* WholeFrameEnd(uint8_t seq) const;
    // Asks the host for the frames from `sequence` that are not whole yet.
    void AskForFrames(bool world);
    // The host's answer to a Resend.
    void AnswerResend(const Packet& request);
    // A client's Commands packets of this frame, each with the unacknowledged batches behind.
    void SendCommands();
    // The host's reading of a client's numbered batches; the entries to relay, in order.
    void TakeBatches(const Packet& packet, int from, std::vector<std::vector<CommandEntry>>& lists);
    // Keeps the per-client arrays in step when client connection `i` closes.
    void ForgetClient(int i);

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
    // Broadcasts a handshake of `kind` once `counter` frames and the handshake interval have
    // passed since `last`, and starts both again.
    void BroadcastWhenDue(PacketKind kind, int32_t& counter, uint32_t& last);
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

    // What the host sent in each of its last frames, to send again when a client asks.
    struct SentFrame {
        uint8_t sequence = 0;
        std::vector<Packet> relays;
        Packet end;
    };
    std::list<SentFrame> history_;
    // The last command batch the host took from each client connection.
    uint32_t clientBatch_[ConnectionManager::kMaxClients] = {};
    // A client's command batches: the number of the next, and those the host has not
    // acknowledged yet, oldest first.
    uint32_t nextBatch_ = 1;
    std::list<std::pair<uint32_t, std::vector<CommandEntry>>> unacked_;
    // When a client last heard its host, and last asked it for frames.
    uint32_t hostHeard_ = 0;
    uint32_t lastAsk_ = 0;
    // The last join ended because the host's world did not come in time (worth a new search).
    bool joinTimedOut_ = false;
    // A client asked the host for its world after a desync and waits for it; a host was
    // asked for it this frame.
    bool repairAsked_ = false;
    uint32_t repairAskedAt_ = 0;
    bool repairWanted_ = false;
    // One past the network frame of the host's last repair; 0 none yet.
    uint64_t lastRepair_ = 0;
    // Writes the desync report file of a client.
    void ReportDesync(uint64_t hostChecksum);
    // The network game's match time: the time a pass set and the network frame it set it at.
    uint32_t clockBase_ = 0;
    uint64_t clockFrame_ = 0;
    // The number of the host's last world pass.
    uint16_t passNumber_ = 0;
};

extern NetworkingManager networkingManager;
