#pragma once
// The brain of a computer-controlled agent. It steers its agent with the means a person has:
// it writes the agent's moveInput, yawInput and pitchRate, applies the fire rule, picks up arms
// and charges and releases jumps. Bots notice other agents, pick a target, chase it around their
// platform, strafe when it shoots, leap to other platforms (in a team match in small groups that
// gather and jump together) and upgrade their arms. A thought bubble above a bot's head shows its
// role to the person at this machine.
//
// A frame uses a brain in this order, from inside the agent's Update: SenseAndArm, Think, the
// two counters (strafeCounter, pickupCounter) +1, UpdateBubble. Agent::SetBot creates and
// destroys brains through botBrainHooks, which InstallBotBrains fills.
//
// Every decision is part of the lockstep simulation: random numbers come only from GameRand, in
// a fixed order (the target pick in Think, the next strafe interval in Chase).
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/GraphicsManager.h"
#include "math/Vector3D.h"

class Agent;
class PHYObject;

// Frames a strafing bot keeps its direction at least; shared by all bots, redrawn from 30 to
// 209 at every reversal.
extern uint32_t strafeInterval;

// Rules of ours on top of the basic behaviour, each switchable so that tests and the bot
// benchmark can measure what it changes. All are on in the game.
struct BotPlayRules {
    // Charge and release a jump to another platform only while the ground direction towards
    // the target platform lies within a cone around the bot's up direction, so the launch
    // carries the bot towards the platform instead of out into space.
    bool jumpCone = true;
    // Fire only when the straight line to the target stays clear of the bot's own platform.
    bool clearShot = true;
    // Aim where a moving target will be when the shot of the first arm arrives.
    bool leadTarget = true;
    // With both arm slots full, swap only for an arm of a better kind than the one it would
    // replace, so two equal arms are never swapped back and forth.
    bool upgradeOnly = true;
    // A platform farther than a jump carries is reached over the platform nearest to the own
    // one that lies closer to it: long leaps between far platforms end in open space.
    bool relayJumps = true;
};
extern BotPlayRules botPlayRules;

// A bot's skill: how quickly and how well it fights, within the same rules. Regular is the
// behaviour the bots have always had; the weaker levels wait before they shoot, aim off, turn
// slowly and hold their fire between volleys; the stronger ones dodge sooner and more often,
// and look farther for a better arm. Every value is the same on every machine (no random
// number is drawn for it), so the skill is part of the lockstep simulation.
struct BotSkill {
    const char* name;
    // Thoughts a bot waits after taking a new target before its first volley.
    uint32_t reactionFrames;
    // Largest angle (radians) by which the aim is off; the error changes every kAimHold thoughts.
    float aimError;
    // Largest turn (radians) of yaw and pitch in one thought; 0: none (it turns at once).
    float turnRate;
    // Thoughts between the starts of two volleys at least (fire discipline); 0: whenever an
    // arm is ready.
    uint32_t volleyGap;
    // Frames of strafing after which the bot may reverse when its target fires; 0: the shared
    // strafe interval; kNeverDodge: it never reverses.
    uint32_t dodgeFrames;
    // Distance within which the bot notices other agents; 0: everywhere.
    float sightRange;
    // The arm search's range; 0: the bot never picks up an arm.
    float armRange;
    static constexpr uint32_t kAimHold = 20;
    static constexpr uint32_t kNeverDodge = 0xFFFFFFFFu;
};

// The five levels by number 1 (Novice) to 5 (Ace).
inline constexpr int kBotSkillCount = 5;
inline constexpr int kRegularBotSkill = 3;
const BotSkill& BotSkillLevel(int level);
// The level new bots get (1 to 5; out of range is clamped); the autopilot is always Regular.
void SetBotSkill(int level);
int CurrentBotSkill();

class BotBrain {
  public:
    // A brain for agent: a hidden bubble with the shared texture (loaded with the first brain),
    // awareness of nobody, solo when the agent has no team, free otherwise.
    explicit BotBrain(Agent& agent);
    // Removes the bubble; the last brain releases the shared texture.
    ~BotBrain();
    BotBrain(const BotBrain&) = delete;
    BotBrain& operator=(const BotBrain&) = delete;

    // Notices agents and lets awareness fade; picks up a loose arm within reach.
    void SenseAndArm();
    // Teams up, chooses a target and steers: chase on the own platform, else walk, charge and
    // jump towards the target's platform.
    void Think();
    // Shows the bot's role above its head (never in a deathmatch, never for the local player's
    // own autopilot).
    void UpdateBubble();

    // Turns and aims at player t on the own platform, fires at an enemy, strafes around it when
    // close.
    void Chase(int32_t t);
    // Turns the agent onto the ground direction of d and aims along d in one frame, and walks
    // ahead; in the air it only stops walking.
    void FaceToward(const Vector3D& d);

