#pragma once
// Arms, weapons and projectiles. An agent's two arm slots hold arm objects ("WimpArm",
// "RifleArm", "MGArm"); the arm's kind decides which projectile it fires, how fast, how often
// and how long the projectile lives. Projectiles are world objects with a body and a trail;
// when one touches an attached part, the part's hit handler weakens the part's spring.
//
// A frame uses them in this order: the fire key (or a bot) applies the fire rule
// (FireReadyArms), which posts one fire command per ready arm; the message handler applies it
// through Agent::FireWeapon; the physics step calls AgentHitHandler on contact; the agent's
// update counts the cooldowns down. Picking up (Agent::PickUpArm) swaps a held arm for a loose
// one within reach.
#include <array>
#include <cstdint>
#include <string>

#include "agents/Agent.h"
#include "mapdata/GameObject.h"
#include "math/Vector3D.h"

// One row of the arm table.
struct ArmKind {
    const char* armName;
    const char* projectileName;
    float muzzleSpeed;  // world units per second along the aim
    int32_t cooldownReset;
    int32_t projectileLifetime;  // timer ticks
};

// Every arm kind. Names are matched exactly, case and length included.
extern const std::array<ArmKind, 3> kArmKinds;

// The reach of a pick-up.
inline constexpr float kPickUpRange = 10.0f;

// A hit's strength by the name of the hitting object: "Bullet" 9, "MGBullet" 10, "RFBullet" 10;
// 0 for anything that is not a projectile.
int ProjectileStrength(const std::string& name);

// Rebuilds a slot's weapon for a newly attached arm: the name's first 8 bytes (zero-filled), the
// kind's row when the name is a known kind (the other fields stay as they were otherwise), and
// the cooldown at its reset value in every case.
void MakeArmSpec(ArmSpec& weapon, const std::string& armName);

// The weapon's arm name as text: at most its 8 bytes, up to the first zero byte.
std::string ArmNameText(const ArmSpec& weapon);

// The fire rule of player (-1: the local player; nothing without such an agent): for arm 1,
// then arm 2, an arm whose cooldown is 0 or less posts a fire command and restarts its cooldown.
// An empty slot posts too; the command then does nothing.
void FireReadyArms(int32_t player);
// The same rule for one arm (1 or 2) only: a pad fires each arm with its own trigger.
void FireReadyArm(int32_t player, int16_t arm);

// The nearest loose arm (no owner, with a body) within range of the agent's body, in the order
// of the live-object list; among equal distances the later object wins. False when none is
// within range; found is then unchanged.
bool FindFreeArm(const Agent& agent, ObjectReference& found, float range);

// The collision handler of every attached part: self is the part's object, other the object
// that touched it (both as their bodies' user data), impact the relative velocity and contact
// the contact point. A projectile weakens the part's spring by its strength times the
// directness of the hit times the impact speed times 0.4, makes the projectile's shooter the
// part's last hitter, sounds and throws a spark burst. Anything else, or missing user data, does
// nothing.
void AgentHitHandler(void* self, void* other, Vector3D impact, Vector3D contact);
