#include "network/NetworkingManager.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "core/UserDirs.h"
#include "frontend/Notice.h"
#include "frontend/Screens.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "platform/clock/Clock.h"
#include "platform/net/Sockets.h"
#include "platform/window/TerminationSignals.h"
#include "platform/window/Window.h"

// The global instance (core/Globals.h).
NetworkingManager networkingManager TAMO_GLOBAL(kNetworkingManager);

namespace {
const GlobalReset networkingManagerReset(ResetStep::kNetworkingManager,
                                         [] { networkingManager = NetworkingManager(); });
}  // namespace

namespace {

// The host paces every machine at one network frame per 33 milliseconds.
constexpr uint32_t kTickMs = 33;
// Handshake packets are broadcast every 10th frame that had nothing else to handle.
constexpr int32_t kBroadcastEvery = 10;
// Seek and Announce also wait 100 ms between two sends: a machine running frames unpaced
// would otherwise flood the network, and a host that answers one datagram a frame would fall
// ever further behind the Joins waiting in its queue.
constexpr uint32_t kHandshakeEveryMs = 100;
// A timed search that finds no host for more than 2000 ms starts its own match.
constexpr uint32_t kSearchMs = 2000;
// A peer silent this long has gone: a client leaves, a host drops the client.
constexpr uint32_t kSilenceMs = 5000;
// Window messages are looked at this often while a wait runs, so a close request ends it.
constexpr uint32_t kPumpEveryMs = 10;
// Handshake datagrams read in one frame at most; the rest wait for the next frame.
constexpr int kMaxHandshakeReads = 256;
// Relay and frame-end packets of this and later frames a client keeps at most: more than
// 3 s of frames with several relays each.
constexpr size_t kMaxEarly = 2048;
// Datagrams a client reads from its host connection in one drain at most.
constexpr int kMaxDrain = 4096;
// Frames the host keeps to send again: more than 3 s of network frames.
constexpr size_t kHistoryFrames = 128;
// A client that waits this long for a frame, or hears a later one, asks for it again, and
// asks at most this often.
constexpr uint32_t kAskAfterMs = 50;
constexpr uint32_t kAskEveryMs = 30;
// Frames one Resend asks for at most; packets the host sends again in answer to one at most.
constexpr int kMaxAskFrames = 32;
// Command batches a client keeps for sending again at most.
constexpr size_t kMaxUnacked = 128;
// A host repairs a desync at most once in this many frames; a client repeats its ask this
// often until the repair comes, and shows the player it is being repaired this long.
constexpr uint64_t kRepairEveryFrames = 15;
constexpr uint32_t kRepairAskEveryMs = 200;
constexpr uint32_t kRepairNoticeMs = 2000;
// The player is told longer that the host is gone.
constexpr uint32_t kLostNoticeMs = 5000;
// Frames a packet may be ahead of a client's own.
constexpr uint8_t kAheadWindow = 128;
// Checksums are logged at every 30th network frame.
constexpr uint64_t kChecksumLogEvery = 30;
// Relay packets of one frame at most: byte 7 of the frame end and the relay index are 8 bits.
constexpr size_t kMaxRelays = 255;
using wire::kPacketIndex;

std::string HexText(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

bool Reached(uint32_t now, uint32_t time) {
    return static_cast<int32_t>(now - time) >= 0;
}

Packet Handshake(PacketKind kind, uint32_t addressee, uint32_t sender) {
    Packet packet = Packet::Make(0, 0, kind, kPacketMarker);
    packet.Write<uint32_t>(wire::kAddressee, addressee);
    packet.Write<uint32_t>(wire::kSender, sender);
    return packet;
}

// The handshake read loop of both roles: reads at most kMaxHandshakeReads broadcast packets and
// hands each handshake of another machine to onHandshake(kind, addressee, sender), which returns
// true once the read is done. When no packet is left, onDry runs (the role's own broadcast).
template <class OnHandshake, class OnDry>
void ReadHandshakes(ConnectionManager& connections, OnHandshake onHandshake, OnDry onDry) {
    Packet packet;
    for (int read = 0; read < kMaxHandshakeReads; ++read) {
        bool sealed = true;
        if (!connections.PollBroadcast(packet, sealed)) {
            onDry();
            return;
        }
        if (packet.GameId() != 0 || packet.Byte7() != kPacketMarker) {
            continue;
        }
        const uint32_t addressee = packet.Read<uint32_t>(wire::kAddressee);
        const uint32_t sender = packet.Read<uint32_t>(wire::kSender);
        // Our own broadcasts come back to us; an id of 0 belongs to no machine of ours, only
        // to a peer of the plain layout, which seals nothing.
        const bool plain = !sealed;
        if (plain ? sender != 0 : (sender == connections.machineId || sender == 0)) {
            continue;
        }
        if (onHandshake(packet.Kind(), addressee, sender, plain)) {
            return;
        }
    }
}

}  // namespace

namespace wire {

void WriteEntry(Packet& packet, int index, const CommandEntry& entry) {
    const size_t at = kEntries + kEntrySize * static_cast<size_t>(index);
    packet.Write<uint8_t>(at, entry.player);
    packet.Write<uint8_t>(at + 1, entry.code);
    packet.Write<int16_t>(at + 2, entry.a);
    packet.Write<int16_t>(at + 4, entry.b);
    packet.Write<int16_t>(at + 6, entry.c);
}

CommandEntry ReadEntry(const Packet& packet, int index) {
    const size_t at = kEntries + kEntrySize * static_cast<size_t>(index);
    CommandEntry entry;
    entry.player = packet.Read<uint8_t>(at);
    entry.code = packet.Read<uint8_t>(at + 1);
    entry.a = packet.Read<int16_t>(at + 2);
    entry.b = packet.Read<int16_t>(at + 4);
    entry.c = packet.Read<int16_t>(at + 6);
    return entry;
}

}  // namespace wire

CommandEntry ToCommandEntry(const Message& message) {
    CommandEntry entry;
    entry.player = message.player;
    entry.code = static_cast<uint8_t>(message.code);
    entry.a = message.a;
    entry.b = message.b;
    entry.c = message.c;
    return entry;
}

Message ToMessage(const CommandEntry& entry) {
    Message message;
    message.player = entry.player;
    message.code = entry.code;
    message.a = entry.a;
    message.b = entry.b;
    message.c = entry.c;
    return message;
}

void NetworkingManager::InstallDesyncReport(std::function<std::string()> describe,
                                            std::function<std::string()> replayPath) {
    describeWorld = std::move(describe);
    currentReplayPath = std::move(replayPath);
}

void NetworkingManager::Configure(bool headless, bool host, bool join,
                                  const std::string& broadcast) {
    uint32_t address = headless ? platform::net::LoopbackBroadcastAddress()
                                : platform::net::LimitedBroadcastAddress();
    if (!broadcast.empty() && !platform::net::ParseAddress(broadcast, address)) {
        throw std::runtime_error("Bad broadcast address: " + broadcast);
    }
    connections.broadcastAddress = address;
    joinRequested = join;
    hostRequested = host;
    paceHosting = headless && host;
}

void NetworkingManager::initialize() {
    objectManager.stageName.clear();
    role = kNone;
    sequence = 0;
    gameId = 0;
    receivingWorld = false;
    connections.initialize();
}

void NetworkingManager::destroy() {
    connections.destroy();
}

bool NetworkingManager::WaitMustEnd(uint32_t since, uint32_t timeoutMs) {
    if (onWaitPass) {
        onWaitPass();
    }
    if (gameFlow.QuitRequested()) {
        return true;
    }
    if (platform::TakeTerminationRequest()) {
        // SIGINT and SIGTERM close the window, as the frame loop does with them.
        DispatchWindowMessage(platform::WindowMessage::Close);
        return true;
    }
    static uint32_t lastPump = 0;
    const uint32_t now = platform::TimeGetTime();
    if (now - lastPump >= kPumpEveryMs) {
        lastPump = now;
        platform::WindowMessage message;
        if (mainWindow != nullptr && mainWindow->PeekMessage(message)) {
            DispatchWindowMessage(message);
            if (gameFlow.QuitRequested()) {
                return true;
            }
        }
    }
    if (timeoutMs != 0 && now - since >= timeoutMs) {
        return true;
    }
    platform::ActiveClock().Idle();
    return false;
}

void NetworkingManager::RunFrame() {
    receivingWorld = false;
    // Ending the match (Escape, the game-over screen) ends the network game with it.
    if (role != kNone && worldData.matchState == MatchState::None) {
        LeaveNetworkGame("the match ended");
    }
    if (role != kNone) {
        LogChecksum();
        PackLocalCommands();
    }
    if (timedSearch) {
        TimedSearch();
    } else if (joinRequested) {
        SearchForHost();
    } else if (hostRequested) {
        ListenForClients();
    }
    if (role == kHost) {
        HostFrame();
    } else if (role == kClient) {
        ClientFrame();
    } else {
        if (paceHosting && hostRequested) {
            // Waiting for a first player, one frame per network tick, as the game will run.
            const uint32_t began = platform::TimeGetTime();
            while (!Reached(platform::TimeGetTime(), frameClock.created) &&
                   !WaitMustEnd(began, 0)) {
            }
        }
        const uint32_t now = platform::TimeGetTime();
        if (Reached(now, frameClock.created)) {
            frameClock.created = now + kTickMs;
        }
    }
    sequence = static_cast<uint8_t>(sequence + 1);
    if (role != kNone) {
        ++netFrame;
        // Every machine counts the match time in network frames, so all show the same time
        // and end the match on the same frame.
        if (worldData.networkElapsedMs >= 0) {
            worldData.networkElapsedMs =
                static_cast<int64_t>(clockBase_) +
                static_cast<int64_t>(netFrame - clockFrame_) * static_cast<int64_t>(kTickMs);
        }
    }
    frameClock.start = platform::TimeGetTime();
}

void NetworkingManager::LogChecksum() {
    frameChecksum_ = WorldChecksum();
    if (netFrame % kChecksumLogEvery == 0) {
        checksumLog.emplace_back(netFrame, frameChecksum_);
    }
}

void NetworkingManager::PackLocalCommands() {
    Packet packet = Packet::Make(gameId, 0, PacketKind::Commands, 0);
    int count = 0;
    for (const Message& message : messageHandler.queue) {
        wire::WriteEntry(packet, count, ToCommandEntry(message));
        if (++count == wire::kMaxEntries) {
            packet.SetByte7(static_cast<uint8_t>(count));
            outgoing.push_back(packet);
            packet = Packet::Make(gameId, 0, PacketKind::Commands, 0);
            count = 0;
        }
    }
    if (count > 0) {
        packet.SetByte7(static_cast<uint8_t>(count));
        outgoing.push_back(packet);
    }
    messageHandler.queue.clear();
}

void NetworkingManager::StartNetworkGame(const std::string& stageFile, int botCount) {
    timedSearch = true;
    searchStart = platform::TimeGetTime();
    joinRequested = true;
    hostRequested = false;
    pendingMode = MatchState::Deathmatch;
    pendingStage = stageFile;
    pendingBots = botCount;
    ShowLastingNotice(L"Searching for a game\u2026");
}

void NetworkingManager::CancelSearch() {
    if (!timedSearch) {
        return;
    }
    timedSearch = false;
    joinRequested = false;
    HideNotice();
}

void NetworkingManager::TimedSearch() {
    if (!joinRequested) {
        timedSearch = false;
        return;
    }
    SearchForHost();
    if (joinRequested && platform::TimeGetTime() - searchStart > kSearchMs) {
        hostRequested = true;
        gameFlow.Request(FlowRequest::CloseMenu);
        timedSearch = false;
        joinRequested = false;
        StartMatch(pendingMode, pendingStage, pendingBots);
        ShowLastingNotice(L"Hosting: waiting for players");
    }
}

void NetworkingManager::BroadcastWhenDue(PacketKind kind, int32_t& counter, uint32_t& last) {
    const uint32_t now = platform::TimeGetTime();
    if (counter >= kBroadcastEvery && now - last >= kHandshakeEveryMs) {
        connections.SendBroadcast(Handshake(kind, 0, connections.machineId));
        counter = 0;
        last = now;
    }
}

void NetworkingManager::SearchForHost() {
    seekCounter += 1;
    const auto onDry = [this] { BroadcastWhenDue(PacketKind::Seek, seekCounter, lastSeek_); };
    const auto onHandshake = [this](PacketKind kind, uint32_t addressee, uint32_t sender,
                                    bool plain) {
        switch (kind) {
            case PacketKind::Announce:
                connections.SendBroadcast(
                    Handshake(PacketKind::Join, sender, connections.machineId));
                joinAsked_ = platform::TimeGetTime();
                return true;
            case PacketKind::SeekReply:
                // A host that answers our Seek is asked to take us at once: a host busy
                // answering Seeks may never reach its own Announce.
                if (addressee == connections.machineId) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Join, sender, connections.machineId));
                    joinAsked_ = platform::TimeGetTime();
                    return true;
                }
                break;
            case PacketKind::Welcome:
                if (addressee == connections.machineId) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Joined, sender, connections.machineId));
                    connections.AddHost(sender);
                    connections.host->plain = plain;
                    gameId = sender;
                    joinRequested = false;
                    hostRequested = false;
                    timedSearch = false;
                    role = kClient;
                    early.clear();
                    nextBatch_ = 1;
                    unacked_.clear();
                    if (!ReceiveWorld()) {
                        // The client stays where it was.
                        connections.RemoveHost();
                        role = kNone;
                        gameId = 0;
                        // A join lost on the way is tried again; a world this machine cannot
                        // rebuild is not.
                        joinRequested = joinTimedOut_;
                    } else {
                        reportJoin_ = true;
                        ShowNotice(L"Joined Player 1's game");
                    }
                    messageHandler.queue.clear();
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    };
    ReadHandshakes(connections, onHandshake, onDry);
}

