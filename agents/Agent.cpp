#include "agents/Agent.h"

#include <cmath>

#include "agents/BotBrain.h"
#include "agents/Emitter.h"
#include "agents/Weapons.h"
#include "core/Command.h"
#include "core/Globals.h"
#include "core/MessageHandler.h"
#include "mapdata/GameObject.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "sound/SoundManager.h"

bool fullChargeSoundArmed = true;
BotBrainHooks botBrainHooks;

namespace {
const GlobalReset agentHooksReset(ResetStep::kAgentHooks, [] {
    fullChargeSoundArmed = true;
    botBrainHooks = BotBrainHooks();
});
}  // namespace

const std::array<Vector3D, kSlotCount> kRestOffsets = {
    Vector3D(0.0f, 1.8f, 0.0f),  Vector3D(0.0f, 0.0f, 0.0f),   Vector3D(-1.6f, -0.4f, 0.0f),
    Vector3D(1.6f, -0.4f, 0.0f), Vector3D(-0.6f, -2.0f, 0.0f), Vector3D(0.6f, -2.0f, 0.0f)};
const std::array<float, kSlotCount> kAttachK = {500.0f, 500.0f, 400.0f, 400.0f, 500.0f, 500.0f};
const std::array<int32_t, kSlotCount> kFadeTicks = {900, 900, 1800, 1800, 900, 900};

namespace {

// The walker every agent body gets.
constexpr float kWalkerRadius = 3.0f;
constexpr float kWalkerLeaveMargin = 10.0f;
constexpr float kBodyMass = 25.0f;
// Point gravity of the body and of a dropped part.
constexpr double kGravityG = 0.000667;
constexpr int kGravityFalloff = 2;
// A dropped part rubs on the ground like every loose object.
constexpr float kLooseFriction = 0.5f;
// The spring that holds an attached part.
constexpr float kPartDamping = 40.0f;
// Spring health: regeneration per frame and cap, raised by a "MagHead"; a spring at or below
// the floor lets its part go.
constexpr float kRegen = 0.5f;
constexpr float kMagRegen = 0.75f;
constexpr float kCap = 500.0f;
constexpr float kMagCap = 750.0f;
constexpr float kSpringFloor = 100.0f;
// Walking speed per attached leg.
constexpr float kSpeedPerLeg = 5.0f;
// Jump charge: a press starts it, each hold adds a ninetieth, release speed factors.
constexpr float kJumpStartCharge = 0.3f;
constexpr float kJumpChargeStep = 1.0f / 90.0f;
constexpr float kFullJumpFactor = 30.0f;
constexpr float kPartJumpFactor = 20.0f;
// Mouse deltas to radians.
constexpr double kLookScale = 0.002;
// The link effect between the torso and another part.
constexpr uint32_t kLinkFrames = 60;
constexpr uint32_t kLinkParticles = 15;
// Farthest respawn search: the distance every point starts from.
constexpr float kNoAgentDistance2 = 1e10f;
// The physics step pulls every pair of gravity bodies once from each side.
constexpr double kPullsPerStep = 2.0;

Vector3D& BodyPosition(GameObject& object) {
    return object.physics->state.position;
}

}  // namespace

int LinkIndex(int slot) {
    switch (slot) {
        case kHead:
            return 0;
        case kArm1:
            return 1;
        case kArm2:
            return 2;
        case kLeg1:
            return 3;
        case kLeg2:
            return 4;
        default:
            return -1;
    }
}

Agent::Agent(int32_t playerNumber0) : playerNumber(playerNumber0) {
    restOffset = kRestOffsets;
    partOffset = restOffset;

    body = physicsEngine.AddBody();
    const PlatformingNode walker(kWalkerFootOffset, BoundingSphere(Vector3D::ZERO, kWalkerRadius),
                                 kWalkerLeaveMargin, PlatformingNode::kWalker);
    physicsEngine.SetPlatforming(body, walker);
    PGravNode gravity;
    gravity.G = kGravityG;
    gravity.falloffRate = kGravityFalloff;
    physicsEngine.SetGravity(body, gravity);
    body->state.mass = kBodyMass;

    reticle = graphicsManager.AddBillboard(L"aReticle");
    Billboard& mark = reticle->second;
    mark.texture = graphicsManager.FindTexture(L"Reticle");
    mark.texRect = {0.0f, 0.0f, 1.0f, 1.0f};
    mark.height = 1.0f;
    mark.width = 1.0f;
    mark.angle = 0.0f;
    mark.anchor = kAnchorCentreX | kAnchorCentreY;
    mark.visible = false;
    reticleRecord = &mark;
}

