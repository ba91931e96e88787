// The world checksum: what every machine of a network game must agree on, frame by frame.
#include <xxhash.h>

#include "agents/Agent.h"
#include "core/Random.h"
#include "mapdata/GameObject.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PHYObject.h"

namespace {

class Hasher {
  public:
    Hasher() : state_(XXH64_createState()) { XXH64_reset(state_, 0x54616D6Full); }
    ~Hasher() { XXH64_freeState(state_); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    template <typename T>
    void Add(const T& value) {
        XXH64_update(state_, &value, sizeof value);
    }
    void Add(const std::string& text) {
        Add(text.size());
        XXH64_update(state_, text.data(), text.size());
    }
    void Add(const Vector3D& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    void Add(const PHYData& state) {
        Add(state.position);
        Add(state.velocity);
        Add(state.angularPosition.x);
        Add(state.angularPosition.y);
        Add(state.angularPosition.z);
        Add(state.angularPosition.w);
        Add(state.angularVelocity.x);
        Add(state.angularVelocity.y);
        Add(state.angularVelocity.z);
        Add(state.angularVelocity.w);
    }
    void AddObject(const GameObject* object) {
        Add(object->name);
        if (object->HasPhysics()) {
            Add(object->physics->state);
        }
    }
    uint64_t Digest() const { return XXH64_digest(state_); }

  private:
    XXH64_state_t* state_;
};

}  // namespace

uint64_t NetworkingManager::WorldChecksum() const {
    Hasher hash;
    hash.Add(GetRandomState());
    hash.Add(static_cast<int32_t>(worldData.matchState));
    hash.Add(worldData.agentCount);
    hash.Add(worldData.pickupCountdown);
    for (int32_t score : worldData.scores) {
        hash.Add(score);
    }
    for (int i = 0; i < worldData.agentCount; ++i) {
        const Agent* agent = worldData.agents[i];
        if (agent == nullptr) {
            hash.Add(uint8_t{0});
            continue;
        }
        hash.Add(agent->body->state);
        hash.Add(agent->team);
        hash.Add(agent->pitch);
        hash.Add(agent->framesAlive);
        hash.Add(agent->respawnCountdown);
        hash.Add(agent->adriftFrames);
        hash.Add(agent->escapeFrames);
        hash.Add(agent->jumpCharge);
        if (agent->body->platforming) {
            hash.Add(agent->body->platforming->yaw);
            hash.Add(agent->body->platforming->onGround);
        }
        // Arm cooldowns stay out: the fire rule sets them on the posting machine when it posts,
        // a frame before the relayed command sets them everywhere, and nothing but that local
        // rule reads them in between.
        for (const GameObject* part : agent->parts) {
            if (part == nullptr) {
                hash.Add(uint8_t{0});
                continue;
            }
            hash.AddObject(part);
            if (part->HasPhysics() && part->physics->oscillator) {
                hash.Add(part->physics->oscillator->K);
            }
        }
    }
    for (const GameObject* object : worldData.objects) {
        hash.AddObject(object);
    }
    for (const GameObject* object : worldData.networkObjects) {
        hash.AddObject(object);
    }
    return hash.Digest();
}
