#pragma once
// One fighter, human or bot: an invisible walking body and up to six body parts, each a world
// object hung on its own damped spring beside the body. A part's spring constant is its health.
//
// A frame uses an agent in this order: commands arrive through the message handler (the command
// table below), bots steer from inside Update, and the world step calls Update once per agent
// in player-number order.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "graphics/GraphicsManager.h"
#include "mapdata/ListReference.h"
#include "match/MatchFeedback.h"
#include "math/Vector3D.h"
#include "physics/PHYObject.h"

class Agent;
class BotBrain;
class Emitter;
class GameObject;

// Weapon data of one arm slot, rebuilt from the arm's name whenever an arm is attached there.
struct ArmSpec {
    // The arm object's name: its first 8 bytes, zero-filled, not terminated at 8 or more.
    char armName[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::string projectileName;
    float muzzleSpeed = 0;
    int32_t cooldownReset = 0;
    // Lifetime of a projectile in timer ticks; 0 means none.
    int32_t projectileLifetime = 0;
    // Counts down by 17 per frame while the arm is attached; the arm may fire at 0 or less.
    int32_t cooldown = 0;
};

// Part slots, in the order every per-part loop walks them.
enum AgentSlot : int { kHead = 0, kTorso = 1, kArm1 = 2, kArm2 = 3, kLeg1 = 4, kLeg2 = 5 };
inline constexpr int kSlotCount = 6;

// Link slots: the torso's links to head, arm 1, arm 2, leg 1 and leg 2.
inline constexpr int kLinkCount = 5;

using EffectReference = ListReference<std::shared_ptr<Emitter>>;

// Set at program start and after every jump release; the first agent to reach a full charge
// plays the charge sound and clears it.
extern bool fullChargeSoundArmed;

// The seam to the bot code, which fills it when it starts: making a bot's brain, its part of
// the agent update (sensing and arm choice, thinking, the two counters, the thought bubble),
// and destroying it. While unset, bots have no brain and stand still.
struct BotBrainHooks {
    BotBrain* (*create)(Agent& agent) = nullptr;
    void (*update)(Agent& agent) = nullptr;
    void (*destroy)(BotBrain* brain) = nullptr;
};
extern BotBrainHooks botBrainHooks;

// Frames an agent stays down after a death before it respawns (2 s).
inline constexpr int32_t kRespawnDelay = 120;
// The adrift rule: an agent escaping into space for 3 s in a row, or out of every planetoid's
// reach for 8 s in a row (a slow drift or an orbit among the planetoids that never lands), dies
// as from a fall. Frames of the simulation, so the same on every machine.
inline constexpr int32_t kEscapeLimit = 180;
inline constexpr int32_t kAdriftLimit = 480;

class Agent {
  public:
    // Builds the record, its body (walker, gravity, mass 25) and its hidden reticle; no parts.
    explicit Agent(int32_t playerNumber);
    // Removes the springs of attached parts (the parts stay in the world), the brain, the body
    // and the reticle.
    ~Agent();
    Agent(const Agent&) = delete;
    Agent& operator=(const Agent&) = delete;

    // Makes the agent a bot (a new brain) or a human (the brain destroyed); no change when equal.
    void SetBot(bool bot);

    // The per-frame update: brain, pose, turn and aim, counters, spring health and death,
    // anchors, reticle.
    void Update();

    // Applies one agent command (codes 1 to 12); false, with nothing done, for a code outside
    // that range and for a fire command with an arm number other than 1 or 2.
    bool ApplyCommand(int32_t code, int16_t a, int16_t b);

    // The three jump commands; each acts only while the body stands on ground. Bots call them
    // directly.
    void JumpPress();
    void JumpHold();
    void JumpRelease();

    // Makes a world object the part in slot, detaching the slot's part first.
    void AttachPart(int slot, GameObject* object);
    // Drops the slot's part into the world: gravity, friction, a fade timer, a sound.
    void DetachPart(int slot);

    // Scores the death by the match mode, reports it to the kill feed and puts the agent down
    // for kRespawnDelay frames, after which Update respawns it. A null killer scores nothing.
    // `lostSlot` is the part whose loss killed.
    void Die(Agent* killer, DeathCause cause = DeathCause::kKnockedOff, int lostSlot = 1);
    // Stops the body, moves it to the respawn point farthest from every agent and builds a fresh
    // set of parts. Without respawn points the body stays where it is.
    void Respawn();
    // Between a death and its respawn: no parts, no steering, the body held where it died.
    bool Down() const { return respawnCountdown > 0; }

    // Plays sound-table entry `sound` at this agent: unplaced for the local player (and when
    // there is no local agent), else heard from the local player's body.
    void PlaySound(int sound);