Agent::~Agent() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        GameObject* part = parts[slot];
        if (part == nullptr) {
            continue;
        }
        // The part stays in the world, loose: no spring, no owner, no handler on a dead agent.
        part->physics->oscillator.reset();
        if (part->physics->collision) {
            part->physics->collision->callback = nullptr;
        }
        part->ownerAgent = nullptr;
        parts[slot] = nullptr;
    }
    for (int link = 0; link < kLinkCount; ++link) {
        if (!linkAlive[link].expired()) {
            links[link].Erase();
        }
        linkAlive[link].reset();
    }
    SetBot(false);
    physicsEngine.RemoveBody(body);
    // Removed only while still listed: the handle is dangling once the list was emptied.
    graphicsManager.RemoveBillboardRecord(reticleRecord);
}

void Agent::SetBot(bool bot) {
    if (bot == isBot) {
        return;
    }
    if (!bot) {
        if (brain != nullptr && botBrainHooks.destroy != nullptr) {
            botBrainHooks.destroy(brain);
        }
        brain = nullptr;
    } else if (botBrainHooks.create != nullptr) {
        brain = botBrainHooks.create(*this);
    }
    isBot = bot;
}

int Agent::LegCount() const {
    return (parts[kLeg1] != nullptr ? 1 : 0) + (parts[kLeg2] != nullptr ? 1 : 0);
}

void Agent::Update() {
    // Down after a death: nothing steers and nothing hangs on the body until the respawn.
    if (respawnCountdown > 0) {
        WaitForRespawn();
        return;
    }

    // 1. The brain.
    if (isBot && brain != nullptr && botBrainHooks.update != nullptr) {
        botBrainHooks.update(*this);
    }

    // 2. Walking and the pose; a full charge only crouches.
    PlatformingNode& walker = Walker();
    if (!jumpCharged) {
        walker.walkInput = moveInput;
        walker.walkSpeed = kSpeedPerLeg * static_cast<float>(LegCount());
        if (jumpCharge == 0.0f) {
            WalkPose(!isZero(moveInput), 1.0f);
        } else {
            CrouchPose();
        }
    } else {
        CrouchPose();
    }
    // 3, 4. Commands are used once.
    moveInput = Vector3D::ZERO;
    walker.yaw += yawInput;
    yawInput = 0.0f;

    // 5, 6. Aim; a human keeps turning at the last look rate, a bot's rate is used once.
    pitch += pitchRate;
    constexpr double kHalfPi = 1.57079632679489661923;
    if (pitch > kHalfPi) {
        pitch = static_cast<float>(kHalfPi);
    } else if (pitch < -kHalfPi) {
        pitch = static_cast<float>(-kHalfPi);
    }
    if (pitchRate != 0.0f && isBot) {
        pitchRate = 0.0f;
    }

    // 7. The shot and life counters.
    framesSinceShot += 1;
    framesAlive += 1;

    // 8. Spring health, then death, then the anchors.
    const float regen = magHead ? kMagRegen : kRegen;
    const float cap = magHead ? kMagCap : kCap;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        GameObject* part = parts[slot];
        if (part == nullptr) {
            continue;
        }
        SHONode& spring = *part->physics->oscillator;
        spring.K += regen;
        if (spring.K > cap) {
            spring.K = cap;
        } else if (spring.K <= kSpringFloor) {
            DetachPart(slot);
        }
    }
    const bool limbsGone = parts[kHead] == nullptr && parts[kArm1] == nullptr &&
                           parts[kArm2] == nullptr && parts[kLeg1] == nullptr &&
                           parts[kLeg2] == nullptr;
    CountAdrift();
    if (parts[kTorso] == nullptr || limbsGone) {
        Agent* killer = lastHitter;
        const int lost = lastLostSlot;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            DetachPart(slot);
        }
        Die(killer, DeathCause::kKnockedOff, lost);
    } else if (StrayedOffStage() || LostInSpace()) {
        // Nothing brings it back soon: it would drift for the rest of the match, or for longer
        // than anyone waits. A fall scores nothing.
        const DeathCause cause = StrayedOffStage() ? DeathCause::kOffStage : DeathCause::kAdrift;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            DetachPart(slot);
        }
        Die(nullptr, cause, kTorso);
    }
    if (respawnCountdown > 0) {
        PlaceReticle();
        return;
    }
    PlaceParts();

    // 9. The reticle in front of the aim.
    PlaceReticle();
}

