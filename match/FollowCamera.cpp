#include "match/FollowCamera.h"

#include <cmath>

#include "agents/Agent.h"
#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PhysicsEngine.h"

FollowCamera followCamera;

namespace {
const GlobalReset followCameraReset(ResetStep::kFollowCamera, [] { followCamera.Reset(); });
}  // namespace

namespace {

// Where the bodies start, and where the match start puts the eye and the target.
const Vector3D kEyeStart(10, 100, 100);
const Vector3D kTargetStart(1, 1, 1);
const Vector3D kUpStart(0, 1, 0);
const Vector3D kEyeMatchStart(10, 70, 5);
const Vector3D kTargetMatchStart(0, 50, 0);
// The lens of a match.
constexpr float kMatchNear = 2.0f;
constexpr float kMatchFar = 200.0f;
// The over-the-shoulder offset of the eye: this far to the subject's right of the aim and this
// far up.
constexpr float kShoulderSide = 2.6f;
constexpr float kShoulderLift = 0.6f;

bool Finite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit vector along v, or false when v is zero or not finite.
bool UnitOf(const Vector3D& v, Vector3D& unit) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(length > 0) || !std::isfinite(length)) {
        return false;
    }
    unit = Vector3D(v.x / length, v.y / length, v.z / length);
    return Finite(unit);
}

void SetAnchor(BodyHandle body, const Vector3D& anchor) {
    if (body->oscillator != nullptr && Finite(anchor)) {
        body->oscillator->anchorPt = anchor;
    }
}

}  // namespace

Agent* FollowCamera::LocalAgent() {
    const int32_t local = worldData.localPlayer;
    if (local < 0 || local >= static_cast<int32_t>(worldData.agents.size())) {
        return nullptr;
    }
    return worldData.agents[static_cast<size_t>(local)];
}

bool FollowCamera::Seated(const Agent* agent) {
    if (agent == nullptr) {
        return false;
    }
    for (const Agent* seated : worldData.agents) {
        if (seated == agent) {
            return true;
        }
    }
    return false;
}

void FollowCamera::CreateBodies() {
    if (bodiesPresent) {
        return;
    }
    subject = nullptr;
    eyeBody = physicsEngine.AddBody();
    targetBody = physicsEngine.AddBody();
    upBody = physicsEngine.AddBody();
    eyeBody->state.position = kEyeStart;
    targetBody->state.position = kTargetStart;
    upBody->state.position = kUpStart;
    SHONode spring;
    spring.damping = kStartDamping;
    spring.K = kStartK;
    spring.anchorPt = kUpStart;
    for (BodyHandle body : {eyeBody, targetBody, upBody}) {
        body->state.mass = kBodyMass;
        physicsEngine.SetOscillator(body, spring);
    }
    bodiesPresent = true;
}

void FollowCamera::RestoreFadedParts(bool keepAttached) {
    for (FadedPart& part : faded_) {
        if (part.object == nullptr) {
            continue;
        }
        bool attached = false;
        if (keepAttached && Seated(subject)) {
            for (GameObject* held : subject->parts) {
                attached = attached || held == part.object;
            }
        }
        if (attached) {
            continue;
        }
        // Only a part still in the world is touched: a deleted one is gone with its alpha.
        for (GameObject* object : worldData.objects) {
            if (object == part.object && object->Serial() == part.serial && object->HasGraphics()) {
                object->graphics->second.alpha = 1.0f;
                break;
            }
        }
        part = FadedPart();
    }
}

void FollowCamera::SetSubject(Agent* agent) {
    if (subject != nullptr && Seated(subject)) {
        RestoreFadedParts(false);
        subject->reticle->second.visible = false;
    }
    faded_.fill(FadedPart());
    subject = Seated(agent) ? agent : nullptr;
    if (subject != nullptr) {
        subject->reticle->second.visible = true;
    }
    ComputeGoal();
}

void FollowCamera::Follow() {
    if (networkingManager.ReceivingWorld()) {
        CreateBodies();
        SetSubject(LocalAgent());
    }
    // An agent deleted behind the camera's back is let go of without being touched.
    if (subject != nullptr && !Seated(subject)) {
        subject = nullptr;
        faded_.fill(FadedPart());
    }
    if (subject == nullptr || !bodiesPresent) {
        return;
    }
    const Vector3D eye = eyeBody->state.position;
    const Vector3D target = targetBody->state.position;
    if (Finite(eye) && Finite(target)) {
        viewCamera.eye = CameraPoint{eye.x, eye.y, eye.z};
        viewCamera.target = CameraPoint{target.x, target.y, target.z};
    }
    // The up direction must cross the line of sight; straight down the aim it would leave the
    // view without a side, so the last usable up stays.
    Vector3D up;
    Vector3D sight;
    if (UnitOf(upBody->state.position, up) &&
        UnitOf(
            Vector3D(viewCamera.target.x - viewCamera.eye.x, viewCamera.target.y - viewCamera.eye.y,
                     viewCamera.target.z - viewCamera.eye.z),
            sight) &&
        lengthSquared(cross(up, sight)) > 1e-6f) {
        lastViewUp_ = CameraPoint{up.x, up.y, up.z};
    }
    viewCamera.up = lastViewUp_;
    ComputeGoal();
}

