#include "agents/Weapons.h"

#include <cstring>

#include "agents/Emitter.h"
#include "core/GameException.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "sound/SoundManager.h"

const std::array<ArmKind, 3> kArmKinds = {{
    {"WimpArm", "Bullet", 45.0f, 400, 140},
    {"RifleArm", "RFBullet", 120.0f, 500, 100},
    {"MGArm", "MGBullet", 60.0f, 200, 100},
}};

namespace {

constexpr wchar_t kParticleTexture[] = L"PointParticle";

// The trail behind a projectile: five particles over five frames, each living five frames.
constexpr uint32_t kTrailFrames = 5;
constexpr uint32_t kTrailParticles = 5;

// The spark burst of a hit: thrown all round, upwards on average, in a hot red.
constexpr float kHitSparkSpeed = 5.0f;
constexpr float kHitSparkAzimuthSpread = 6.2831855f;    // 2π
constexpr float kHitSparkElevationSpread = 3.1415927f;  // π
// The fraction of strength x directness x impact speed a hit takes off a spring.
constexpr float kDamageFactor = 0.4f;
// Heard unplaced by the local player when a shot of theirs strikes someone.
constexpr int kSoundHitConfirm = kSoundHighlight;

PHYObject* BodyOf(GameObject* object) {
    if (object == nullptr || !object->HasPhysics() || !object->physics.IsSet()) {
        return nullptr;
    }
    return &*object->physics;
}

const ArmKind* FindArmKind(const std::string& name) {
    for (const ArmKind& kind : kArmKinds) {
        if (name == kind.armName) {
            return &kind;
        }
    }
    return nullptr;
}

// The local player's agent when it exists and is not `agent` itself; sounds of other agents
// are heard from its body.
Agent* Listener(const Agent* agent) {
    const int32_t local = worldData.localPlayer;
    if (local < 0 || local >= worldData.agentCount) {
        return nullptr;
    }
    Agent* listener = worldData.agents[static_cast<size_t>(local)];
    return listener == agent ? nullptr : listener;
}

bool IsProjectileDefinition(const std::string& name) {
    if (name.empty()) {
        return false;
    }
    const auto found = objectManager.definitions.find(name);
    return found != objectManager.definitions.end() && found->second.HasPhysics() &&
           found->second.physics.IsSet();
}

}  // namespace

int ProjectileStrength(const std::string& name) {
    if (name == "Bullet") {
        return 9;
    }
    if (name == "MGBullet" || name == "RFBullet") {
        return 10;
    }
    return 0;
}

void MakeArmSpec(ArmSpec& weapon, const std::string& armName) {
    // The first 8 bytes, zero bytes after a shorter name; not terminated at 8 or more.
    std::memset(weapon.armName, 0, sizeof weapon.armName);
    std::memcpy(weapon.armName, armName.data(), std::min(armName.size(), sizeof weapon.armName));
    if (const ArmKind* kind = FindArmKind(armName)) {
        weapon.projectileName = kind->projectileName;
        weapon.muzzleSpeed = kind->muzzleSpeed;
        weapon.cooldownReset = kind->cooldownReset;
        weapon.projectileLifetime = kind->projectileLifetime;
    }
    weapon.cooldown = weapon.cooldownReset;
}

std::string ArmNameText(const ArmSpec& weapon) {
    return std::string(weapon.armName, strnlen(weapon.armName, sizeof weapon.armName));
}

void FireReadyArms(int32_t player) {
    FireReadyArm(player, 1);
    FireReadyArm(player, 2);
}

void FireReadyArm(int32_t player, int16_t arm) {
    const int32_t number = player == -1 ? worldData.localPlayer : player;
    if (number < 0 || number >= worldData.agentCount || (arm != 1 && arm != 2)) {
        return;
    }
    Agent* agent = worldData.agents[static_cast<size_t>(number)];
    if (agent == nullptr) {
        return;
    }
    ArmSpec& weapon = agent->armSpec[static_cast<size_t>(arm - 1)];
    if (weapon.cooldown <= 0) {
        Message message;
        message.player = static_cast<uint8_t>(number);
        message.code = CommandCode(Command::Fire);
        message.a = arm;
        messageHandler.Post(message);
        weapon.cooldown = weapon.cooldownReset;
    }
}

void Agent::FireWeapon(int armNumber) {
    if (armNumber != 1 && armNumber != 2) {
        throw GameException{"invalid arm_num recieved", "Agent::FireWeapon"};
    }
    const int slot = armNumber == 1 ? kArm1 : kArm2;
    ArmSpec& weapon = armSpec[static_cast<size_t>(armNumber - 1)];
    GameObject* arm = parts[static_cast<size_t>(slot)];
    PHYObject* armBody = BodyOf(arm);
    // An empty slot fires nothing; neither does an arm without a body, nor a weapon whose
    // projectile has no body to fly with.
    if (armBody == nullptr || !IsProjectileDefinition(weapon.projectileName)) {
        return;
    }

    const Vector3D aim = normalized(reticle->second.position - body->state.position);
    const ObjectReference projectile = objectManager.SpawnObject(worldData, weapon.projectileName);
    GameObject& shot = *projectile;
    PHYObject& shotBody = *shot.physics;
    shotBody.userData = &shot;

    shot.effect =
        AddEffect(Emitter::CreateStream(kTrailFrames, kTrailParticles, TrailMotion,
                                        kParticleTexture, &shotBody.state.position, nullptr));
    if (shot.effect.IsSet()) {
        shot.flags |= GameObject::kEffect;
    }

    // The shot leaves from the arm's surface: its drawn size along x is its muzzle distance.
    const float muzzle =
        arm->HasGraphics() && arm->graphics.IsSet() ? arm->graphics->second.scaleXYZ.x : 1.0f;
    shotBody.state.position = armBody->state.position + aim * muzzle;
    shotBody.state.velocity = aim * weapon.muzzleSpeed + body->state.velocity;
    shot.shooter = this;
    weapon.cooldown = weapon.cooldownReset;
    if (weapon.projectileLifetime != 0) {
        AddFadeTimerAt(weapon.projectileLifetime, projectile);
    }
    if (Agent* listener = Listener(this)) {
        soundManager.PlayRandom(kShotSounds, kShotSoundCount, &listener->body->state.position,
                                &body->state.position);
    } else {
        soundManager.PlayRandom(kShotSounds, kShotSoundCount);
    }
    framesSinceShot = 0;
}