void Agent::WaitForRespawn() {
    moveInput = Vector3D::ZERO;
    yawInput = 0.0f;
    pitchRate = 0.0f;
    jumpCharge = 0.0f;
    jumpCharged = false;
    PlatformingNode& walker = Walker();
    walker.walkInput = Vector3D::ZERO;
    walker.onGround = false;
    body->state.position = downPosition;
    body->state.velocity = Vector3D::ZERO;
    body->state.angularVelocity = Vector4D(0.0f, 0.0f, 0.0f, 0.0f);
    framesSinceShot += 1;
    adriftFrames = 0;
    escapeFrames = 0;
    if (brain != nullptr) {
        brain->bubble->second.visible = false;
    }
    if (--respawnCountdown == 0) {
        Respawn();
    }
    PlaceReticle();
}

void Agent::CountAdrift() {
    if (!Adrift()) {
        adriftFrames = 0;
        escapeFrames = 0;
        return;
    }
    ++adriftFrames;
    if (adriftFrames > longestAdrift) {
        longestAdrift = adriftFrames;
    }
    escapeFrames = Escaping() ? escapeFrames + 1 : 0;
}

bool Agent::Adrift() const {
    const PlatformingNode& walker = Walker();
    return !walker.onGround && walker.currentLandmark == nullptr;
}

bool Agent::Escaping() const {
    const Vector3D& p = body->state.position;
    const Vector3D& v = body->state.velocity;
    bool anyPlanetoid = false;
    for (const BodyHandle& handle : physicsEngine.Lists().landmarks) {
        const PHYObject& planetoid = *handle;
        if (!planetoid.gravity || planetoid.gravity->disabled) {
            continue;
        }
        anyPlanetoid = true;
        const Vector3D away = p - planetoid.state.position;
        const Vector3D relative = v - planetoid.state.velocity;
        if (dot(away, relative) <= 0.0f) {
            // Closing in on this one.
            return false;
        }
        // Out of a planetoid's reach a flier feels the point pull of every body pair, which
        // the step applies once from each side: 2·G·M/r² per second. It escapes when its
        // speed squared exceeds the escape speed's, 2 · 2·G·M / r (falloff 2; the general
        // falloff n has 2 · 2·G·M / ((n - 1)·r^(n-1))).
        const double r = static_cast<double>(length(away));
        const int n = planetoid.gravity->falloffRate;
        if (!(r > 0.0) || n < 2) {
            return false;
        }
        const double gm = planetoid.gravity->G * static_cast<double>(planetoid.state.mass);
        double rPower = 1.0;
        for (int k = 1; k < n; ++k) {
            rPower *= r;
        }
        const double escape2 = kPullsPerStep * 2.0 * gm / (static_cast<double>(n - 1) * rPower);
        if (!(static_cast<double>(lengthSquared(relative)) > escape2)) {
            return false;
        }
    }
    return anyPlanetoid;
}

bool Agent::StrayedOffStage() const {
    const GameObject* torso = parts[kTorso];
    if (torso == nullptr) {
        return false;
    }
    const StageBounds& bounds = worldData.stageBounds;
    const Vector3D& p = torso->physics->state.position;
    // Beyond the bounds by more than the bounds' own size, per axis.
    const float px[3] = {p.x, p.y, p.z};
    const float lo[3] = {bounds.minVals.x, bounds.minVals.y, bounds.minVals.z};
    const float hi[3] = {bounds.maxVals.x, bounds.maxVals.y, bounds.maxVals.z};
    for (int axis = 0; axis < 3; ++axis) {
        const float size = hi[axis] - lo[axis];
        if (size <= 0.0f) {
            // No stage bounds loaded: nothing to leave.
            return false;
        }
        if (!std::isfinite(px[axis]) || px[axis] < lo[axis] - size || px[axis] > hi[axis] + size) {
            return true;
        }
    }
    return false;
}

