// This subsystem's part of the world dump.
#include <cstdio>

#include "network/NetDump.h"

#include "agents/Agent.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"

namespace {

std::string Hex(uint64_t value) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

nlohmann::json DumpNet() {
    const NetworkingManager& net = networkingManager;
    static const char* const kRoles[] = {"none", "client", "host"};
    nlohmann::json dump = nlohmann::json::object();
    dump["role"] = net.role >= 0 && net.role <= 2 ? kRoles[net.role] : "none";
    dump["gameId"] = net.gameId;
    dump["sequence"] = net.sequence;
    dump["clients"] = net.connections.num_client_connections;
    // The machine id is drawn from the operating system per process: only a network game,
    // where each machine differs anyway, shows it, so the same seed and input still give the
    // same dump.
    if (net.role != 0) {
        dump["machineId"] = net.connections.machineId;
        // Which seats bots steer, and how often seats changed hands: a local match leaves
        // these out, so its dump stays as it was.
        nlohmann::json bots = nlohmann::json::array();
        for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
            if (worldData.agents[i] != nullptr && worldData.agents[i]->isBot) {
                bots.push_back(i);
            }
        }
        dump["botSeats"] = bots;
        dump["seatTakeovers"] = net.seatTakeovers;
        dump["botReplacements"] = net.botReplacements;
    }
    dump["netFrame"] = net.netFrame;
    dump["checksum"] = Hex(net.WorldChecksum());
    nlohmann::json log = nlohmann::json::array();
    for (const auto& [frame, checksum] : net.checksumLog) {
        log.push_back({{"frame", frame}, {"checksum", Hex(checksum)}});
    }
    dump["checksumLog"] = log;
    dump["checkedFrames"] = net.checkedFrames;
    dump["repairs"] = net.repairs;
    dump["resendsAsked"] = net.resendsAsked;
    dump["framesResent"] = net.framesResent;
    dump["longestWaitMs"] = net.longestWait;
    dump["desyncFrame"] =
        net.desyncFrame < 0 ? nlohmann::json(nullptr) : nlohmann::json(net.desyncFrame);
    return dump;
}