bool NetworkingManager::CanSeatClient(bool plain) const {
    if (!InMatch(worldData.matchState) ||
        connections.numClientConnections >= ConnectionManager::kMaxClients) {
        return false;
    }
    if (plain) {
        // A peer of the plain layout runs no bots: it takes an empty seat of a game whose other
        // seats hold none. The host's own seat is never free and never counts as a bot's, even
        // while the autopilot steers it (the seating hands it back to commands).
        for (int i = 0; i < worldData.agentCount; ++i) {
            if (i != worldData.localPlayer && worldData.agents[i] != nullptr &&
                worldData.agents[i]->isBot) {
                return false;
            }
        }
        return worldData.agentCount < WorldData::kMaxAgents;
    }
    return FreeBotSeat() >= 0 || worldData.agentCount < WorldData::kMaxAgents;
}

int NetworkingManager::FreeBotSeat() const {
    for (int i = 0; i < worldData.agentCount; ++i) {
        const Agent* agent = worldData.agents[i];
        if (agent != nullptr && agent->isBot && i != worldData.localPlayer) {
            return i;
        }
    }
    return -1;
}

void NetworkingManager::ListenForClients() {
    announceCounter += 1;
    const auto onDry = [this] {
        BroadcastWhenDue(PacketKind::Announce, announceCounter, lastAnnounce_);
    };
    const auto onHandshake = [this](PacketKind kind, uint32_t addressee, uint32_t sender,
                                    bool plain) {
        // A peer of the plain layout addresses every machine as 0.
        const bool forUs = addressee == connections.machineId || (plain && addressee == 0);
        bool known = false;
        for (int i = 0; i < connections.numClientConnections; ++i) {
            known = known || connections.clients[i]->address == sender;
        }
        switch (kind) {
            case PacketKind::Seek:
                connections.SendBroadcast(
                    Handshake(PacketKind::SeekReply, sender, connections.machineId));
                return true;
            case PacketKind::Join:
                if (forUs && !known && CanSeatClient(plain)) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Welcome, sender, connections.machineId));
                    return true;
                }
                break;
            case PacketKind::Joined:
                if (forUs && !known && CanSeatClient(plain)) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Welcome, sender, connections.machineId));
                    connections.AddClient(sender);
                    const int client = connections.numClientConnections - 1;
                    connections.clients[client]->plain = plain;
                    gameId = connections.machineId;
                    joinRequested = false;
                    role = kHost;
                    // A peer of the plain layout runs no brains: the host's own seat, steered by
                    // the autopilot's, goes back to commands, so that every machine moves it
                    // alike (the pass below carries the change to the others).
                    if (plain && worldData.localPlayer >= 0 &&
                        worldData.localPlayer < worldData.agentCount &&
                        worldData.agents[worldData.localPlayer] != nullptr) {
                        worldData.agents[worldData.localPlayer]->SetBot(false);
                    }
                    // The player takes over a bot's seat, body and score where there is one;
                    // else a new agent joins. The pass below tells every machine.
                    const int seat = FreeBotSeat();
                    Agent* agent = seat >= 0 ? worldData.agents[seat] : worldData.AddAgent();
                    if (seat >= 0) {
                        agent->SetBot(false);
                        ++seatTakeovers;
                        std::fprintf(stderr,
                                     "tamo: a joining player took over bot seat %d at network "
                                     "frame %llu\n",
                                     seat, static_cast<unsigned long long>(netFrame));
                    } else {
                        agent->Respawn();
                    }
                    clientPlayers[client] = agent->playerNumber;
                    clientHeard[client] = platform::TimeGetTime();
                    clientBatch_[client] = 0;
                    if (!CanSeatClient()) {
                        hostRequested = false;
                    }
                    SendWorld(client);
                    ShowNotice(L"Player " + std::to_wstring(clientPlayers[client] + 1) +
                               L" joined");
                    // The host and every client rebuild their worlds from the pass just sent,
                    // so that all of them equal the newcomer's to the bit.
                    const GameTimer clock = worldData.matchClock;
                    const int32_t local = worldData.localPlayer;
                    RebuildWorld(sentPass_, local);
                    worldData.matchClock = clock;
                    rebuiltThisFrame_ = true;
                    messageHandler.queue.clear();
                    return true;
                }
                break;
            default:
                break;
        }
        return false;
    };
    ReadHandshakes(connections, onHandshake, onDry);
}