    BillboardHandle bubble;
    // The bubble's record, to find it in the billboard list while that still holds it.
    const Billboard* bubbleRecord = nullptr;
    // Counts up since the last arm swap, by 2 a frame (SenseAndArm and the agent update).
    uint32_t pickupCounter = 0;
    // A group jump is on: charge and release.
    bool jumpTogether = false;
    Agent* agent = nullptr;
    // Per player: > 0 means the bot knows of that agent.
    std::vector<float> awareness;
    // The bot's own player number, skipped in every per-player scan.
    int32_t ownIndex = -1;
    // Awareness falls by 1 / (memory x 30) a frame: with 2.0 an agent is forgotten 60 frames
    // (one second) after it was noticed, and noticed again on the next frame while the sight
    // range is unlimited.
    float memory = 2.0f;
    // Squared distance within which an agent is noticed.
    float sightRange2 = 3.402823e38f;
    // 0 free, 1 leader, 2 follower, 4 solo (deathmatch).
    int32_t state = 0;
    // The leader of a follower.
    Agent* leader = nullptr;
    // Player number of the current target; -1 none.
    int32_t target = -1;
    // +1 or -1: the strafe direction.
    float strafeSign = 1.0f;
    // Frames since the last strafe reversal.
    uint32_t strafeCounter = 0;
    // Row of the bubble texture shown; 6 until the first update.
    int32_t bubbleFrame = 6;

    static constexpr int32_t kFree = 0;
    static constexpr int32_t kLeader = 1;
    static constexpr int32_t kFollower = 2;
    static constexpr int32_t kSolo = 4;

    // Our lead rule's memory: the target chased last, at which thought, and where it was.
    int32_t trackedTarget = -1;
    uint32_t trackedAt = 0;
    Vector3D trackedPosition;
    // Thoughts so far (+1 at every Think).
    uint32_t thoughts = 0;

    // The skill level 1 to 5, given at creation.
    int skill = kRegularBotSkill;
    // The target of the last thought and the thought it was taken at (reaction delay), and the
    // thought of the last volley (fire discipline).
    int32_t reactedTarget = -1;
    uint32_t targetSince = 0;
    uint32_t lastVolley = 0;

  private:
    void TeamUp(BotBrain& other);
    void ChargeAndRelease(bool charge);
    // The checks of the decisions: agents that left, targets that died.
    void ForgetVanished();
};

// The jump cone: the direction to the target platform lies within the cone around up.
bool InJumpCone(const Vector3D& up, const Vector3D& toPlatform);
// The clear-shot rule: the straight line from `from` to `to` stays above the surface of the
// platform `home` (always clear without one).
bool ShotClears(const Vector3D& from, const Vector3D& to, const PHYObject* home);
// The lead rule: the aim at a target moving with targetVelocity, for a shot of muzzleSpeed
// (no lead without a speed).
Vector3D LeadAim(const Vector3D& toTarget, const Vector3D& targetVelocity, float muzzleSpeed);

// The relay rule: the platform to jump to on the way from home to there (there itself when it
// is within a jump, else the nearest landmark to home that is closer to there than home is).
const PHYObject* JumpGoal(const PHYObject& home, const PHYObject& there);

// What a bot did during the match, for the dump and the benchmarks; reset when a brain is made
// for that player.
struct BotRecord {
    bool active = false;
    // Bit i: the bot stood on the i-th landmark of the physics engine's landmark list.
    uint32_t landmarksVisited = 0;
    int32_t pickups = 0;
    int32_t jumps = 0;
    // Jumps released while a group jump was on.
    int32_t groupJumps = 0;
    // Times the bot became a leader or a follower.
    int32_t teamUps = 0;
    // Frames spent in the air without any current landmark (drifting between platforms).
    int32_t framesLost = 0;
    // Stretches of 300 such frames in a row (5 seconds adrift), and the current stretch.
    int32_t strandings = 0;
    int32_t lostRun = 0;
    // Deaths of this bot.
    int32_t deaths = 0;
    // Shots asked for by the fire rule.
    int32_t volleys = 0;
};
extern std::array<BotRecord, 8> botRecords;

// The number of live brains (the holders of the shared bubble texture).
int32_t BotBrainCount();

// Fills botBrainHooks, so that SetBot makes and destroys brains and the agent update runs them,
// and selects the play rules from the environment variable TAMO_BOT_RULES (for the bot
// benchmark; unset means all).
void InstallBotBrains();
// The play rules, the strafe interval, the records, the autopilot, the skill of new bots and the
// brains' shared state
// back as constructed; only once every brain has been destroyed (tests).
void ResetBotBrainState();
// The play rules named in a comma-separated list ("jumpCone,clearShot"); "all" or null turns
// every rule on, anything else (such as "none") turns the unnamed ones off.
void SelectBotPlayRules(const char* rules);

// --autopilot: while on, the local player's agent of every match that is not a network game is
// steered by a bot brain too (its own bubble stays hidden).
void SetAutopilot(bool on);
bool AutopilotOn();
// Gives the local player's agent its brain when the autopilot is on and it has none yet; called
// once a frame before the world step.
void UpdateAutopilot();

// The bubble texture's rows.
inline constexpr int32_t kBubbleFrames = 7;