    // Body geometry (AgentBody.cpp).
    void BuildBody();
    void WalkPose(bool moving, float strideScale);
    void CrouchPose();
    void PlaceParts();
    void PlaceReticle();

    // Arms and weapons (Weapons*.cpp): fires arm 1 or 2; any other number throws.
    void FireWeapon(int armNumber);
    // Swaps the nearest loose arm within reach into an arm slot.
    void PickUpArm();

    // The direction the agent aims: the body's forward turned up by pitch.
    Vector3D AimDirection() const;
    // The body's walker component.
    PlatformingNode& Walker() const { return *body->platforming; }
    // Number of attached legs.
    int LegCount() const;
    // The torso is outside the stage bounds by more than the bounds' own size (per axis), or
    // not at a finite place; false without a torso or without loaded bounds.
    bool StrayedOffStage() const;
    // Out of reach of every planetoid: airborne, with no planetoid whose range it is in (the
    // walker's current landmark is cleared on leaving a planetoid's range and set on landing).
    bool Adrift() const;
    // Adrift and moving away from every planetoid faster than its escape speed: nothing will
    // bring the agent back.
    bool Escaping() const;
    // Escaping for kEscapeLimit frames in a row, or adrift for kAdriftLimit frames in a row.
    bool LostInSpace() const {
        return escapeFrames >= kEscapeLimit || adriftFrames >= kAdriftLimit;
    }
    // One frame of the adrift rule: the runs grow or end, the longest adrift run is kept.
    void CountAdrift();
    // One frame down: the body held still, the countdown, the respawn when it runs out.
    void WaitForRespawn();

    BodyHandle body;
    void* inputSource = nullptr;
    Vector3D moveInput;
    bool jumpCharged = false;
    float jumpCharge = 0;
    float stridePhase = 0;
    int32_t framesSinceShot = 0;
    int32_t framesAlive = 0;
    int32_t team = -1;
    std::array<Vector3D, kSlotCount> partOffset;
    std::array<Vector3D, kSlotCount> restOffset;
    std::array<GameObject*, kSlotCount> parts{};
    std::array<EffectReference, kLinkCount> links{};
    // Watches each link's emitter: expired once the effect list has destroyed it (a match end),
    // so a reference into a cleared list is never used.
    std::array<std::weak_ptr<Emitter>, kLinkCount> linkAlive{};
    bool magHead = false;
    std::array<ArmSpec, 2> armSpec{};
    Agent* lastHitter = nullptr;
    BillboardHandle reticle;
    // The reticle's record, to look it up before removing it: shutdown empties the billboard
    // list before it deletes agents that are still seated.
    const Billboard* reticleRecord = nullptr;
    float reticleDistance = 20.0f;
    float yawInput = 0;
    float pitchRate = 0;
    float pitch = 0;
    BotBrain* brain = nullptr;
    bool isBot = false;
    int32_t playerNumber = 0;
    // Frames left until the respawn after a death; 0 while the agent is up.
    int32_t respawnCountdown = 0;
    // Where the body waits while down.
    Vector3D downPosition;
    // Frames in a row the agent has been adrift, and the longest such run of the match.
    int32_t adriftFrames = 0;
    int32_t longestAdrift = 0;
    // Frames in a row the agent has been escaping.
    int32_t escapeFrames = 0;
    // The slot of the part detached last.
    int lastLostSlot = -1;
};

// Neutral offsets, spring constants at attach and fade ticks after detach, by slot.
extern const std::array<Vector3D, kSlotCount> kRestOffsets;
extern const std::array<float, kSlotCount> kAttachK;
extern const std::array<int32_t, kSlotCount> kFadeTicks;

// The link slot of a part slot (head 0, arm 1 1, arm 2 2, leg 1 3, leg 2 4); -1 for the torso.
int LinkIndex(int slot);

// The agent command table: applies code with its arguments to the agent of player. Returns
// false, changing nothing, for a player not below the agent count, an empty slot, a code
// outside 1 to 12 and a fire command whose arm number is not 1 or 2: a malformed command from
// the network must not end the game.
bool ApplyAgentCommand(uint8_t player, int32_t code, int16_t a, int16_t b);

// Puts the table above into the message handler.
void InstallAgentCommandTable();

// The tint of player n's head, torso and legs in a deathmatch, one distinct colour per player
// (a palette that stays distinct for the common colour-vision deficiencies).
std::array<float, 3> DeathmatchTint(int player);

// The construction offset of an agent's walker: from the body origin to its feet.
inline const Vector3D kWalkerFootOffset{0.0f, -2.5f, 0.0f};