std::vector<CommandEntry> NetworkingManager::SoundEntries(const Packet& packet,
                                                          int32_t sender) const {
    std::vector<CommandEntry> entries;
    const int count = packet.Byte7();
    if (count < 1 || count > wire::kMaxEntries) {
        return entries;
    }
    for (int k = 0; k < count; ++k) {
        const CommandEntry entry = wire::ReadEntry(packet, k);
        if (entry.player >= worldData.agentCount || worldData.agents[entry.player] == nullptr) {
            continue;
        }
        if (sender >= 0 && entry.player != sender) {
            continue;
        }
        if (!IsCommandCode(entry.code)) {
            continue;
        }
        // Firing any arm but 1 or 2 is a fatal error in the agent: never let one through.
        if (entry.code == CommandCode(Command::Fire) && entry.a != 1 && entry.a != 2) {
            continue;
        }
        entries.push_back(entry);
    }
    return entries;
}

void NetworkingManager::PostEntries(const std::vector<CommandEntry>& entries) {
    for (const CommandEntry& entry : entries) {
        messageHandler.Post(ToMessage(entry));
    }
}

void NetworkingManager::ForgetClient(int i) {
    for (int k = i; k + 1 < ConnectionManager::kMaxClients; ++k) {
        clientPlayers[k] = clientPlayers[k + 1];
        clientHeard[k] = clientHeard[k + 1];
        clientBatch_[k] = clientBatch_[k + 1];
    }
    clientBatch_[ConnectionManager::kMaxClients - 1] = 0;
}

