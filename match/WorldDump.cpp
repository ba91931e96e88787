// This subsystem's part of the world dump: the match, the object lists, the counts and the
// heads-up display's visible texts.
#include "match/WorldDump.h"
#include "agents/Agent.h"
#include "core/Timers.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "match/MatchFeedback.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/Utf8.h"

namespace {

nlohmann::json Vector(const Vector3D& v) {
    return nlohmann::json::array({v.x, v.y, v.z});
}

// One object: its name, its body's position and velocity (null without a body) and the player
// number of the agent it belongs to (null while it lies free).
nlohmann::json DumpObject(const GameObject& object) {
    nlohmann::json entry = nlohmann::json::object();
    entry["name"] = object.name;
    const bool body = object.HasPhysics() && object.physics.IsSet();
    entry["position"] = body ? Vector(object.physics->state.position) : nlohmann::json();
    entry["velocity"] = body ? Vector(object.physics->state.velocity) : nlohmann::json();
    entry["owner"] =
        object.ownerAgent != nullptr ? nlohmann::json(object.ownerAgent->playerNumber) : nullptr;
    return entry;
}

nlohmann::json DumpObjects(const std::list<GameObject*>& objects) {
    nlohmann::json list = nlohmann::json::array();
    for (const GameObject* object : objects) {
        list.push_back(DumpObject(*object));
    }
    return list;
}

// The local player's six parts' spring constants as an array in slot order (head, torso, arm 1,
// arm 2, leg 1, leg 2), null for a lost part; null without a local agent.
nlohmann::json DumpBody() {
    const int local = worldData.localPlayer;
    if (local < 0 || local >= worldData.agentCount || local >= WorldData::kMaxAgents ||
        worldData.agents[static_cast<size_t>(local)] == nullptr) {
        return nullptr;
    }
    const Agent& agent = *worldData.agents[static_cast<size_t>(local)];
    nlohmann::json body = nlohmann::json::array();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const GameObject* part = agent.parts[static_cast<size_t>(slot)];
        const bool held = part != nullptr && part->HasPhysics() && part->physics.IsSet() &&
                          part->physics->oscillator;
        body.push_back(held ? nlohmann::json(part->physics->oscillator->K) : nullptr);
    }
    return body;
}

}  // namespace

void DumpWorld(nlohmann::json& dump) {
    dump["matchState"] = static_cast<int32_t>(worldData.matchState);
    dump["localPlayer"] = worldData.localPlayer;
    dump["agentCount"] = worldData.agentCount;
    dump["scores"] = worldData.scores;
    dump["clock"] = worldData.labelsCreated
                        ? nlohmann::json(platform::ToUtf8(worldData.timerLabel->second.text))
                        : nlohmann::json();
    dump["objects"] = DumpObjects(worldData.objects);
    dump["networkObjects"] = DumpObjects(worldData.networkObjects);
    dump["effects"] = worldData.effects.size();
    dump["timers"] = timerList.timers.size();
    dump["bodies"] = physicsEngine.BodyCount();
    dump["pickupCountdown"] = worldData.pickupCountdown;
    // Every text the screen shows now, in drawing order: score lines, the clock, menu texts.
    nlohmann::json hud = nlohmann::json::array();
    for (const auto& [key, text] : graphicsManager.Texts()) {
        if (text.visible && !text.text.empty()) {
            hud.push_back(platform::ToUtf8(text.text));
        }
    }
    dump["hud"] = hud;
    // The kill feed's messages as shown, newest last.
    nlohmann::json feed = nlohmann::json::array();
    for (const KillFeedEntry& entry : matchFeedback.entries) {
        feed.push_back(platform::ToUtf8(entry.text));
    }
    dump["killFeed"] = feed;
    dump["body"] = DumpBody();
}