void FollowCamera::ComputeGoal() {
    if (subject == nullptr || !bodiesPresent || !Seated(subject)) {
        return;
    }
    PlatformingNode& walker = subject->Walker();
    // 1, 2. The subject's body, its reticle and whether it stands.
    const Vector3D p = subject->body->state.position;
    const Vector3D r = subject->reticle->second.position;
    const bool onGround = walker.onGround;
    const Vector3D t = onGround ? r : p;
    // 3. The up spring follows the walker's up; a zero or broken one keeps the last.
    Vector3D u;
    if (UnitOf(walker.facing, u)) {
        lastUp_ = u;
        SetAnchor(upBody, walker.facing);
    }
    u = lastUp_;
    // 4. The aim; the reticle on the body itself (as at the origin before the first update)
    // keeps the last aim.
    Vector3D aim;
    if (UnitOf(r - p, aim)) {
        lastAim_ = aim;
    }
    aim = lastAim_;
    // 5, 6. How far the aim is from the up direction.
    float d = dot(aim, u);
    d = d > 1.0f ? 1.0f : (d < -1.0f ? -1.0f : d);
    const float alpha = static_cast<float>(0.5 * (1.0 - static_cast<double>(d)));
    RestoreFadedParts(true);
    for (size_t slot = 0; slot < subject->parts.size(); ++slot) {
        GameObject* part = subject->parts[slot];
        if (part == nullptr || !part->HasGraphics()) {
            continue;
        }
        part->graphics->second.alpha = alpha;
        faded_[slot] = FadedPart{part, part->Serial()};
    }
    // 7 to 9, with the eye over the subject's right shoulder: seen from straight behind, the
    // subject's torso would hide the aiming mark and the first stretch of every shot. On the
    // ground the camera still looks at the aiming mark, which stays in the middle of the view;
    // in the air it looks past the subject's shoulder along the aim.
    Vector3D side;
    if (UnitOf(cross(aim, u), side)) {
        lastSide_ = side;
    }
    side = lastSide_;
    const Vector3D shoulder = kShoulderSide * side + kShoulderLift * u;
    const Vector3D q = onGround ? p : p - kAirborneDropBack * aim;
    const Vector3D e = q - (followDistance * (1.0f - d)) * aim + shoulder;
    SetAnchor(eyeBody, e);
    SetAnchor(targetBody, onGround ? t : t + shoulder);
}

void FollowCamera::StartMatch() {
    CreateBodies();
    followDistance = kFollowDistance;
    targetBody->oscillator->K = kTargetK;
    eyeBody->oscillator->K = kEyeK;
    eyeBody->oscillator->damping = kEyeDamping;
    SetSubject(LocalAgent());
    eyeBody->state.position = kEyeMatchStart;
    targetBody->state.position = kTargetMatchStart;
    ComputeGoal();
    viewCamera.nearPlane = kMatchNear;
    viewCamera.farPlane = kMatchFar;
    viewCamera.aspect = graphicsManager.AspectRatio();
    viewCamera.fieldOfView = fieldOfView;
    graphicsManager.SetActiveCamera(&viewCamera);
    worldData.followCamera = this;
}

void FollowCamera::SetFieldOfView(float radians) {
    fieldOfView = radians;
    if (bodiesPresent) {
        viewCamera.fieldOfView = radians;
    }
}

void FollowCamera::EndMatch() {
    // The agents and their parts are gone by now: nothing of theirs is touched.
    subject = nullptr;
    faded_.fill(FadedPart());
    if (!bodiesPresent) {
        return;
    }
    physicsEngine.RemoveBody(eyeBody);
    physicsEngine.RemoveBody(targetBody);
    physicsEngine.RemoveBody(upBody);
    eyeBody = targetBody = upBody = BodyHandle{};
    bodiesPresent = false;
}

void FollowCamera::Reset() {
    *this = FollowCamera();
}

void InstallFollowCamera() {
    matchCameraHooks.start = [] { followCamera.StartMatch(); };
    matchCameraHooks.end = [] { followCamera.EndMatch(); };
    worldData.followCamera = &followCamera;
}
