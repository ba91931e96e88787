// The bots' part of the world dump: per seated agent, its brain's state and what it did during
// the match (null for an agent without a brain).
#include "agents/Agent.h"
#include "agents/AgentsDump.h"
#include "agents/BotBrain.h"
#include "match/WorldData.h"

// Walks the agent seats in order and builds one JSON object per occupied seat, only reading shared
// world state. Live decisions come from the agent's brain, while running counts come from
// botRecords, looked up by player number. An agent without a brain gets a shorter entry that ends
// before the counts.
nlohmann::json DumpBots() {
    nlohmann::json bots = nlohmann::json::array();
    for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        const Agent* agent = worldData.agents[static_cast<size_t>(i)];
        // Empty seats add nothing, so an entry's place in the array can differ from its seat;
        // match entries by "player" instead.
        if (agent == nullptr) {
            continue;
        }
        const BotBrain* brain = agent->brain;
        nlohmann::json entry = nlohmann::json::object();
        entry["player"] = agent->playerNumber;
        entry["autopilot"] = brain != nullptr && agent->playerNumber == worldData.localPlayer;
        entry["longestAdrift"] = agent->longestAdrift;
        if (brain == nullptr) {
            entry["brain"] = nullptr;
            entry["skill"] = nullptr;
            bots.push_back(entry);
            continue;
        }
        nlohmann::json mind = nlohmann::json::object();
        mind["state"] = brain->state;
        mind["target"] = brain->target;
        mind["bubbleFrame"] = brain->bubbleFrame;
        mind["bubbleVisible"] = brain->bubble->second.visible;
        mind["jumpTogether"] = brain->jumpTogether;
        // The leader is written as a player number because a pointer means nothing outside the
        // process.
        mind["leader"] = brain->leader != nullptr ? nlohmann::json(brain->leader->playerNumber)
                                                  : nlohmann::json(nullptr);
        entry["brain"] = mind;
        entry["skill"] = {{"level", brain->skill}, {"name", BotSkillLevel(brain->skill).name}};
        // The index is unchecked, so a player number must lie within 0 to 7.
        const BotRecord& record = botRecords[static_cast<size_t>(agent->playerNumber)];
        nlohmann::json visited = nlohmann::json::array();
        // Unpacks the mask into landmark indices: 0b101 becomes [0, 2], and an empty mask gives
        // [].
        for (int bit = 0; bit < 32; ++bit) {
            if ((record.landmarksVisited >> bit) & 1u) {
                visited.push_back(bit);
            }
        }
        entry["landmarksVisited"] = visited;
        entry["pickups"] = record.pickups;
        entry["jumps"] = record.jumps;
        entry["groupJumps"] = record.groupJumps;
        entry["teamUps"] = record.teamUps;
        entry["framesLost"] = record.framesLost;
        entry["strandings"] = record.strandings;
        entry["deaths"] = record.deaths;
        entry["volleys"] = record.volleys;
        bots.push_back(entry);
    }
    return bots;
}