void NetworkingManager::DropSilentClients() {
    const uint32_t now = platform::TimeGetTime();
    for (int i = connections.numClientConnections - 1; i >= 0; --i) {
        // A client of the plain layout sends nothing while its player does nothing.
        if (now - clientHeard[i] < kSilenceMs || connections.clients[i]->plain) {
            continue;
        }
        std::fprintf(stderr, "tamo: player %d went silent; dropped from the network game\n",
                     clientPlayers[i]);
        ShowNotice(L"Player " + std::to_wstring(clientPlayers[i] + 1) + L" left");
        const int32_t seat = clientPlayers[i];
        connections.RemoveClient(i);
        // A peer of the plain layout runs no bots: while one plays, the seat stays empty.
        bool plainPlays = false;
        for (int k = 0; k < connections.numClientConnections; ++k) {
            plainPlays = plainPlays || connections.clients[k]->plain;
        }
        if (!plainPlays) {
            seatsForBots_.push_back(seat);
        }
        ForgetClient(i);
    }
}

void NetworkingManager::TakeBatches(const Packet& packet, int from,
                                    std::vector<std::vector<CommandEntry>>& lists) {
    // The batches the packet carries: earlier unacknowledged ones behind its own entries,
    // oldest first, then its own.
    struct Batch {
        uint32_t number;
        Packet entries;
    };
    std::vector<Batch> batches;
    const int count = std::min<int>(packet.Byte7(), wire::kMaxEntries);
    size_t at = wire::kEntries + wire::kEntrySize * static_cast<size_t>(count);
    bool carriesEarlier = false;
    while (at + wire::kBlockHeader <= wire::kEntriesEnd) {
        const uint32_t number = packet.Read24(at);
        const int m = packet.bytes[at + 3];
        const size_t size = wire::kBlockHeader + wire::kEntrySize * static_cast<size_t>(m);
        if (number == 0 || m < 1 || at + size > wire::kEntriesEnd) {
            break;
        }
        // The entries in a packet of their own, so SoundEntries reads them as any.
        Packet block = Packet::Make(gameId, 0, PacketKind::Commands, static_cast<uint8_t>(m));
        std::memcpy(&block.bytes[wire::kEntries], &packet.bytes[at + wire::kBlockHeader],
                    wire::kEntrySize * static_cast<size_t>(m));
        if (batches.empty() || number > batches.back().number) {
            batches.push_back({number, block});
        }
        carriesEarlier = true;
        at += size;
    }
    const uint32_t own = packet.Read24(wire::kBatch);
    if (count > 0 && (batches.empty() || own > batches.back().number)) {
        batches.push_back({own, packet});
    }
    if (batches.empty()) {
        return;
    }
    uint32_t& taken = clientBatch_[from];
    // The oldest batch a client still holds goes first in every packet: batches before it were
    // taken, or the client gave them up.
    if (carriesEarlier && batches.front().number > taken + 1) {
        taken = batches.front().number - 1;
    }
    for (const Batch& batch : batches) {
        if (batch.number != taken + 1 || lists.size() >= kMaxRelays) {
            continue;
        }
        taken = batch.number;
        std::vector<CommandEntry> entries = SoundEntries(batch.entries, clientPlayers[from]);
        if (!entries.empty()) {
            lists.push_back(std::move(entries));
        }
    }
}

void NetworkingManager::AnswerResend(const Packet& request) {
    if ((request.bytes[wire::kResendFlags] & wire::kResendWorld) != 0 && sentPass_.complete) {
        connections.SendToClient(0, sentPass_.setup);
        for (const Packet& packet : sentPass_.list) {
            connections.SendToClient(0, packet);
        }
        for (const Packet& packet : sentPass_.extras) {
            connections.SendToClient(0, packet);
        }
        connections.SendToClient(0, sentPass_.end);
    }
    const uint8_t first = request.bytes[wire::kResendFirst];
    const int count = std::min<int>(request.bytes[wire::kResendCount], kMaxAskFrames);
    for (int k = 0; k < count; ++k) {
        const uint8_t seq = static_cast<uint8_t>(first + k);
        for (auto at = history_.rbegin(); at != history_.rend(); ++at) {
            if (at->sequence != seq) {
                continue;
            }
            for (const Packet& relay : at->relays) {
                connections.SendToClient(0, relay);
            }
            connections.SendToClient(0, at->end);
            ++framesResent;
            break;
        }
    }
}

