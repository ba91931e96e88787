#include "network/NetworkingManager.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "agents/Agent.h"
#include "core/GameFlow.h"
#include "core/GameTimer.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "frontend/Hud.h"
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
// Relay and frame-end packets of later frames a client keeps at most.
constexpr size_t kMaxEarly = 512;
// Checksums are logged at every 30th network frame.
constexpr uint64_t kChecksumLogEvery = 30;
// Relay packets of one frame at most: byte 7 of the frame end and the relay index are 8 bits.
constexpr size_t kMaxRelays = 255;
// Bytes of a Commands or Relay packet past its 125 entries: the packet's index within its
// frame, so a copy heard twice is applied once.
constexpr size_t kPacketIndex = 1008;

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
        if (!connections.PollBroadcast(packet)) {
            onDry();
            return;
        }
        if (packet.GameId() != 0 || packet.Byte7() != kPacketMarker) {
            continue;
        }
        const uint32_t addressee = packet.Read<uint32_t>(wire::kAddressee);
        const uint32_t sender = packet.Read<uint32_t>(wire::kSender);
        // Our own broadcasts come back to us; an id of 0 belongs to no machine.
        if (sender == connections.machineId || sender == 0) {
            continue;
        }
        if (onHandshake(packet.Kind(), addressee, sender)) {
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
    return timeoutMs != 0 && now - since >= timeoutMs;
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
        const uint32_t now = platform::TimeGetTime();
        if (Reached(now, frameClock.created)) {
            frameClock.created = now + kTickMs;
        }
    }
    sequence = static_cast<uint8_t>(sequence + 1);
    if (role != kNone) {
        ++netFrame;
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
    }
}

