// Where an agent's springs pull its parts: the walk cycle, the crouch of a charging jump, the
// leg turn towards the walking direction, the fresh body of a respawn and the aiming mark.
#include <cmath>

#include "agents/Agent.h"
#include "agents/Emitter.h"
#include "core/Random.h"
#include "core/Settings.h"
#include "mapdata/GameObject.h"
#include "mapdata/ObjectManager.h"
#include "match/WorldData.h"
#include "math/Quaternion.h"
#include "physics/PhysicsEngine.h"

namespace {

constexpr double kTwoPi = 6.28318530717958647692;
// Walk cycle: the feet circle with this radius, the head bobs with this amplitude, and a cycle
// takes 60 frames.
constexpr float kStrideRadius = 0.4f;
constexpr float kHeadBob = 0.1f;
constexpr float kStrideStep = 1.0f / 60.0f;
// Charge sparks start this fraction of the way from the body to its feet.
constexpr float kSparkOffset = 0.75f;
constexpr float kSparkSpeed = 10.0f;

// Part names by match mode, in slot order head, torso, arm 1, arm 2, leg 1, leg 2.
const char* const kDeathmatchParts[kSlotCount] = {"Head",    "Torso", "WimpArm",
                                                  "WimpArm", "Leg",   "Leg"};
const char* const kTeamParts[kSlotCount] = {"THead",   "TTorso", "WimpArm",
                                            "WimpArm", "TLeg",   "TLeg"};
// The order a body is assembled in: the torso first, so every other part gets its link.
constexpr int kBuildOrder[kSlotCount] = {kTorso, kHead, kArm1, kArm2, kLeg1, kLeg2};

// Eight colours told apart with every common colour-vision deficiency: orange, sky blue, bluish
// green, yellow, blue, vermilion, reddish purple and white.
constexpr std::array<std::array<float, 3>, 8> kDeathmatchTints = {{
    {0.90f, 0.62f, 0.00f},
    {0.34f, 0.71f, 0.91f},
    {0.00f, 0.62f, 0.45f},
    {0.94f, 0.89f, 0.26f},
    {0.00f, 0.45f, 0.70f},
    {0.84f, 0.37f, 0.00f},
    {0.80f, 0.47f, 0.65f},
    {0.95f, 0.95f, 0.95f},
}};

}  // namespace

std::array<float, 3> DeathmatchTint(int player) {
    return kDeathmatchTints[static_cast<size_t>(player) % kDeathmatchTints.size()];
}

void Agent::BuildBody() {
    const bool deathmatch = worldData.matchState == MatchState::Deathmatch;
    const char* const* names = deathmatch ? kDeathmatchParts : kTeamParts;
    for (int slot : kBuildOrder) {
        ObjectReference made = objectManager.SpawnObject(worldData, names[slot]);
        AttachPart(slot, made.IsListed() ? &*made : nullptr);
    }
    if (deathmatch) {
        const std::array<float, 3> tint = DeathmatchTint(playerNumber);
        for (int slot : {kHead, kTorso, kLeg1, kLeg2}) {
            GameObject* part = parts[slot];
            if (part != nullptr && part->HasGraphics() && part->graphics.IsSet()) {
                part->graphics->second.colour = tint;
            }
        }
    } else {
        std::array<float, 3> tint{0.0f, 0.0f, 0.0f};
        const TeamColours& colours = TeamColoursOf(settings.teamPalette);
        if (team == 0) {
            tint = colours.redTint;
        } else if (team == 1) {
            tint = colours.blueTint;
        }
        for (int slot : {kHead, kTorso, kLeg1, kLeg2}) {
            GameObject* part = parts[slot];
            if (part != nullptr && part->HasGraphics() && part->graphics.IsSet()) {
                part->graphics->second.colour = tint;
            }
        }
    }

    // Stand the body on the ground: the rotation that takes (0, 1, 0) onto the walker's up. The
    // axis is normalised so the parts are never scaled; straight down has no cross product, and
    // any horizontal axis turns up onto it.
    const Vector3D worldUp(0.0f, 1.0f, 0.0f);
    const Vector3D up = normalized(Walker().facing);
    float cosine = dot(up, worldUp);
    cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
    const float angle = std::acos(cosine);
    Vector3D axis = cross(worldUp, up);
    if (lengthSquared(axis) < 1e-12f) {
        axis = Vector3D(1.0f, 0.0f, 0.0f);
    } else {
        normalize(axis);
    }
    const Vector4D turn(axis, isZero(up) ? 0.0f : angle);
    body->state.angularPosition = fromAxisAngle(turn);

    const Vector3D centre = body->state.position;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        GameObject* part = parts[slot];
        if (part == nullptr) {
            continue;
        }
        const Vector3D anchor = centre + rotate(partOffset[slot], turn);
        part->physics->oscillator->anchorPt = anchor;
        part->physics->state.position = anchor;
    }
}

void Agent::WalkPose(bool moving, float strideScale) {
    if (!moving) {
        stridePhase = 0.0f;
        partOffset[kLeg1] = restOffset[kLeg1];
        partOffset[kLeg2] = restOffset[kLeg2];
        return;
    }
    const float cycle = static_cast<float>(kTwoPi * stridePhase);
    const Vector3D lift(0.0f, kStrideRadius, 0.0f);
    const Vector3D circle = rotate(lift, Vector4D(1.0f, 0.0f, 0.0f, cycle));
    const Vector3D stride = circle * strideScale;
    partOffset[kLeg1] = restOffset[kLeg1] + lift + stride;
    partOffset[kLeg2] = restOffset[kLeg2] + lift - stride;
    partOffset[kHead] = restOffset[kHead] + Vector3D(0.0f, kHeadBob * std::sin(cycle), 0.0f);
    stridePhase += kStrideStep;
}