void NetworkingManager::HostFrame() {
    // 1. Collect the clients' commands until the tick.
    // A frame relays at most 255 packets, the most the frame end's count and the relay index
    // can name; packets past that are neither relayed nor posted, here or anywhere.
    std::vector<std::vector<CommandEntry>> lists;
    for (const Packet& own : outgoing) {
        if (lists.size() < kMaxRelays) {
            lists.push_back(SoundEntries(own, -1));
        }
    }
    const uint32_t began = platform::TimeGetTime();
    // Packets of no batch number (a client of the plain layout): each seen this frame and the
    // last, by sequence and index, so a copy heard twice is relayed once, even when the second
    // copy comes after the tick.
    std::vector<uint64_t>& seen = seenCommands_;
    seenBefore_.swap(seen);
    seen.clear();
    auto take = [&](const Packet& packet, int from) {
        clientHeard[from] = platform::TimeGetTime();
        if (packet.Kind() == PacketKind::Resend) {
            if ((packet.bytes[wire::kResendFlags] & wire::kResendRepair) != 0) {
                repairWanted_ = true;
            }
            AnswerResend(packet);
            return;
        }
        if (packet.Kind() != PacketKind::Commands) {
            return;
        }
        if (packet.Read24(wire::kBatch) != 0 || packet.Byte7() == 0) {
            TakeBatches(packet, from, lists);
            return;
        }
        // Keyed by the sender's id, not the connection's number, which moves down when an
        // earlier client is dropped.
        const uint64_t key = (static_cast<uint64_t>(packet.SenderId()) << 16) |
                             (static_cast<uint64_t>(packet.Sequence()) << 8) |
                             packet.Read<uint8_t>(kPacketIndex);
        bool duplicate = false;
        for (uint64_t earlier : seen) {
            duplicate = duplicate || earlier == key;
        }
        for (uint64_t earlier : seenBefore_) {
            duplicate = duplicate || earlier == key;
        }
        if (duplicate) {
            return;
        }
        seen.push_back(key);
        std::vector<CommandEntry> entries = SoundEntries(packet, clientPlayers[from]);
        if (!entries.empty() && lists.size() < kMaxRelays) {
            lists.push_back(std::move(entries));
        }
    };
    // Commands that arrived while a newcomer was sent its world come first, in their order.
    for (const auto& [from, packet] : heldCommands_) {
        if (from < connections.numClientConnections) {
            take(packet, from);
        }
    }
    heldCommands_.clear();
    for (;;) {
        Packet packet;
        int from = 0;
        if (connections.PollClients(packet, from)) {
            if (packet.GameId() == gameId) {
                take(packet, from);
            }
            continue;
        }
        const uint32_t now = platform::TimeGetTime();
        if (Reached(now, frameClock.created)) {
            frameClock.created = now + kTickMs;
            break;
        }
        if (WaitMustEnd(began, 0)) {
            break;
        }
    }
    DropSilentClients();
    // A client's world differs from ours: all machines rebuild from a pass of this one's, sent
    // as for a join, at this frame. Asks repeated while the first pass travels are ignored.
    const bool repair = repairWanted_ && connections.numClientConnections > 0 &&
                        (lastRepair_ == 0 || netFrame + 1 >= lastRepair_ + kRepairEveryFrames);
    // Bots take over the seats of players who left, on every machine in the same frame: the
    // host's world with the bots goes to all as for a join (and into this machine's replay).
    // A frame that rebuilt for a join already waits for the next, so no one misses a pass.
    const bool reseat = !seatsForBots_.empty() && !rebuiltThisFrame_;
    if (reseat) {
        for (const int32_t seat : seatsForBots_) {
            if (seat >= 0 && seat < worldData.agentCount && worldData.agents[seat] != nullptr) {
                worldData.agents[seat]->SetBot(true);
                ++botReplacements;
                std::fprintf(stderr, "tamo: a bot took over seat %d at network frame %llu\n", seat,
                             static_cast<unsigned long long>(netFrame));
            }
        }
        seatsForBots_.clear();
        // A seat is free again.
        if (CanSeatClient()) {
            hostRequested = true;
        }
    }
    if (repair || reseat) {
        const GameTimer clock = worldData.matchClock;
        const int32_t local = worldData.localPlayer;
        if (connections.numClientConnections > 0) {
            BuildPass(0);
            SendPass(0);
            rebuiltThisFrame_ = true;
        } else {
            sentPass_ = BuildWorldPass(local, 0);
        }
        RebuildWorld(sentPass_, local);
        worldData.matchClock = clock;
    }
    if (repair) {
        lastRepair_ = netFrame + 1;
        ++repairs;
        std::fprintf(stderr, "tamo: resent the world at network frame %llu to repair a desync\n",
                     static_cast<unsigned long long>(netFrame));
    }
    repairWanted_ = false;

    // 2. Relay: the host's own commands first, then the clients' in arrival order. Every
    // client hears one broadcast, so each packet goes out once.
    SentFrame sent;
    sent.sequence = sequence;
    int relayed = 0;
    for (const std::vector<CommandEntry>& entries : lists) {
        if (entries.empty()) {
            continue;
        }
        Packet packet =
            Packet::Make(gameId, sequence, PacketKind::Relay, static_cast<uint8_t>(entries.size()));
        for (size_t k = 0; k < entries.size(); ++k) {
            wire::WriteEntry(packet, static_cast<int>(k), entries[k]);
        }
        packet.Write<uint8_t>(kPacketIndex, static_cast<uint8_t>(relayed));
        if (connections.numClientConnections > 0) {
            connections.SendToClient(0, packet);
        }
        sent.relays.push_back(packet);
        ++relayed;
    }
    // 3. Post in the same order.
    for (const std::vector<CommandEntry>& entries : lists) {
        PostEntries(entries);
    }
    // 4. The posted packets are sent.
    outgoing.clear();
    // 5. The frame end, with the game id, the match time and this frame's checksum.
    Packet end =
        Packet::Make(gameId, sequence, PacketKind::FrameEnd, static_cast<uint8_t>(relayed & 0xFF));
    end.Write<uint32_t>(wire::kFrameEndMatchTime,
                        platform::TimeGetTime() - worldData.matchClock.start);
    end.Write<uint64_t>(wire::kFrameEndChecksum, frameChecksum_);
    end.Write<uint8_t>(wire::kFrameEndAgentCount, static_cast<uint8_t>(worldData.agentCount));
    end.Write<uint8_t>(wire::kFrameEndFlags,
                       static_cast<uint8_t>(wire::kFrameEndHasChecksum |
                                            (rebuiltThisFrame_ ? wire::kFrameEndRebuild : 0)));
    for (int i = 0; i < connections.numClientConnections; ++i) {
        const size_t at = wire::kFrameEndAcks + wire::kFrameEndAckSize * static_cast<size_t>(i);
        end.Write<uint32_t>(at, connections.clients[i]->address);
        end.Write<uint32_t>(at + 4, clientBatch_[i]);
    }
    rebuiltThisFrame_ = false;
    if (connections.numClientConnections > 0) {
        connections.SendToClient(0, end);
    }
    sent.end = end;
    history_.push_back(std::move(sent));
    while (history_.size() > kHistoryFrames) {
        history_.pop_front();
    }
}

