// This subsystem's part of the world dump: one object per seated agent, in player order.
#include "agents/AgentsDump.h"
#include "agents/Agent.h"
#include "agents/Weapons.h"
#include "mapdata/GameObject.h"
#include "match/WorldData.h"

namespace {

// Turns the seated agents into a JSON array by walking the world's agent slots in order and
// reading state without changing it. Each agent's entry combines its own fields, its body and
// walker state, one value per body slot and a list of its arms. Missing parts and missing physics
// become null, so the keys stay the same for every agent.
nlohmann::json Vector(const Vector3D& v) {
    return nlohmann::json::array({v.x, v.y, v.z});
}

// Indexed by slot number, so the order must match the slot constants that index an agent's parts.
const char* const kSlotKeys[kSlotCount] = {"head", "torso", "arm1", "arm2", "leg1", "leg2"};

nlohmann::json Part(const GameObject* part) {
    if (part == nullptr) {
        return nullptr;
    }
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = part->name;
    // Checked before each physics read below, so a part without a body still gives its name, with
    // K and position null.
    const bool hasBody = part->HasPhysics() && part->physics.IsSet();
    entry["K"] = hasBody && part->physics->oscillator ? nlohmann::json(part->physics->oscillator->K)
                                                      : nlohmann::json(nullptr);
    entry["position"] = hasBody ? Vector(part->physics->state.position) : nlohmann::json(nullptr);
    return entry;
}

}  // namespace

nlohmann::json DumpAgents() {
    nlohmann::json agents = nlohmann::json::array();
    // Empty slots are skipped, so with slots 0 and 2 filled the second entry is slot 2's; identify
    // agents by "player", not array index.
    for (int i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        const Agent* agent = worldData.agents[i];
        if (agent == nullptr) {
            continue;
        }
        nlohmann::json entry = nlohmann::json::object();
        entry["player"] = agent->playerNumber;
        entry["team"] = agent->team;
        entry["isBot"] = agent->isBot;
        entry["position"] = Vector(agent->body->state.position);
        entry["velocity"] = Vector(agent->body->state.velocity);
        entry["onGround"] = agent->Walker().onGround;
        entry["pitch"] = agent->pitch;
        entry["yaw"] = agent->Walker().yaw;
        entry["framesAlive"] = agent->framesAlive;
        nlohmann::json parts = nlohmann::json::object();
        for (int slot = 0; slot < kSlotCount; ++slot) {
            parts[kSlotKeys[slot]] = Part(agent->parts[slot]);
        }
        entry["parts"] = parts;
        nlohmann::json arms = nlohmann::json::array();
        for (const ArmSpec& weapon : agent->armSpec) {
            // The inner pairs each start with a string, so the library builds an object from them,
            // not a nested array.
            arms.push_back({{"armName", ArmNameText(weapon)}, {"cooldown", weapon.cooldown}});
        }
        entry["arms"] = arms;
        agents.push_back(entry);
    }
    return agents;
}