bool Agent::ApplyCommand(int32_t code, int16_t a, int16_t b) {
    // A down agent has no parts to steer: its commands are used up doing nothing.
    if (respawnCountdown > 0) {
        return IsCommandCode(code) && (code != CommandCode(Command::Fire) || a == 1 || a == 2);
    }
    switch (static_cast<Command>(code)) {
        case Command::MoveForward:
            moveInput += Vector3D(0.0f, 1.0f, 0.0f);
            return true;
        case Command::MoveBack:
            moveInput += Vector3D(0.0f, -1.0f, 0.0f);
            return true;
        case Command::MoveLeft:
            moveInput += Vector3D(-1.0f, 0.0f, 0.0f);
            return true;
        case Command::MoveRight:
            moveInput += Vector3D(1.0f, 0.0f, 0.0f);
            return true;
        case Command::Fire:
            // A bad arm number from the wire is dropped here; FireWeapon itself raises for it.
            if (a != 1 && a != 2) {
                return false;
            }
            FireWeapon(a);
            return true;
        case Command::Idle6:
        case Command::Idle8:
            return true;
        case Command::PickUp:
            PickUpArm();
            return true;
        case Command::JumpPress:
            JumpPress();
            return true;
        case Command::JumpHold:
            JumpHold();
            return true;
        case Command::JumpRelease:
            JumpRelease();
            return true;
        case Command::Look:
            yawInput = static_cast<float>(-a * kLookScale);
            pitchRate = static_cast<float>(b * kLookScale);
            return true;
        default:
            return false;
    }
}

bool ApplyAgentCommand(uint8_t player, int32_t code, int16_t a, int16_t b) {
    if (static_cast<int32_t>(player) >= worldData.agentCount || player >= WorldData::kMaxAgents) {
        return false;
    }
    Agent* agent = worldData.agents[player];
    if (agent == nullptr) {
        return false;
    }
    return agent->ApplyCommand(code, a, b);
}

void InstallAgentCommandTable() {
    SetGameCommandTable([](const Message& message) {
        return ApplyAgentCommand(message.player, message.code, message.a, message.b);
    });
}

void Agent::JumpPress() {
    if (!Walker().onGround) {
        return;
    }
    jumpCharge = kJumpStartCharge;
    stridePhase = 0.0f;
}

void Agent::JumpHold() {
    if (!Walker().onGround) {
        return;
    }
    if (jumpCharge >= 1.0f) {
        jumpCharged = true;
        if (fullChargeSoundArmed) {
            PlaySound(kSoundSelect);
            fullChargeSoundArmed = false;
        }
    }
    if (jumpCharge < 1.0f) {
        jumpCharge += kJumpChargeStep;
    }
}

void Agent::JumpRelease() {
    PlatformingNode& walker = Walker();
    if (!walker.onGround) {
        return;
    }
    jumpCharged = false;
    fullChargeSoundArmed = true;
    walker.jumpSpeed =
        jumpCharge >= 1.0f ? jumpCharge * kFullJumpFactor : jumpCharge * kPartJumpFactor;
    jumpCharge = 0.0f;
    for (int slot : {kHead, kTorso, kArm1, kArm2}) {
        partOffset[slot] = restOffset[slot];
    }
    PlaySound(kSoundSpaceJump);
    stridePhase = 0.0f;
}

void Agent::AttachPart(int slot, GameObject* object) {
    // Only a world object with a body can hang on a spring, and only in one slot at a time.
    if (slot < 0 || slot >= kSlotCount || object == nullptr || !object->HasPhysics() ||
        !object->physics.IsSet() || object->ownerAgent != nullptr) {
        return;
    }
    CancelTimers(object);
    if (parts[slot] != nullptr) {
        DetachPart(slot);
    }
    parts[slot] = object;
    object->ownerAgent = this;

    PHYObject& partBody = *object->physics;
    partBody.gravity.reset();
    partBody.friction.reset();
    SHONode spring;
    spring.damping = kPartDamping;
    spring.K = kAttachK[slot];
    spring.anchorPt = body->state.position + partOffset[slot];
    spring.disabled = false;
    partBody.SetOscillator(spring);
    // The hit handler finds the part through its body's user data.
    partBody.userData = object;
    if (partBody.collision) {
        partBody.collision->callback = AgentHitHandler;
    }

    const int link = LinkIndex(slot);
    if (link >= 0 && parts[kTorso] != nullptr) {
        std::unique_ptr<Emitter> stream =
            Emitter::CreateStream(kLinkFrames, kLinkParticles, LinkMotion, L"PointParticle",
                                  &partBody.state.position, &BodyPosition(*parts[kTorso]));
        if (stream) {
            stream->strengthSource = &partBody.oscillator->K;
        }
        links[link] = AddEffect(std::move(stream));
        linkAlive[link] = links[link].IsSet() ? *links[link] : nullptr;
    }
    if (slot == kHead) {
        magHead = object->name == "MagHead";
    }
    if (slot == kArm1 || slot == kArm2) {
        MakeArmSpec(armSpec[slot - kArm1], object->name);
    }
}

