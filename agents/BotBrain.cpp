#include "agents/BotBrain.h"

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "agents/Agent.h"
#include "agents/Weapons.h"
#include "core/Globals.h"
#include "core/Random.h"
#include "mapdata/GameObject.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/HeightField.h"
#include "physics/PhysicsEngine.h"

uint32_t strafeInterval = 60;
BotPlayRules botPlayRules;
std::array<BotRecord, 8> botRecords;

namespace {

// Noticing: an agent noticed gets full awareness.
constexpr float kFullAwareness = 1.0f;
// Awareness lost per frame is 1 / (memory x this).
constexpr float kDecayFramesPerMemory = 30.0f;
// The arm search of a bot reaches as far as a pick-up.
// With both arm slots full, a bot swaps arms at most once in this many counts.
constexpr uint32_t kSwapPause = 20;
// Within this squared distance a follower keeps to its leader's target and a chase turns into
// circling; a leader counts followers within it.
constexpr float kCloseDistance2 = 400.0f;
// A bot charges towards another platform within this many platform distances of its centre.
constexpr float kReachFactor = 1.25f;
// A group jump needs this many followers close to the leader.
constexpr int kGroupSize = 2;
// Strafe intervals are drawn from [kStrafeBase, kStrafeBase + kStrafeSpread).
constexpr int kStrafeSpread = 180;
constexpr uint32_t kStrafeBase = 30;
// A leader or target whose framesAlive is below this has just died.
constexpr int32_t kJustDied = 2;
// The bubble: drawn above the head, anchored at its left and bottom edges.
constexpr float kBubbleSize = 2.0f;
constexpr uint8_t kBubbleAnchor = kAnchorLeft | kAnchorBottom;

// The shared bubble texture and the brains holding it.
int32_t brainCount = 0;
TextureHandle bubbleTexture;

bool autopilot = false;
int currentBotSkill = kRegularBotSkill;

// Novice, Cadet, Regular, Veteran, Ace. Regular's row leaves every rule as it always was. A
// novice never picks up an arm (not even into an empty slot), so a lost arm stays lost.
constexpr float kArmRange = 10.0f;
constexpr BotSkill kBotSkills[kBotSkillCount] = {
    {"Novice", 30, 0.12f, 0.20f, 30, BotSkill::kNeverDodge, 50.0f, 0.0f},
    {"Cadet", 12, 0.08f, 0.20f, 15, BotSkill::kNeverDodge, 40.0f, 7.5f},
    {"Regular", 0, 0.0f, 0.0f, 0, 0, 0.0f, kArmRange},
    {"Veteran", 0, 0.0f, 0.0f, 0, 20, 0.0f, 15.0f},
    {"Ace", 0, 0.0f, 0.0f, 0, 8, 0.0f, 25.0f},
};

// A number in [-1, 1] from the bot, the thought block and a channel: the same on every machine
// and drawn from no generator, so a skill never changes the game's random sequence.
float SkillNoise(int32_t bot, uint32_t block, uint32_t channel) {
    uint32_t h =
        static_cast<uint32_t>(bot) * 0x9E3779B1u ^ block * 0x85EBCA77u ^ channel * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

float ClampTurn(float angle, float rate) {
    return rate > 0.0f ? std::clamp(angle, -rate, rate) : angle;
}

// The jump cone: a jump to another platform is charged only while the direction to that
// platform's centre is within this angle (radians) of the bot's up.
constexpr float kJumpConeAngle = 0.45f;
// Centre distance beyond which the relay rule jumps over a nearer platform.
constexpr float kLongestJump = 60.0f;
// A bot drifting this long with no platform in reach counts as stranded.
constexpr int32_t kStrandedFrames = 300;
// Frames a second, for the target's speed from its last two positions.
constexpr float kFramesPerSecond = 60.0f;

// Agent i of the world, or null for an empty slot or a number out of range.
Agent* AgentAt(int32_t i) {
    if (i < 0 || i >= WorldData::kMaxAgents || i >= worldData.agentCount) {
        return nullptr;
    }
    return worldData.agents[static_cast<size_t>(i)];
}

// The agent is still seated (compared by address only: a departed agent is never read).
bool Seated(const Agent* agent) {
    if (agent == nullptr) {
        return false;
    }
    for (int32_t i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        if (worldData.agents[static_cast<size_t>(i)] == agent) {
            return true;
        }
    }
    return false;
}

const Vector3D& BodyPosition(const Agent& agent) {
    return agent.body->state.position;
}

PHYObject* Landmark(const Agent& agent) {
    return agent.Walker().currentLandmark;
}

// Agent x stands on platform p; nobody stands on no platform.
bool StandsOn(const Agent& x, const PHYObject* p) {
    return p != nullptr && Landmark(x) == p;
}

// The distance of the home platform's surface from its centre in the direction of `relative`
// (a point relative to the platform); 0 without a height field.
float SurfaceRadius(const PHYObject& platform, const Vector3D& relative) {
    if (platform.platforming == nullptr || platform.platforming->heightField == nullptr) {
        return 0.0f;
    }
    const Vector3D s = toSpherical(relative);
    constexpr float kPi = 3.14159265f;
    float azimuth = s.x;
    if (azimuth < -kPi) {
        azimuth += 2.0f * kPi;
    } else if (azimuth >= kPi) {
        azimuth -= 2.0f * kPi;
    }
    const float elevation = std::fmin(std::fmax(s.y, -kPi / 2.0f), kPi / 2.0f);
    return platform.platforming->heightField->Lookup(azimuth, elevation);
}

// Names are compared as string views: those compare lengths before characters, so the many
// particles ("Ball") of the live-object list are told apart without a memcmp call each.
constexpr std::string_view kWimpArm = "WimpArm";
constexpr std::string_view kRifleArm = "RifleArm";
constexpr std::string_view kMGArm = "MGArm";

// The arm kinds from worst to best, for the upgrade rule.
int ArmRank(std::string_view name) {
    if (name == kMGArm) {
        return 2;
    }
    if (name == kRifleArm) {
        return 1;
    }
    return 0;
}

void NoteLandmark(BotRecord& record, const PHYObject* landmark) {
    uint32_t index = 0;
    for (const BodyHandle& body : physicsEngine.Lists().landmarks) {
        if (&*body == landmark) {
            if (index < 32) {
                record.landmarksVisited |= 1u << index;
            }
            return;
        }
        ++index;
    }
}

// The arm objects of the live-object list, gathered by the first brain of each world step and
// used by every brain of that step: no arm object appears free or goes away while the agents
// update (respawned bodies come with their arms attached), so searching these gives what
// FindFreeArm's walk of the whole list gives, without walking the particles each time.
std::vector<GameObject*> armObjects;
bool armObjectsCurrent = false;
// The world step the arm objects were gathered in: a list from an earlier step may hold objects
// removed since.
std::optional<uint64_t> armObjectsStep;

bool IsArmName(std::string_view name) {
    return name == kWimpArm || name == kRifleArm || name == kMGArm;
}

void GatherArmObjects() {
    armObjects.clear();
    for (GameObject* object : worldData.objects) {
        if (IsArmName(object->name)) {
            armObjects.push_back(object);
        }
    }
}

// FindFreeArm's answer: the nearest loose arm within range, later ones winning ties.
const GameObject* NearestFreeArm(const Agent& agent, float range) {
    if (!armObjectsCurrent) {
        ObjectReference found;
        return FindFreeArm(agent, found, range) ? &*found : nullptr;
    }
    const Vector3D& from = agent.body->state.position;
    float best = range * range;
    const GameObject* kept = nullptr;
    for (const GameObject* object : armObjects) {
        if (object->ownerAgent != nullptr || !object->HasPhysics() || !object->physics.IsSet()) {
            continue;
        }
        const float distance = lengthSquared(object->physics->state.position - from);
        if (distance <= best) {
            best = distance;
            kept = object;
        }
    }
    return kept;
}

// The agent is the first seated agent with a brain: its update starts the brains' share of a
// world step.
bool FirstBrain(const Agent& agent) {
    for (int32_t i = 0; i < worldData.agentCount && i < WorldData::kMaxAgents; ++i) {
        const Agent* seated = worldData.agents[static_cast<size_t>(i)];
        if (seated != nullptr && seated->brain != nullptr) {
            return seated == &agent;
        }
    }
    return false;
}

BotRecord* RecordOf(const Agent& agent) {
    if (agent.playerNumber < 0 || agent.playerNumber >= static_cast<int32_t>(botRecords.size())) {
        return nullptr;
    }
    return &botRecords[static_cast<size_t>(agent.playerNumber)];
}

// The agent update's share of a bot: sensing and arms, thinking, the counters, the bubble.
void UpdateBrain(Agent& agent) {
    BotBrain* brain = agent.brain;
    if (brain == nullptr) {
        return;
    }
    BotRecord* record = RecordOf(agent);
    if (record != nullptr && brain->thoughts > 0 && agent.framesAlive == 0) {
        record->deaths += 1;
    }
    // Gathered at the first brain of the step, or at the first one that thinks when that one is
    // down and skips its update.
    if (FirstBrain(agent) || armObjectsStep != worldData.worldSteps) {
        GatherArmObjects();
        armObjectsStep = worldData.worldSteps;
    }
    armObjectsCurrent = true;
    brain->SenseAndArm();
    armObjectsCurrent = false;
    brain->Think();
    brain->strafeCounter += 1;
    brain->pickupCounter += 1;
    brain->UpdateBubble();

    if (record != nullptr) {
        const PlatformingNode& walker = agent.Walker();
        if (walker.onGround && walker.currentLandmark != nullptr) {
            NoteLandmark(*record, walker.currentLandmark);
        }
        if (!walker.onGround && walker.currentLandmark == nullptr) {
            record->framesLost += 1;
            if (++record->lostRun == kStrandedFrames) {
                record->strandings += 1;
            }
        } else {
            record->lostRun = 0;
        }
    }
}

BotBrain* CreateBrain(Agent& agent) {
    return new BotBrain(agent);
}

void DestroyBrain(BotBrain* brain) {
    delete brain;
}

}  // namespace

const PHYObject* JumpGoal(const PHYObject& home, const PHYObject& there) {
    const Vector3D& from = home.state.position;
    const float direct = lengthSquared(there.state.position - from);
    if (direct <= kLongestJump * kLongestJump) {
        return &there;
    }
    const PHYObject* best = &there;
    float bestHop = direct;
    for (const BodyHandle& body : physicsEngine.Lists().landmarks) {
        const PHYObject& landmark = *body;
        if (&landmark == &home || &landmark == &there || !landmark.IsLandmark()) {
            continue;
        }
        const float hop = lengthSquared(landmark.state.position - from);
        if (hop < bestHop &&
            lengthSquared(there.state.position - landmark.state.position) < direct) {
            bestHop = hop;
            best = &landmark;
        }
    }
    return best;
}

bool InJumpCone(const Vector3D& up, const Vector3D& toPlatform) {
    return angleBetween(up, toPlatform) <= kJumpConeAngle;
}

bool ShotClears(const Vector3D& from, const Vector3D& to, const PHYObject* home) {
    if (home == nullptr) {
        return true;
    }
    // The point of the segment nearest to the platform's centre must lie above its surface.
    const Vector3D& centre = home->state.position;
    const Vector3D along = to - from;
    const float span = lengthSquared(along);
    float t = span > 0.0f ? dot(centre - from, along) / span : 0.0f;
    t = std::fmin(std::fmax(t, 0.0f), 1.0f);
    const Vector3D nearest = from + along * t - centre;
    return length(nearest) > SurfaceRadius(*home, nearest);
}

Vector3D LeadAim(const Vector3D& toTarget, const Vector3D& targetVelocity, float muzzleSpeed) {
    if (muzzleSpeed <= 0.0f) {
        return toTarget;
    }
    const float flight = length(toTarget) / muzzleSpeed;
    return toTarget + targetVelocity * flight;
}

BotBrain::BotBrain(Agent& agent0) : agent(&agent0) {
    bubble = graphicsManager.AddBillboard(L"thoughtBubble");
    if (brainCount == 0) {
        bubbleTexture =
            graphicsManager.LoadTexture(L"thoughtBubble", L"Assets\\ThoughtBubbles.dds");
    }
    ++brainCount;
    Billboard& look = bubble->second;
    look.texture = bubbleTexture;
    look.visible = false;
    bubbleRecord = &look;

    awareness.assign(WorldData::kMaxAgents, 0.0f);
    for (int32_t i = 0; i < WorldData::kMaxAgents; ++i) {
        if (worldData.agents[static_cast<size_t>(i)] == agent) {
            ownIndex = i;
            break;
        }
    }
    state = agent->team == -1 ? kSolo : kFree;
    // The autopilot measures the bots: it always plays at Regular.
    skill = autopilot && agent->playerNumber == worldData.localPlayer ? kRegularBotSkill
                                                                      : currentBotSkill;
    if (const float sight = BotSkillLevel(skill).sightRange; sight > 0.0f) {
        sightRange2 = sight * sight;
    }

    if (BotRecord* record = RecordOf(*agent)) {
        *record = BotRecord();
        record->active = true;
    }
}

BotBrain::~BotBrain() {
    // Shutdown stops the graphics manager before the world data deletes seated agents: the
    // bubble and the texture are released only while the manager still holds them, since the
    // handles dangle once its lists and registries were emptied.
    graphicsManager.RemoveBillboardRecord(bubbleRecord);
    if (--brainCount == 0) {
        if (graphicsManager.HasTexture(L"thoughtBubble")) {
            graphicsManager.ReleaseTexture(bubbleTexture);
        }
        bubbleTexture = TextureHandle();
    }
}

void BotBrain::ForgetVanished() {
    if (leader != nullptr && !Seated(leader)) {
        // The leader left the match: free again.
        leader = nullptr;
        if (state == kFollower) {
            state = kFree;
        }
    }
    if (target != -1) {
        const Agent* t = AgentAt(target);
        // A target that left, or died (and so stands somewhere else now), is given up.
        if (t == nullptr || t->framesAlive < kJustDied) {
            target = -1;
        }
    }
}

void BotBrain::SenseAndArm() {
    // 1. Noticing and forgetting.
    const Vector3D& own = BodyPosition(*agent);
    for (int32_t i = 0; i < WorldData::kMaxAgents; ++i) {
        if (i == ownIndex) {
            continue;
        }
        float& aware = awareness[static_cast<size_t>(i)];
        const Agent* other = AgentAt(i);
        if (aware <= 0.0f) {
            if (other != nullptr && lengthSquared(BodyPosition(*other) - own) <= sightRange2) {
                aware = kFullAwareness;
            }
        } else if (other == nullptr) {
            // Nobody to remember in an empty slot.
            aware = 0.0f;
        } else {
            aware -= 1.0f / (memory * kDecayFramesPerMemory);
        }
    }

    // 2. Arm choice.
    if (const GameObject* nearest = NearestFreeArm(*agent, BotSkillLevel(skill).armRange)) {
        const GameObject& arm = *nearest;
        bool take = false;
        if (agent->parts[kArm1] == nullptr || agent->parts[kArm2] == nullptr) {
            take = true;
        } else if (std::string_view(arm.name) != kWimpArm && pickupCounter >= kSwapPause) {
            take = true;
            if (botPlayRules.upgradeOnly) {
                // The held arm PickUpArm would replace: the one nearer to the new arm, slot 2
                // on a tie.
                const Vector3D& at = arm.physics->state.position;
                const GameObject* held1 = agent->parts[kArm1];
                const GameObject* held2 = agent->parts[kArm2];
                const float d1 = lengthSquared(held1->physics->state.position - at);
                const float d2 = lengthSquared(held2->physics->state.position - at);
                const GameObject* replaced = d2 <= d1 ? held2 : held1;
                take = ArmRank(arm.name) > ArmRank(replaced->name);
            }
            if (take) {
                pickupCounter = 0;
            }
        }
        if (take) {
            agent->PickUpArm();
            if (BotRecord* record = RecordOf(*agent)) {
                record->pickups += 1;
            }
        }
    }

    // 3. The pickup counter.
    pickupCounter += 1;
}

void BotBrain::TeamUp(BotBrain& other) {
    BotRecord* own = RecordOf(*agent);
    if (other.state == kSolo) {
        return;
    }
    if (other.state == kFree) {
        state = kLeader;
        other.state = kFollower;
        other.leader = agent;
        if (BotRecord* record = RecordOf(*other.agent)) {
            record->teamUps += 1;
        }
    } else if (other.state == kLeader) {
        state = kFollower;
        leader = other.agent;
    } else if (other.state == kFollower) {
        // A follower whose leader is gone has no one to lead this bot.
        if (other.leader == nullptr || !Seated(other.leader)) {
            return;
        }
        state = kFollower;
        leader = other.leader;
    } else {
        return;
    }
    if (own != nullptr) {
        own->teamUps += 1;
    }
}

void BotBrain::Think() {
    ++thoughts;
    ForgetVanished();

    // 1. The candidate targets, cleared.
    std::array<int32_t, WorldData::kMaxAgents> candidates{};
    int32_t candidateCount = 0;

    // 2. A follower whose leader has just died is free again.
    if (state == kFollower && (leader == nullptr || leader->framesAlive < kJustDied)) {
        state = kFree;
        leader = nullptr;
    }

    // 3. Candidates and teaming up.
    for (int32_t i = 0; i < WorldData::kMaxAgents; ++i) {
        if (i == ownIndex || awareness[static_cast<size_t>(i)] <= 0.0f) {
            continue;
        }
        Agent* other = AgentAt(i);
        if (other == nullptr) {
            continue;
        }
        if (other->team != agent->team || state == kSolo) {
            // An agent that has just died (or is down waiting to respawn) is not where it will
            // stand: nobody picks it as a target then. Teaming up does not depend on where.
            if (other->framesAlive >= kJustDied) {
                candidates[static_cast<size_t>(candidateCount++)] = i;
            }
        } else if (other->isBot && other->brain != nullptr && state == kFree) {
            TeamUp(*other->brain);
        }
    }

    // 4. The platform this bot stands on.
    PHYObject* home = Landmark(*agent);

    // 5. The target.
    if (state == kFollower) {
        const Agent& lead = *leader;
        if (StandsOn(lead, home)) {
            if (lengthSquared(BodyPosition(lead) - BodyPosition(*agent)) > kCloseDistance2) {
                target = lead.playerNumber;
            }
            if (lead.brain != nullptr && lead.brain->target != -1) {
                const Agent* t = AgentAt(lead.brain->target);
                if (t != nullptr && t->framesAlive >= kJustDied && StandsOn(*t, home)) {
                    target = lead.brain->target;
                }
            }
        } else {
            target = lead.playerNumber;
        }
    } else {
        if (candidateCount > 0 && target == -1) {
            target = candidates[static_cast<size_t>(GameRand() % candidateCount)];
        }
        for (int32_t k = 0; k < candidateCount; ++k) {
            Agent& c = *AgentAt(candidates[static_cast<size_t>(k)]);
            if (StandsOn(c, home)) {
                target = c.playerNumber;
                if (c.isBot && c.brain != nullptr) {
                    c.brain->target = agent->playerNumber;
                }
            }
        }
    }

    // 6. Steering.
    if (target == -1) {
        return;
    }
    const Agent* targetAgent = AgentAt(target);
    if (targetAgent == nullptr) {
        target = -1;
        return;
    }
    PHYObject* there = Landmark(*targetAgent);
    if (home != nullptr && there == home) {
        Chase(target);
        // Our jump cone: a group jump is charged only on the way to another platform.
        ChargeAndRelease(jumpTogether && !botPlayRules.jumpCone);
        return;
    }
    if (there == nullptr || home == nullptr) {
        if (jumpTogether) {
            return;
        }
        for (int32_t k = 0; k < candidateCount; ++k) {
            const int32_t c = candidates[static_cast<size_t>(k)];
            if (StandsOn(*AgentAt(c), home)) {
                Chase(c);
                return;
            }
        }
        return;
    }

    // Different platforms; our relay rule may pick a platform on the way.
    if (botPlayRules.relayJumps) {
        there = const_cast<PHYObject*>(JumpGoal(*home, *there));
    }
    const Vector3D d = there->state.position - BodyPosition(*agent);
    FaceToward(d);
    // Our rule: a launch only carries the bot to the platform when it leaves along the line to
    // it, so no charge outside the cone.
    const bool aligned = !botPlayRules.jumpCone || InJumpCone(agent->Walker().facing, d);
    const float need = kReachFactor * length(there->state.position - home->state.position);
    if (state == kLeader) {
        std::array<BotBrain*, WorldData::kMaxAgents> near{};
        int32_t nearCount = 0;
        for (int32_t i = 0; i < WorldData::kMaxAgents; ++i) {
            Agent* other = AgentAt(i);
            if (other == nullptr || other == agent || !other->isBot || other->brain == nullptr) {
                continue;
            }
            if (other->brain->leader == agent && StandsOn(*other, home) &&
                lengthSquared(BodyPosition(*other) - BodyPosition(*agent)) <= kCloseDistance2) {
                near[static_cast<size_t>(nearCount++)] = other->brain;
            }
        }
        if (nearCount >= kGroupSize) {
            jumpTogether = true;
            for (int32_t k = 0; k < nearCount; ++k) {
                near[static_cast<size_t>(k)]->jumpTogether = true;
            }
        }
        if (!jumpTogether) {
            return;
        }
        if (aligned) {
            agent->JumpHold();
        }
        ChargeAndRelease(false);
        return;
    }
    const bool inReach = lengthSquared(d) <= need * need;
    if ((inReach || jumpTogether) && aligned) {
        agent->JumpHold();
    }
    ChargeAndRelease(false);
}

void BotBrain::ChargeAndRelease(bool charge) {
    if (charge) {
        agent->JumpHold();
    }
    if (agent->jumpCharge >= 1.0f) {
        BotRecord* record = RecordOf(*agent);
        if (record != nullptr && agent->Walker().onGround) {
            record->jumps += 1;
            if (jumpTogether) {
                record->groupJumps += 1;
            }
        }
        agent->JumpRelease();
        jumpTogether = false;
    }
}

void BotBrain::Chase(int32_t t) {
    const Agent* other = AgentAt(t);
    if (other == nullptr) {
        return;
    }
    // 1. The direction to the target.
    const Vector3D toTarget = BodyPosition(*other) - BodyPosition(*agent);
    // Our lead rule: aim where the target will be when the first arm's shot gets there, from
    // its speed over the last frame.
    Vector3D aim = toTarget;
    if (botPlayRules.leadTarget) {
        Vector3D velocity;
        if (trackedTarget == t && trackedAt + 1 == thoughts && other->framesAlive >= kJustDied) {
            velocity = (BodyPosition(*other) - trackedPosition) * kFramesPerSecond;
        }
        const float muzzle = agent->armSpec[0].muzzleSpeed > 0.0f ? agent->armSpec[0].muzzleSpeed
                                                                  : agent->armSpec[1].muzzleSpeed;
        aim = LeadAim(toTarget, velocity, muzzle);
        trackedTarget = t;
        trackedAt = thoughts;
        trackedPosition = BodyPosition(*other);
    }
    const BotSkill& level = BotSkillLevel(skill);
    if (level.aimError > 0.0f) {
        // The aim swings off by up to aimError, sideways and up, held for a block of thoughts.
        const Vector3D& up = agent->Walker().facing;
        const Vector3D side = normalized(cross(aim, up));
        const Vector3D lift = normalized(cross(side, aim));
        const uint32_t block = thoughts / BotSkill::kAimHold;
        const float spread = length(aim) * std::tan(level.aimError);
        aim += side * (spread * SkillNoise(ownIndex, block, 0)) +
               lift * (spread * SkillNoise(ownIndex, block, 1));
    }
    FaceToward(aim);
    if (t != reactedTarget) {
        reactedTarget = t;
        targetSince = thoughts;
    }
    // 2. Solo bots shoot everyone they chase; team bots only enemies. Our clear-shot rule: not
    // into the own platform. A bot of lesser skill waits after taking a target and between
    // volleys.
    const bool reacted = thoughts - targetSince >= level.reactionFrames;
    const bool disciplined =
        level.volleyGap == 0 || lastVolley == 0 || thoughts - lastVolley >= level.volleyGap;
    if ((state == kSolo || other->team != agent->team) && reacted && disciplined) {
        if (!botPlayRules.clearShot ||
            ShotClears(BodyPosition(*agent), BodyPosition(*other), Landmark(*agent))) {
            FireReadyArms(agent->playerNumber);
            lastVolley = thoughts;
            if (BotRecord* record = RecordOf(*agent)) {
                record->volleys += 1;
            }
        }
    }
    // 3. Strafe reversal right after the target fired; a skilled bot dodges on its own clock.
    if (level.dodgeFrames > 0) {
        if (other->framesSinceShot <= 1 && strafeCounter >= level.dodgeFrames) {
            strafeCounter = 0;
            strafeSign = -strafeSign;
        }
    } else if (other->framesSinceShot <= 1 && strafeCounter >= strafeInterval) {
        strafeCounter = 0;
        strafeSign = -strafeSign;
        strafeInterval = static_cast<uint32_t>(GameRand() % kStrafeSpread) + kStrafeBase;
    }
    // 4. Close in no further: circle sideways.
    if (lengthSquared(toTarget) <= kCloseDistance2) {
        agent->moveInput = Vector3D(strafeSign, 0.0f, 0.0f);
    }
}

void BotBrain::FaceToward(const Vector3D& d) {
    const PlatformingNode& walker = agent->Walker();
    // 1. A bot in the air does not steer.
    if (!walker.onGround) {
        agent->moveInput = Vector3D::ZERO;
        return;
    }
    const Vector3D& f = walker.forward;
    const Vector3D& u = walker.facing;
    // 2. The ground axes across the facing and the wanted heading.
    const Vector3D fn = normalized(f);
    const Vector3D a = normalized(cross(fn, u));
    const Vector3D b = normalized(cross(d, u));
    const Vector3D h = normalized(cross(u, b));
    // 3. Turn and pitch by the angles to the heading.
    agent->yawInput = angleBetween(f, h);
    agent->pitchRate = angleBetween(d, h);
    // 4, 5. Each turns the shorter way round.
    if (angleBetween(h, a) <= angleBetween(fn, a)) {
        agent->yawInput = -agent->yawInput;
    }
    if (dot(cross(h, d), b) < 0.0f) {
        agent->pitchRate = -agent->pitchRate;
    }
    // 6. Pitch back towards level.
    agent->pitchRate -= agent->pitch;
    // A bot of lesser skill turns no faster than its rate.
    const float rate = BotSkillLevel(skill).turnRate;
    agent->yawInput = ClampTurn(agent->yawInput, rate);
    agent->pitchRate = ClampTurn(agent->pitchRate, rate);
    // 7. Walk forwards.
    agent->moveInput = Vector3D(0.0f, 1.0f, 0.0f);
}

void BotBrain::UpdateBubble() {
    Billboard& look = bubble->second;
    // 1. No head, no bubble.
    const GameObject* head = agent->parts[kHead];
    if (head == nullptr) {
        look.visible = false;
        return;
    }
    // 2. Whether the local player shares the bot's team.
    const int32_t local = worldData.localPlayer;
    const Agent* localAgent = AgentAt(local);
    const bool mate = localAgent != nullptr && localAgent->team == agent->team;
    if (state == kLeader) {
        bubbleFrame = mate ? 3 : 1;
    } else {
        bubbleFrame = mate ? 2 : 0;
    }
    if (local != -1 && target == local) {
        bubbleFrame = mate ? 5 : 4;
    }
    // 3. The bubble above the head, at its frame.
    look.position = head->physics->state.position;
    look.anchor = kBubbleAnchor;
    const float frame = static_cast<float>(bubbleFrame);
    const float rows = static_cast<float>(kBubbleFrames);
    look.texRect = {0.0f, frame / rows, 1.0f, (frame + 1.0f) / rows};
    look.height = kBubbleSize;
    look.width = kBubbleSize;
    look.visible = true;
    // 4. No roles in a deathmatch; nobody sees their own autopilot's bubble.
    if (state == kSolo || agent->playerNumber == local) {
        look.visible = false;
    }
}

int32_t BotBrainCount() {
    return brainCount;
}

void SelectBotPlayRules(const char* rules) {
    botPlayRules = BotPlayRules();
    if (rules == nullptr || std::string(rules) == "all") {
        return;
    }
    const std::string list = std::string(",") + rules + ",";
    const auto on = [&list](const char* name) {
        return list.find(std::string(",") + name + ",") != std::string::npos;
    };
    botPlayRules.jumpCone = on("jumpCone");
    botPlayRules.clearShot = on("clearShot");
    botPlayRules.leadTarget = on("leadTarget");
    botPlayRules.upgradeOnly = on("upgradeOnly");
    botPlayRules.relayJumps = on("relayJumps");
}

void ResetBotBrainState() {
    botPlayRules = BotPlayRules();
    strafeInterval = 60;
    botRecords = {};
    brainCount = 0;
    bubbleTexture = TextureHandle();
    autopilot = false;
    currentBotSkill = kRegularBotSkill;
    armObjects.clear();
    armObjectsCurrent = false;
    armObjectsStep.reset();
}

namespace {
const GlobalReset botBrainsReset(ResetStep::kBotBrains, ResetBotBrainState);
}  // namespace

void InstallBotBrains() {
    botBrainHooks.create = CreateBrain;
    botBrainHooks.update = UpdateBrain;
    botBrainHooks.destroy = DestroyBrain;
    SelectBotPlayRules(std::getenv("TAMO_BOT_RULES"));
}

void SetAutopilot(bool on) {
    autopilot = on;
}

bool AutopilotOn() {
    return autopilot;
}

const BotSkill& BotSkillLevel(int level) {
    return kBotSkills[std::clamp(level, 1, kBotSkillCount) - 1];
}

void SetBotSkill(int level) {
    currentBotSkill = std::clamp(level, 1, kBotSkillCount);
}

int CurrentBotSkill() {
    return currentBotSkill;
}

void UpdateAutopilot() {
    if (!autopilot || !InMatch(worldData.matchState) ||
        networkingManager.Role() != NetworkingManager::kNone) {
        return;
    }
    Agent* local = AgentAt(worldData.localPlayer);
    if (local != nullptr && !local->isBot) {
        local->SetBot(true);
    }
}
