#pragma once
// Test access to a networking manager's private state: `NetworkingManagerProbe(manager).field`
// reads or writes the field of that name. For tests and benchmarks only; game code goes
// through the manager's operations.
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "network/NetworkingManager.h"

struct NetworkingManagerProbe {
    explicit NetworkingManagerProbe(NetworkingManager& m)
        : connections(m.connections),
          role(m.role),
          sequence(m.sequence),
          gameId(m.gameId),
          outgoing(m.outgoing),
          receivingWorld(m.receivingWorld),
          pendingBots(m.pendingBots),
          joinRequested(m.joinRequested),
          hostRequested(m.hostRequested),
          timedSearch(m.timedSearch),
          clientPlayers(m.clientPlayers),
          clientHeard(m.clientHeard),
          netFrame(m.netFrame),
          desyncFrame(m.desyncFrame),
          early(m.early),
          resendsAsked(m.resendsAsked),
          framesResent(m.framesResent),
          repairs(m.repairs),
          onWaitPass(m.onWaitPass) {}

    ConnectionManager& connections;
    int32_t& role;
    uint8_t& sequence;
    uint32_t& gameId;
    std::list<Packet>& outgoing;
    bool& receivingWorld;
    // The bots of the match a search that finds no host starts.
    int32_t& pendingBots;
    bool& joinRequested;
    bool& hostRequested;
    bool& timedSearch;
    int32_t (&clientPlayers)[ConnectionManager::kMaxClients];
    uint32_t (&clientHeard)[ConnectionManager::kMaxClients];
    uint64_t& netFrame;
    int64_t& desyncFrame;
    std::list<Packet>& early;
    uint64_t& resendsAsked;
    uint64_t& framesResent;
    uint64_t& repairs;
    // Called once per pass of every network wait (tests drive a scripted peer from it).
    std::function<void()>& onWaitPass;
};
