// The world checksum: what every machine of a network game must agree on, frame by frame.
#include <xxhash.h>

#include <cstring>

#include "agents/Agent.h"
#include "core/Random.h"
#include "mapdata/GameObject.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PHYObject.h"

namespace {

// The bytes are gathered in a buffer and handed to the hash a block at a time: the digest of a
// stream does not depend on how it was cut, and a call per field would cost more than the
// hashing.
class Hasher {
  public:
    Hasher() : state_(XXH64_createState()) { XXH64_reset(state_, 0x54616D6Full); }
    ~Hasher() { XXH64_freeState(state_); }
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;

    template <typename T>
    void Add(const T& value) {
        Bytes(&value, sizeof value);
    }
    void Add(const std::string& text) {
        Add(text.size());
        Bytes(text.data(), text.size());
    }
    void Add(const Vector3D& v) {
        const float components[] = {v.x, v.y, v.z};
        Bytes(components, sizeof components);
    }
    // The fourteen floats in one go: the same bytes, in the same order, as one Add each.
    void Add(const PHYData& state) {
        const Vector3D& p = state.position;
        const Vector3D& v = state.velocity;
        const Quaternion& q = state.angularPosition;
        const Vector4D& w = state.angularVelocity;
        const float components[] = {p.x, p.y, p.z, v.x, v.y, v.z, q.x,
                                    q.y, q.z, q.w, w.x, w.y, w.z, w.w};
        Bytes(components, sizeof components);
    }
    void AddObject(const GameObject* object) {
        Add(object->name);
        if (object->HasPhysics()) {
            Add(object->physics->state);
        }
    }
    uint64_t Digest() {
        Flush();
        return XXH64_digest(state_);
    }

  private:
    void Bytes(const void* data, size_t size) {
        if (used_ + size > sizeof buffer_) {
            Flush();
            if (size > sizeof buffer_) {
                XXH64_update(state_, data, size);
                return;
            }
        }
        std::memcpy(buffer_ + used_, data, size);
        used_ += size;
    }
    void Flush() {
        XXH64_update(state_, buffer_, used_);
        used_ = 0;
    }

    XXH64_state_t* state_;
    size_t used_ = 0;
    unsigned char buffer_[4096];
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