void NetworkingManager::SendCommands() {
    // This frame's packets each carry a batch of their own.
    std::vector<std::pair<uint32_t, Packet>> packets;
    for (const Packet& packet : outgoing) {
        const int count = std::min<int>(packet.Byte7(), wire::kMaxEntries);
        if (count == 0) {
            continue;
        }
        std::vector<CommandEntry> entries;
        for (int k = 0; k < count; ++k) {
            entries.push_back(wire::ReadEntry(packet, k));
        }
        const uint32_t number = nextBatch_;
        nextBatch_ = (nextBatch_ + 1) & 0xFFFFFF;
        if (nextBatch_ == 0) {
            nextBatch_ = 1;
        }
        unacked_.emplace_back(number, std::move(entries));
        packets.emplace_back(number, packet);
    }
    outgoing.clear();
    while (unacked_.size() > kMaxUnacked) {
        unacked_.pop_front();
    }
    // The oldest batch still held, when it is one of an earlier frame, must go out behind
    // some packet of this one.
    const uint32_t oldest = unacked_.empty() ? 0 : unacked_.front().first;
    bool oldestSent = unacked_.empty() || (!packets.empty() && packets.front().first == oldest);
    // With nothing to say, an empty packet still tells the host we are here and carries the
    // unacknowledged batches.
    if (packets.empty()) {
        packets.emplace_back(0, Packet::Make(gameId, 0, PacketKind::Commands, 0));
    }
    auto send = [&](Packet packet, uint32_t number, int index) {
        packet.SetGameId(gameId);
        packet.SetSequence(sequence);
        packet.SetKind(PacketKind::Commands);
        packet.Write<uint8_t>(kPacketIndex, static_cast<uint8_t>(index));
        packet.Write24(wire::kBatch, number);
        size_t at = wire::kEntries + wire::kEntrySize * std::min<size_t>(packet.Byte7(), 125);
        for (const auto& [earlier, entries] : unacked_) {
            if (earlier >= number && number != 0) {
                break;
            }
            const size_t size = wire::kBlockHeader + wire::kEntrySize * entries.size();
            if (at + size > wire::kEntriesEnd) {
                break;
            }
            packet.Write24(at, earlier);
            packet.bytes[at + 3] = static_cast<uint8_t>(entries.size());
            for (size_t k = 0; k < entries.size(); ++k) {
                const CommandEntry& entry = entries[k];
                const size_t e = at + wire::kBlockHeader + wire::kEntrySize * k;
                packet.Write<uint8_t>(e, entry.player);
                packet.Write<uint8_t>(e + 1, entry.code);
                packet.Write<int16_t>(e + 2, entry.a);
                packet.Write<int16_t>(e + 4, entry.b);
                packet.Write<int16_t>(e + 6, entry.c);
            }
            oldestSent = oldestSent || earlier == oldest;
            at += size;
        }
        connections.SendToHost(packet);
    };
    int index = 0;
    for (const auto& [number, packet] : packets) {
        send(packet, number, index++);
    }
    // The oldest batch found no room behind this frame's entries: one more packet carries it,
    // or the host could not take the later ones.
    if (!oldestSent) {
        send(Packet::Make(gameId, 0, PacketKind::Commands, 0), 0, index);
    }
}

void NetworkingManager::DrainHost() {
    Packet packet;
    for (int read = 0; read < kMaxDrain && connections.PollHost(packet); ++read) {
        hostHeard_ = platform::TimeGetTime();
        if (packet.GameId() != gameId) {
            continue;
        }
        const PacketKind kind = packet.Kind();
        if (kind != PacketKind::Relay && kind != PacketKind::FrameEnd) {
            // Another machine's join: its world, which this machine rebuilds too.
            TakeWorldPacket(heardPass_, packet);
            continue;
        }
        if (static_cast<uint8_t>(packet.Sequence() - sequence) >= kAheadWindow) {
            continue;  // a frame already applied, sent again
        }
        const uint8_t index = packet.Read<uint8_t>(kPacketIndex);
        bool known = false;
        for (const Packet& held : early) {
            known = known ||
                    (held.Sequence() == packet.Sequence() && held.Kind() == kind &&
                     (kind == PacketKind::FrameEnd || held.Read<uint8_t>(kPacketIndex) == index));
        }
        if (!known && early.size() < kMaxEarly) {
            early.push_back(packet);
        }
    }
}

bool NetworkingManager::FrameComplete(uint8_t seq) const {
    return WholeFrameEnd(seq) != nullptr;
}

const Packet* NetworkingManager::WholeFrameEnd(uint8_t seq) const {
    const Packet* end = nullptr;
    std::vector<bool> have(256, false);
    for (const Packet& packet : early) {
        if (packet.Sequence() != seq) {
            continue;
        }
        if (packet.Kind() == PacketKind::FrameEnd) {
            end = &packet;
        } else {
            have[packet.Read<uint8_t>(kPacketIndex)] = true;
        }
    }
    if (end == nullptr) {
        return nullptr;
    }
    for (int k = 0; k < end->Byte7(); ++k) {
        if (!have[k]) {
            return nullptr;
        }
    }
    return end;
}

bool NetworkingManager::TakeFrame(uint8_t seq, Packet& end, std::vector<Packet>& relays) {
    if (!FrameComplete(seq)) {
        return false;
    }
    relays.clear();
    std::vector<Packet> byIndex(256);
    std::vector<bool> have(256, false);
    for (auto at = early.begin(); at != early.end();) {
        if (at->Sequence() != seq) {
            ++at;
            continue;
        }
        if (at->Kind() == PacketKind::FrameEnd) {
            end = *at;
        } else {
            const uint8_t index = at->Read<uint8_t>(kPacketIndex);
            byIndex[index] = *at;
            have[index] = true;
        }
        at = early.erase(at);
    }
    for (int k = 0; k < end.Byte7(); ++k) {
        relays.push_back(byIndex[k]);
    }
    return true;
}

