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
    dump["role"] = net.Role() >= 0 && net.Role() <= 2 ? kRoles[net.Role()] : "none";
    dump["gameId"] = net.GameId();
    dump["sequence"] = net.Sequence();
    dump["clients"] = net.ClientCount();
    // The machine id is drawn from the operating system per process: only a network game,
    // where each machine differs anyway, shows it, so the same seed and input still give the
    // same dump.
    if (net.Role() != NetworkingManager::kNone) {
        dump["machineId"] = net.MachineId();
        // Which seats bots steer, and how often seats changed hands: a local match leaves
        // these out, so its dump stays as it was.
        nlohmann::json bots = nlohmann::json::array();
        for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
            if (worldData.agents[i] != nullptr && worldData.agents[i]->isBot) {
                bots.push_back(i);
            }
        }
        dump["botSeats"] = bots;
        dump["seatTakeovers"] = net.SeatTakeovers();
        dump["botReplacements"] = net.BotReplacements();
    }
    dump["netFrame"] = net.NetFrame();
    dump["checksum"] = Hex(net.WorldChecksum());
    nlohmann::json log = nlohmann::json::array();
    for (const auto& [frame, checksum] : net.ChecksumLog()) {
        log.push_back({{"frame", frame}, {"checksum", Hex(checksum)}});
    }
    dump["checksumLog"] = log;
    dump["checkedFrames"] = net.CheckedFrames();
    dump["repairs"] = net.Repairs();
    dump["resendsAsked"] = net.ResendsAsked();
    dump["framesResent"] = net.FramesResent();
    dump["longestWaitMs"] = net.LongestWaitMs();
    dump["desyncFrame"] =
        net.DesyncFrame() < 0 ? nlohmann::json(nullptr) : nlohmann::json(net.DesyncFrame());
    return dump;
}