void NetworkingManager::SearchForHost() {
    seekCounter += 1;
    const auto onDry = [this] {
        const uint32_t now = platform::TimeGetTime();
        if (seekCounter >= kBroadcastEvery && now - lastSeek_ >= kHandshakeEveryMs) {
            connections.SendBroadcast(Handshake(PacketKind::Seek, 0, connections.machineId));
            seekCounter = 0;
            lastSeek_ = now;
        }
    };
    const auto onHandshake = [this](PacketKind kind, uint32_t addressee, uint32_t sender) {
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
                    gameId = sender;
                    joinRequested = false;
                    hostRequested = false;
                    timedSearch = false;
                    role = kClient;
                    early.clear();
                    if (!ReceiveWorld()) {
                        // The client stays where it was.
                        connections.RemoveHost();
                        role = kNone;
                        gameId = 0;
                    } else {
                        reportJoin_ = true;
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

bool NetworkingManager::CanSeatClient() const {
    if (!InMatch(worldData.matchState)) {
        return false;
    }
    if (worldData.agentCount >= WorldData::kMaxAgents ||
        connections.num_client_connections >= ConnectionManager::kMaxClients) {
        return false;
    }
    // Bots steer outside the command stream, so a match with bots cannot stay in lockstep.
    for (int i = 0; i < worldData.agentCount; ++i) {
        if (worldData.agents[i] != nullptr && worldData.agents[i]->isBot) {
            return false;
        }
    }
    return true;
}

void NetworkingManager::ListenForClients() {
    announceCounter += 1;
    const auto onDry = [this] {
        const uint32_t now = platform::TimeGetTime();
        if (announceCounter >= kBroadcastEvery && now - lastAnnounce_ >= kHandshakeEveryMs) {
            connections.SendBroadcast(Handshake(PacketKind::Announce, 0, connections.machineId));
            announceCounter = 0;
            lastAnnounce_ = now;
        }
    };
    const auto onHandshake = [this](PacketKind kind, uint32_t addressee, uint32_t sender) {
        bool known = false;
        for (int i = 0; i < connections.num_client_connections; ++i) {
            known = known || connections.clients[i]->address == sender;
        }
        switch (kind) {
            case PacketKind::Seek:
                connections.SendBroadcast(
                    Handshake(PacketKind::SeekReply, sender, connections.machineId));
                return true;
            case PacketKind::Join:
                if (addressee == connections.machineId && !known && CanSeatClient()) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Welcome, sender, connections.machineId));
                    return true;
                }
                break;
            case PacketKind::Joined:
                if (addressee == connections.machineId && !known && CanSeatClient()) {
                    connections.SendBroadcast(
                        Handshake(PacketKind::Welcome, sender, connections.machineId));
                    connections.AddClient(sender);
                    const int client = connections.num_client_connections - 1;
                    gameId = connections.machineId;
                    joinRequested = false;
                    role = kHost;
                    Agent* agent = worldData.AddAgent();
                    agent->Respawn();
                    clientPlayers[client] = agent->playerNumber;
                    clientHeard[client] = platform::TimeGetTime();
                    if (!CanSeatClient()) {
                        hostRequested = false;
                    }
                    SendWorld(client);
                    // The host and every client rebuild their worlds from the pass just sent,
                    // so that all of them equal the newcomer's to the bit.
                    const GameTimer clock = worldData.matchClock;
                    const int32_t local = worldData.localPlayer;
                    RebuildWorld(sentPass_, local);
                    worldData.matchClock = clock;
                    SetUpHud();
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

void NetworkingManager::DropSilentClients() {
    const uint32_t now = platform::TimeGetTime();
    for (int i = connections.num_client_connections - 1; i >= 0; --i) {
        if (now - clientHeard[i] < kSilenceMs) {
            continue;
        }
        std::fprintf(stderr, "tamo: player %d went silent; dropped from the network game\n",
                     clientPlayers[i]);
        connections.RemoveClient(i);
        for (int k = i; k + 1 < ConnectionManager::kMaxClients; ++k) {
            clientPlayers[k] = clientPlayers[k + 1];
            clientHeard[k] = clientHeard[k + 1];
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
    // Each client's packets seen this frame and the last, by sequence and index, so a copy
    // heard twice is relayed once, even when the second copy comes after the tick.
    std::vector<uint64_t>& seen = seenCommands_;
    seenBefore_.swap(seen);
    seen.clear();
    auto take = [&](const Packet& packet, int from) {
        clientHeard[from] = platform::TimeGetTime();
        if (packet.Kind() != PacketKind::Commands) {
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
        if (from < connections.num_client_connections) {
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

    // 2. Relay: the host's own commands first, then the clients' in arrival order. Every
    // client hears one broadcast, so each packet goes out once.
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
        if (connections.num_client_connections > 0) {
            connections.SendToClient(0, packet);
        }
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
    rebuiltThisFrame_ = false;
    if (connections.num_client_connections > 0) {
        connections.SendToClient(0, end);
    }
}

void NetworkingManager::ClientFrame() {
    // 1. Send this frame's commands; with none, an empty packet tells the host we are here.
    if (outgoing.empty()) {
        outgoing.push_back(Packet::Make(gameId, 0, PacketKind::Commands, 0));
    }
    int index = 0;
    for (Packet& packet : outgoing) {
        packet.SetGameId(gameId);
        packet.SetSequence(sequence);
        packet.SetKind(PacketKind::Commands);
        packet.Write<uint8_t>(kPacketIndex, static_cast<uint8_t>(index++));
        connections.SendToHost(packet);
    }
    outgoing.clear();

    // 2, 3. Wait for this frame's relays and its frame end.
    std::vector<Packet> relays;
    std::vector<bool> haveIndex(256, false);
    bool haveEnd = false;
    Packet end;
    auto take = [&](const Packet& packet) {
        if (packet.Kind() == PacketKind::Relay) {
            const uint8_t at = packet.Read<uint8_t>(kPacketIndex);
            if (!haveIndex[at]) {
                haveIndex[at] = true;
                relays.push_back(packet);
            }
        } else if (packet.Kind() == PacketKind::FrameEnd && !haveEnd) {
            haveEnd = true;
            end = packet;
        }
    };
    for (auto at = early.begin(); at != early.end();) {
        if (at->Sequence() == sequence) {
            take(*at);
            at = early.erase(at);
        } else if (static_cast<uint8_t>(at->Sequence() - sequence) >= 128) {
            at = early.erase(at);
        } else {
            ++at;
        }
    }
    // The host is alive while it sends a newcomer its world, which may take it up to 5 s
    // without a frame end: each complete pass heard starts the silence anew.
    uint32_t began = platform::TimeGetTime();
    while (!haveEnd || relays.size() < end.Byte7()) {
        Packet packet;
        if (connections.PollHost(packet)) {
            if (packet.GameId() != gameId) {
                continue;
            }
            if (packet.Kind() != PacketKind::Relay && packet.Kind() != PacketKind::FrameEnd) {
                // Another machine's join: its world, which this machine rebuilds too.
                if (TakeWorldPacket(heardPass_, packet) == PassState::Complete) {
                    began = platform::TimeGetTime();
                }
                continue;
            }
            if (packet.Sequence() == sequence) {
                take(packet);
            } else if (static_cast<uint8_t>(packet.Sequence() - sequence) < 128 &&
                       early.size() < kMaxEarly) {
                early.push_back(packet);
            }
            continue;
        }
        if (WaitMustEnd(began, kSilenceMs)) {
            if (!gameFlow.QuitRequested()) {
                LeaveNetworkGame("no frame end from the host for 5 s");
            }
            return;
        }
    }
    worldData.matchClock.offset =
        static_cast<int32_t>(end.Read<uint32_t>(wire::kFrameEndMatchTime));
    worldData.matchClock.start = platform::TimeGetTime();

    // Another machine joined in this frame: rebuild from the same pass as everyone else.
    if ((end.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndRebuild) != 0 && !justJoined_) {
        if (!heardPass_.complete || heardPass_.setup.Read<uint8_t>(8) != sequence) {
            LeaveNetworkGame("missed the world of a joining player");
            return;
        }
        const GameTimer clock = worldData.matchClock;
        RebuildWorld(heardPass_, worldData.localPlayer);
        worldData.matchClock = clock;
        heardPass_ = WorldPass();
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

    // Desync detection: the host's checksum of the state this frame began with.
    if ((end.Read<uint8_t>(wire::kFrameEndFlags) & wire::kFrameEndHasChecksum) != 0 &&
        !justJoined_) {
        ++checkedFrames;
        if (end.Read<uint64_t>(wire::kFrameEndChecksum) != frameChecksum_ && desyncFrame < 0) {
            desyncFrame = static_cast<int64_t>(netFrame);
            std::fprintf(stderr,
                         "tamo: desync at network frame %lld: this machine's world differs "
                         "from the host's\n",
                         static_cast<long long>(netFrame));
        }
    }
    justJoined_ = false;

    // 4. Post the relays in the host's order.
    std::vector<Packet> ordered(relays.size());
    std::vector<bool> placed(relays.size(), false);
    for (const Packet& packet : relays) {
        const size_t at = packet.Read<uint8_t>(kPacketIndex);
        if (at < ordered.size() && !placed[at]) {
            ordered[at] = packet;
            placed[at] = true;
        }
    }
    for (size_t k = 0; k < ordered.size(); ++k) {
        if (placed[k]) {
            PostEntries(SoundEntries(ordered[k], -1));
        }
    }
    if (reportJoin_) {
        reportJoin_ = false;
        std::fprintf(stderr,
                     "tamo: joined the game as player %d, %u ms from the handshake to the "
                     "first shared frame\n",
                     worldData.localPlayer, platform::TimeGetTime() - joinAsked_);
    }
}

void NetworkingManager::LeaveNetworkGame(const char* reason) {
    std::fprintf(stderr, "tamo: %s; left the network game\n", reason);
    const bool wasClient = role == kClient;
    connections.RemoveHost();
    while (connections.num_client_connections > 0) {
        connections.RemoveClient(connections.num_client_connections - 1);
    }
    role = kNone;
    gameId = 0;
    joinRequested = false;
    hostRequested = false;
    timedSearch = false;
    outgoing.clear();
    early.clear();
    heldCommands_.clear();
    if (wasClient && worldData.matchState != MatchState::None) {
        gameFlow.Request(FlowRequest::EndMatch);
        gameFlow.Request(FlowRequest::ShowTitle);
    }
}