void NetworkingManager::AskForFrames(bool world) {
    // From this frame to the newest frame heard, or this one alone.
    int count = 1;
    for (const Packet& packet : early) {
        const int ahead = static_cast<uint8_t>(packet.Sequence() - sequence);
        count = std::max(count, ahead + 1);
    }
    count = std::min(count, kMaxAskFrames);
    // Frames already whole are not asked for again; the range ends at the last one missing.
    while (count > 1 && FrameComplete(static_cast<uint8_t>(sequence + count - 1))) {
        --count;
    }
    Packet ask = Packet::Make(gameId, sequence, PacketKind::Resend, 0);
    ask.bytes[wire::kResendFirst] = sequence;
    ask.bytes[wire::kResendCount] = static_cast<uint8_t>(count);
    ask.bytes[wire::kResendFlags] = world ? wire::kResendWorld : 0;
    connections.SendToHost(ask);
    resendsAsked += static_cast<uint64_t>(count);
    lastAsk_ = platform::TimeGetTime();
}

bool NetworkingManager::FrameWaiting() {
    if (role != kClient || !connections.connectedToHost || connections.host->plain) {
        return false;
    }
    DrainHost();
    return FrameComplete(sequence);
}

void NetworkingManager::PlainClientFrame() {
    // 1. This frame's commands as they are.
    for (Packet& packet : outgoing) {
        packet.SetGameId(gameId);
        packet.SetSequence(sequence);
        packet.SetKind(PacketKind::Commands);
        connections.SendToHost(packet);
    }
    outgoing.clear();
    // 2, 3. Relays in arrival order until the frame end has come and as many relays as it
    // counts; the frame end's sequence is not set by such a host.
    std::vector<Packet> relays;
    int expected = 255;
    bool haveEnd = false;
    const uint32_t began = platform::TimeGetTime();
    while (!haveEnd || static_cast<int>(relays.size()) < expected) {
        Packet packet;
        if (connections.PollHost(packet)) {
            hostHeard_ = platform::TimeGetTime();
            if (packet.GameId() != gameId) {
                continue;
            }
            if (packet.Kind() == PacketKind::Relay) {
                relays.push_back(packet);
            } else if (packet.Kind() == PacketKind::FrameEnd) {
                haveEnd = true;
                expected = packet.Byte7();
                worldData.matchClock.offset =
                    static_cast<int32_t>(packet.Read<uint32_t>(wire::kFrameEndMatchTime));
                worldData.matchClock.start = platform::TimeGetTime();
            }
            continue;
        }
        const uint32_t since = static_cast<int32_t>(hostHeard_ - began) > 0 ? hostHeard_ : began;
        if (WaitMustEnd(since, kSilenceMs)) {
            if (!gameFlow.QuitRequested()) {
                LeaveNetworkGame("no frame end from the host for 5 s");
            }
            return;
        }
    }
    longestWait = std::max(longestWait, platform::TimeGetTime() - began);
    // 4.
    for (const Packet& packet : relays) {
        PostEntries(SoundEntries(packet, -1));
    }
    justJoined_ = false;
    if (reportJoin_) {
        reportJoin_ = false;
        std::fprintf(stderr,
                     "tamo: joined the game as player %d at network frame %llu, %u ms from the "
                     "handshake to the first shared frame\n",
                     worldData.localPlayer, static_cast<unsigned long long>(netFrame),
                     platform::TimeGetTime() - joinAsked_);
    }
}