bool FindFreeArm(const Agent& agent, ObjectReference& found, float range) {
    const Vector3D& from = agent.body->state.position;
    float best = range * range;
    bool any = false;
    for (auto it = worldData.objects.begin(); it != worldData.objects.end(); ++it) {
        GameObject* object = *it;
        if (object->ownerAgent != nullptr || FindArmKind(object->name) == nullptr) {
            continue;
        }
        // A person's pick-up passes over the arm they have just swapped out.
        if (!agent.isBot && object->shooter == &agent) {
            continue;
        }
        const PHYObject* armBody = BodyOf(object);
        if (armBody == nullptr) {
            continue;
        }
        const float distance = lengthSquared(armBody->state.position - from);
        if (distance <= best) {
            best = distance;
            found = ObjectReference(worldData.objects, it);
            any = true;
        }
    }
    return any;
}

void Agent::PickUpArm() {
    ObjectReference found;
    if (!FindFreeArm(*this, found, kPickUpRange)) {
        return;
    }
    GameObject* arm = &*found;
    // A loose arm's shooter marks the person who swapped it out last; a new pick-up ends that.
    if (!isBot) {
        for (GameObject* object : worldData.objects) {
            if (object->shooter == this && FindArmKind(object->name) != nullptr) {
                object->shooter = nullptr;
            }
        }
    }
    arm->shooter = nullptr;
    if (parts[kArm1] == nullptr) {
        AttachPart(kArm1, arm);
    } else if (parts[kArm2] == nullptr) {
        AttachPart(kArm2, arm);
    } else {
        // The new arm replaces the held arm nearer to it; slot 2 on a tie.
        const Vector3D& at = found->physics->state.position;
        const PHYObject* held1 = BodyOf(parts[kArm1]);
        const PHYObject* held2 = BodyOf(parts[kArm2]);
        const float d1 = held1 != nullptr ? lengthSquared(held1->state.position - at) : 0.0f;
        const float d2 = held2 != nullptr ? lengthSquared(held2->state.position - at) : 0.0f;
        const int slot = d2 <= d1 ? kArm2 : kArm1;
        GameObject* dropped = parts[slot];
        DetachPart(slot);
        AttachPart(slot, arm);
        if (!isBot && dropped != nullptr) {
            dropped->shooter = this;
        }
    }
    PlaySound(kSoundGetNewWeapon);
}

void AgentHitHandler(void* selfData, void* otherData, Vector3D impact, Vector3D contact) {
    if (selfData == nullptr || otherData == nullptr) {
        return;
    }
    GameObject& self = *static_cast<GameObject*>(selfData);
    GameObject& other = *static_cast<GameObject*>(otherData);
    const int strength = ProjectileStrength(other.name);
    if (strength == 0) {
        return;
    }
    PHYObject* selfBody = BodyOf(&self);
    PHYObject* otherBody = BodyOf(&other);
    if (selfBody == nullptr || otherBody == nullptr) {
        return;
    }

    // Heard from the local player's body; without one, at the contact itself.
    const Agent* listener = Listener(nullptr);
    soundManager.Play(kSoundLightDamageImpact,
                      listener != nullptr ? &listener->body->state.position : &contact, &contact);

    const Vector3D toSelf = normalized(selfBody->state.position - contact);
    const Vector3D fromOther = normalized(contact - otherBody->state.position);
    // 1 head-on, 0 for a glancing contact, negative when the shot comes from behind the
    // contact (which strengthens the spring).
    const float directness = dot(toSelf, fromOther);
    const float speed = length(impact);
    if (selfBody->oscillator) {
        selfBody->oscillator->K -=
            static_cast<float>(strength) * directness * speed * kDamageFactor;
    }
    self.lastHitter = other.shooter;
    // The local player's shot struck someone else: a marker over the aim and a sound of its own.
    const Agent* shooter = other.shooter;
    if (shooter != nullptr && shooter->playerNumber == worldData.localPlayer &&
        self.ownerAgent != nullptr && self.ownerAgent != shooter) {
        matchFeedback.ReportHit();
        soundManager.Play(kSoundHitConfirm);
    }

    AddEffect(Emitter::CreateBurst(1, static_cast<uint32_t>(strength / 3), kHitSparkSpeed,
                                   kHitSparkAzimuthSpread, kHitSparkElevationSpread,
                                   kParticleTexture, contact, Vector3D(0.0f, 1.0f, 0.0f),
                                   Vector3D(0.9f, 0.2f, 0.0f)));
}