void Agent::CrouchPose() {
    PlatformingNode& walker = Walker();
    if (!walker.onGround) {
        return;
    }
    const float k = jumpCharge;
    const Vector3D down(0.0f, -1.0f, 0.0f);
    for (int slot : {kHead, kTorso, kArm1, kArm2}) {
        partOffset[slot] = (restOffset[slot] + down) * k + restOffset[slot] * (1.0f - k);
    }
    const float spread = (1.0f - k) + 0.5f;
    const float theta = static_cast<float>(kTwoPi * stridePhase);
    const Vector4D circle(0.0f, 1.0f, 0.0f, theta);
    const float legHeight = restOffset[kLeg1].y;
    partOffset[kLeg2] = rotate(Vector3D(spread, legHeight, 0.0f), circle);
    partOffset[kLeg1] = rotate(Vector3D(-spread, legHeight, 0.0f), circle);
    stridePhase += 1.0f / ((2.0f - k) * 30.0f);

    // Sparks: none below half a charge, one from half, two at full.
    const int sparks = static_cast<int>(2.0f * k);
    if (sparks <= 0) {
        return;
    }
    const Vector3D up = walker.facing;
    const Vector3D base = normalized(cross(walker.forward, up) + up);
    const Vector3D colour = jumpCharged ? Vector3D(0.0f, 1.0f, 0.0f) : Vector3D(1.0f, 1.0f, 1.0f);
    const Vector3D origin = body->state.position + kWalkerFootOffset * kSparkOffset;
    for (int i = 0; i < sparks; ++i) {
        const float turn = static_cast<float>((GameRand() % 100) / 100.0 * kTwoPi);
        const Vector3D direction = rotate(base, Vector4D(up, turn));
        AddEffect(Emitter::CreateBurst(1, 1, kSparkSpeed, 0.0f, 0.0f, L"PointParticle", origin,
                                       direction, colour));
    }
}

void Agent::PlaceParts() {
    const Quaternion orientation = body->state.angularPosition;
    const Vector4D turn = toAxisAngle(orientation);
    const AxisTurn bodyTurn(turn);
    const Vector3D centre = body->state.position;
    for (int slot : {kHead, kTorso, kArm1, kArm2}) {
        GameObject* part = parts[slot];
        if (part == nullptr) {
            continue;
        }
        part->physics->oscillator->anchorPt = centre + bodyTurn.Apply(partOffset[slot]);
        if (slot == kArm1 || slot == kArm2) {
            ArmSpec& weapon = armSpec[slot - kArm1];
            weapon.cooldown = weapon.cooldown > 17 ? weapon.cooldown - 17 : 0;
        }
    }

    // The legs turn towards the walking direction, about the walker's up.
    const PlatformingNode& walker = Walker();
    Vector4D legTurn = turn;
    const bool walking = isNonZero(walker.walkInput);
    if (walking) {
        float cosine = dot(normalized(walker.walkInput), Vector3D(0.0f, 1.0f, 0.0f));
        cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
        const float t = std::acos(cosine);
        Vector4D aboutUp(walker.orientation.column(1), 0.0f);
        if (walker.walkInput.x < 0.0f) {
            aboutUp.w += t;
        } else if (walker.walkInput.x > 0.0f) {
            aboutUp.w -= t;
        }
        legTurn = toAxisAngle(fromAxisAngle(aboutUp) * orientation);
    }
    const AxisTurn legs = walking ? AxisTurn(legTurn) : bodyTurn;
    for (int slot : {kLeg1, kLeg2}) {
        GameObject* part = parts[slot];
        if (part != nullptr) {
            part->physics->oscillator->anchorPt = centre + legs.Apply(partOffset[slot]);
        }
    }

    for (GameObject* part : parts) {
        if (part != nullptr) {
            part->physics->state.angularPosition = orientation;
        }
    }

    // Each link is coloured by the weaker of its two springs.
    GameObject* torso = parts[kTorso];
    if (torso == nullptr) {
        return;
    }
    for (int slot : {kHead, kArm1, kArm2, kLeg1, kLeg2}) {
        const int link = LinkIndex(slot);
        GameObject* part = parts[slot];
        if (part == nullptr || linkAlive[link].expired()) {
            continue;
        }
        float& torsoK = torso->physics->oscillator->K;
        float& partK = part->physics->oscillator->K;
        (*links[link])->strengthSource = torsoK <= partK ? &torsoK : &partK;
    }
}

Vector3D Agent::AimDirection() const {
    const Vector4D turn = toAxisAngle(body->state.angularPosition);
    const Vector3D forward = rotate(Vector3D(0.0f, 0.0f, 1.0f), turn);
    Vector3D side = cross(forward, Walker().facing);
    if (isZero(side)) {
        return forward;
    }
    normalize(side);
    return rotate(forward, Vector4D(side, pitch));
}

void Agent::PlaceReticle() {
    reticle->second.position = body->state.position + AimDirection() * reticleDistance;
}