void Agent::DetachPart(int slot) {
    if (slot < 0 || slot >= kSlotCount || parts[slot] == nullptr) {
        return;
    }
    GameObject* part = parts[slot];
    lastHitter = part->lastHitter;
    part->ownerAgent = nullptr;

    PHYObject& partBody = *part->physics;
    partBody.oscillator.reset();
    if (partBody.collision) {
        partBody.collision->callback = nullptr;
    }
    PGravNode gravity;
    gravity.G = kGravityG;
    gravity.falloffRate = kGravityFalloff;
    gravity.disabled = false;
    partBody.SetGravity(gravity);
    FrictionNode friction;
    friction.mew = kLooseFriction;
    friction.disabled = false;
    partBody.SetFriction(friction);

    const int link = LinkIndex(slot);
    if (link >= 0) {
        if (!linkAlive[link].expired()) {
            links[link].Erase();
        }
        links[link] = EffectReference();
        linkAlive[link].reset();
    }
    PlaySound(kSoundBallSeparation);
    AddFadeTimer(kFadeTicks[slot], part);
    parts[slot] = nullptr;
    lastLostSlot = slot;
    if (slot == kHead) {
        magHead = false;
    }
    if (slot == kTorso) {
        // The links still pointing at the torso's spring take their own part's instead.
        for (int other = 0; other < kSlotCount; ++other) {
            const int otherLink = LinkIndex(other);
            if (otherLink >= 0 && parts[other] != nullptr && !linkAlive[otherLink].expired()) {
                (*links[otherLink])->strengthSource = &parts[other]->physics->oscillator->K;
            }
        }
    }
}

void Agent::Die(Agent* killer, DeathCause cause, int lostSlot) {
    const bool sameTeam = killer != nullptr && killer != this &&
                          worldData.matchState == MatchState::TeamMatch && killer->team == team;
    matchFeedback.ReportDeath(playerNumber, killer != nullptr ? killer->playerNumber : -1, cause,
                              lostSlot, sameTeam, worldData.localPlayer);
    if (killer != nullptr) {
        const MatchState mode = worldData.matchState;
        int change = 0;
        if (mode == MatchState::Deathmatch) {
            change = killer == this ? -1 : 1;
        } else if (mode == MatchState::TeamMatch) {
            change = killer->team == team ? -1 : 1;
        }
        // Once time is up the scores stand, so the final table is the verdict's.
        if (killer->playerNumber >= 0 && killer->playerNumber < WorldData::kMaxAgents &&
            !worldData.TimeIsUp()) {
            worldData.scores[killer->playerNumber] += change;
        }
    }
    framesAlive = 0;
    PlaySound(kSoundStageDeath);
    // Down where it died until the delay is over; the respawn point is chosen then.
    adriftFrames = 0;
    escapeFrames = 0;
    downPosition = body->state.position;
    body->state.velocity = Vector3D::ZERO;
    respawnCountdown = kRespawnDelay;
}

void Agent::Respawn() {
    respawnCountdown = 0;
    adriftFrames = 0;
    escapeFrames = 0;
    body->state.velocity = Vector3D::ZERO;
    body->state.angularVelocity = Vector4D(0.0f, 0.0f, 0.0f, 0.0f);
    Walker().onGround = false;

    // The point whose nearest agent is farthest; ties keep the earlier point.
    if (!worldData.respawnPoints.empty()) {
        const Vector3D* chosen = &worldData.respawnPoints.front();
        float chosenDistance = 0.0f;
        for (const Vector3D& point : worldData.respawnPoints) {
            float nearest = kNoAgentDistance2;
            for (int i = 0; i < WorldData::kMaxAgents; ++i) {
                const Agent* agent = worldData.agents[i];
                if (agent == nullptr) {
                    continue;
                }
                const float d2 = lengthSquared(point - agent->body->state.position);
                if (d2 < nearest) {
                    nearest = d2;
                }
            }
            if (nearest > chosenDistance) {
                chosenDistance = nearest;
                chosen = &point;
            }
        }
        body->state.position = *chosen;
    }

    BuildBody();
    lastHitter = nullptr;
}

void Agent::PlaySound(int sound) {
    const int local = worldData.localPlayer;
    const Agent* listener =
        local >= 0 && local < WorldData::kMaxAgents ? worldData.agents[local] : nullptr;
    if (playerNumber == local || listener == nullptr) {
        soundManager.Play(sound);
        return;
    }
    const Vector3D from = listener->body->state.position;
    const Vector3D at = body->state.position;
    soundManager.Play(sound, &from, &at);
}