void NetworkingManager::ClientFrame() {
    // A host of the plain layout numbers nothing and acknowledges nothing.
    if (connections.connectedToHost && connections.host->plain) {
        PlainClientFrame();
        return;
    }
    // 1. Send this frame's commands, and those the host has not acknowledged yet.
    SendCommands();

    // 2, 3. Wait for this frame's relays and its frame end; ask for them again when a later
    // frame shows up first or they are late. Only 5 s without a word from the host ends the
    // game: the host is alive while it sends a newcomer its world too.
    std::vector<Packet> ordered;
    Packet end;
    const uint32_t began = platform::TimeGetTime();
    for (;;) {
        DrainHost();
        // A frame in which another machine joined needs that machine's world pass too.
        const Packet* whole = WholeFrameEnd(sequence);
        const bool passMissing =
            whole != nullptr &&
            (whole->Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0 &&
            !justJoined_ && !(heardPass_.complete && heardPass_.setup.Read<uint8_t>(8) == sequence);
        if (whole != nullptr && !passMissing && TakeFrame(sequence, end, ordered)) {
            break;
        }
        const uint32_t now = platform::TimeGetTime();
        bool later = false;
        for (const Packet& packet : early) {
            later = later || packet.Sequence() != sequence;
        }
        if ((later || passMissing || now - began >= kAskAfterMs) && now - lastAsk_ >= kAskEveryMs) {
            AskForFrames(passMissing);
        }
        const uint32_t since = static_cast<int32_t>(hostHeard_ - began) > 0 ? hostHeard_ : began;
        if (WaitMustEnd(since, kSilenceMs)) {
            if (!gameFlow.QuitRequested()) {
                LeaveNetworkGame("no frame end from the host for 5 s");
                ShowNotice(L"Connection to the host lost", kLostNoticeMs);
            }
            return;
        }
    }
    longestWait = std::max(longestWait, platform::TimeGetTime() - began);
    const int agentsBefore = worldData.agentCount;
    worldData.matchClock.offset =
        static_cast<int32_t>(end.Read<uint32_t>(wire::kFrameEndMatchTime));
    worldData.matchClock.start = platform::TimeGetTime();
    // The batches the host took from this machine need not travel again.
    for (int i = 0; i < ConnectionManager::kMaxClients; ++i) {
        const size_t at = wire::kFrameEndAcks + wire::kFrameEndAckSize * static_cast<size_t>(i);
        const uint32_t id = end.Read<uint32_t>(at);
        if (id == 0) {
            break;
        }
        if (id == connections.machineId) {
            const uint32_t taken = end.Read<uint32_t>(at + 4);
            while (!unacked_.empty() && unacked_.front().first <= taken) {
                unacked_.pop_front();
            }
        }
    }

    // Desync detection: the host's checksum of the state this frame began with. A frame that
    // rebuilds the world compares nothing: the state it began with is replaced.
    const bool rebuild = (end.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0;
    if ((end.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndHasChecksum) != 0 &&
        !justJoined_ && !rebuild) {
        ++checkedFrames;
        const uint64_t hostChecksum = end.Read<uint64_t>(wire::kFrameEndChecksum);
        if (hostChecksum != frameChecksum_ && !repairAsked_) {
            if (desyncFrame < 0) {
                desyncFrame = static_cast<int64_t>(netFrame);
            }
            std::fprintf(stderr,
                         "tamo: desync at network frame %lld: this machine's world differs "
                         "from the host's; asking the host for its world\n",
                         static_cast<long long>(netFrame));
            ReportDesync(hostChecksum);
            ShowNotice(L"resynchronising", kRepairNoticeMs);
            repairAsked_ = true;
            repairAskedAt_ = platform::TimeGetTime() - kRepairAskEveryMs;
        }
    }
    // The ask for a repair is repeated until the host's pass comes, as a datagram may be lost.
    if (repairAsked_ && platform::TimeGetTime() - repairAskedAt_ >= kRepairAskEveryMs) {
        Packet ask = Packet::Make(gameId, sequence, PacketKind::Resend, 0);
        ask.bytes[wire::kResendFlags] = wire::kResendRepair;
        connections.SendToHost(ask);
        repairAskedAt_ = platform::TimeGetTime();
    }

    // Another machine joined in this frame, or the host repairs a desync: rebuild from the
    // same pass as everyone else.
    if (rebuild && !justJoined_) {
        if (!heardPass_.complete || heardPass_.setup.Read<uint8_t>(8) != sequence) {
            LeaveNetworkGame("missed the world of a joining player");
            return;
        }
        const GameTimer clock = worldData.matchClock;
        bool wasBot[WorldData::kMaxAgents] = {};
        for (int i = 0; i < worldData.agentCount; ++i) {
            wasBot[i] = worldData.agents[i] != nullptr && worldData.agents[i]->isBot;
        }
        const int seatsBefore = worldData.agentCount;
        RebuildWorld(heardPass_, worldData.localPlayer);
        worldData.matchClock = clock;
        heardPass_ = WorldPass();
        // Seats that changed hands: a player took over a bot, or a bot a player who left.
        for (int i = 0; i < seatsBefore && i < worldData.agentCount; ++i) {
            const Agent* agent = worldData.agents[i];
            if (agent == nullptr || agent->isBot == wasBot[i]) {
                continue;
            }
            ++(agent->isBot ? botReplacements : seatTakeovers);
            ShowNotice(L"Player " + std::to_wstring(i + 1) +
                       (agent->isBot ? L" left" : L" joined"));
        }
        if (repairAsked_) {
            repairAsked_ = false;
            ++repairs;
        }
    }
    // Agents that joined on the host this frame join here too, at the same point of the frame.
    const int seated = end.Read<uint8_t>(wire::kFrameEndAgentCount);
    while (worldData.agentCount < seated && worldData.agentCount < WorldData::kMaxAgents) {
        Agent* agent = worldData.AddAgent();
        if (agent == nullptr) {
            break;
        }
        agent->Respawn();
    }

    // Another player joined: say so (this machine's own join is told below).
    // A repair under way is the more important news.
    if (!justJoined_ && !repairAsked_ && worldData.agentCount > agentsBefore) {
        ShowNotice(L"Player " + std::to_wstring(worldData.agentCount) + L" joined");
    }
    justJoined_ = false;

    // 4. Post the relays in the host's order.
    for (const Packet& packet : ordered) {
        PostEntries(SoundEntries(packet, -1));
    }
    if (reportJoin_) {
        reportJoin_ = false;
        std::fprintf(stderr,
                     "tamo: joined the game as player %d at network frame %llu, %u ms from the "
                     "handshake to the first shared frame\n",
                     worldData.localPlayer, static_cast<unsigned long long>(netFrame),
                     platform::TimeGetTime() - joinAsked_);
    }
}

void NetworkingManager::ReportDesync(uint64_t hostChecksum) {
    const std::filesystem::path dir = GetUserDirs().state;
    if (!EnsureDirectory(dir)) {
        return;
    }
    const std::filesystem::path file = dir / ("desync-" + std::to_string(netFrame) + "-" +
                                              std::to_string(connections.machineId) + ".json");
    nlohmann::json report = nlohmann::json::object();
    report["networkFrame"] = netFrame;
    report["checksum"] = HexText(frameChecksum_);
    report["hostChecksum"] = HexText(hostChecksum);
    report["world"] = describeWorld ? nlohmann::json::parse(describeWorld(), nullptr, false)
                                    : nlohmann::json(nullptr);
    const std::string replayPath = currentReplayPath ? currentReplayPath() : std::string();
    report["replay"] = replayPath.empty() ? nlohmann::json(nullptr) : nlohmann::json(replayPath);
    std::ofstream out(file);
    out << report.dump(1) << "\n";
    if (out) {
        std::fprintf(stderr, "tamo: desync report written to %s\n", file.string().c_str());
    }
}

void NetworkingManager::LeaveNetworkGame(const char* reason) {
    std::fprintf(stderr, "tamo: %s; left the network game\n", reason);
    const bool wasClient = role == kClient;
    connections.RemoveHost();
    while (connections.numClientConnections > 0) {
        connections.RemoveClient(connections.numClientConnections - 1);
    }
    role = kNone;
    gameId = 0;
    joinRequested = false;
    hostRequested = false;
    timedSearch = false;
    // The match clock goes on from the network game's time.
    if (worldData.networkElapsedMs >= 0) {
        worldData.matchClock.offset = static_cast<int32_t>(worldData.networkElapsedMs);
        worldData.matchClock.start = platform::TimeGetTime();
        worldData.networkElapsedMs = -1;
    }
    outgoing.clear();
    early.clear();
    heldCommands_.clear();
    history_.clear();
    unacked_.clear();
    seatsForBots_.clear();
    if (wasClient && worldData.matchState != MatchState::None) {
        gameFlow.Request(FlowRequest::EndMatch);
        gameFlow.Request(FlowRequest::ShowTitle);
    }
}
