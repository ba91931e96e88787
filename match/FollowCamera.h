#pragma once
// The camera of a match: its eye, look-at point and up direction ride on three invisible
// bodies, each pulled by a damped spring towards a goal recomputed every frame from the
// followed agent, so the view trails the agent smoothly. The same computation fades the
// agent's parts by where it aims and shows only its reticle.
//
// A match uses it in this order: StartMatch (the match start's step), then once per frame, after
// the physics step, Follow (the world step); EndMatch at the match end. Follow does nothing
// while nothing is followed.
#include <array>
#include <cstdint>

#include "graphics/Camera.h"
#include "math/Vector3D.h"
#include "physics/PHYObject.h"

class Agent;
class GameObject;

class FollowCamera {
  public:
    // The camera bodies' mass, and the springs they are made with.
    static constexpr float kBodyMass = 100.0f;
    static constexpr float kStartK = 200.0f;
    static constexpr float kStartDamping = 200.0f;
    // The match's springs and distance.
    static constexpr float kEyeK = 2000.0f;
    static constexpr float kEyeDamping = 900.0f;
    static constexpr float kTargetK = 1400.0f;
    static constexpr float kFollowDistance = 7.0f;
    // In the air the eye drops back this much further along the aim.
    static constexpr float kAirborneDropBack = 8.0f;

    // Adds the three bodies (eye, target, up) with their springs; nothing when they exist.
    void CreateBodies();
    // Follows the agent: the old subject's reticle is hidden and its parts get their alpha
    // back, the new one's reticle is shown. A null agent only lets go of the old subject.
    void SetSubject(Agent* agent);
    // Once per frame: takes over a world just received, copies the bodies into viewCamera and
    // sets the springs' goals for the next step.
    void Follow();
    // The goal placement, the spring anchors and the subject's transparency.
    void ComputeGoal();
    // The match start's step: bodies, springs, the local player's agent, the start placement,
    // the lens, and viewCamera made the active camera.
    void StartMatch();
    // The match end's step: the subject forgotten and the bodies removed.
    void EndMatch();
    // Back to the constructed state without touching bodies or agents (tests, shutdown).
    void Reset();

    // The lens's vertical field of view in radians; changes the view of a match at once.
    void SetFieldOfView(float radians);

    Camera viewCamera;
    float fieldOfView = 1.0f;
    BodyHandle eyeBody{};
    BodyHandle targetBody{};
    BodyHandle upBody{};
    Agent* subject = nullptr;
    bool bodiesPresent = false;
    float followDistance = 0;

  private:
    // The local player's agent, or null when the local player is out of range or unseated.
    static Agent* LocalAgent();
    // Whether the agent is still one of the world's seated agents.
    static bool Seated(const Agent* agent);
    // Gives back alpha 1 to faded parts the subject no longer holds (all of them when
    // keepAttached is false), as long as they are still in the world.
    void RestoreFadedParts(bool keepAttached);

    struct FadedPart {
        GameObject* object = nullptr;
        uint64_t serial = 0;
    };
    std::array<FadedPart, 6> faded_{};
    // The last usable up and aim, for frames whose own are zero or not finite.
    Vector3D lastUp_{0, 1, 0};
    Vector3D lastAim_{0, 0, 1};
    // The subject's right, across its aim and up; kept while the aim runs along the up.
    Vector3D lastSide_{1, 0, 0};
    CameraPoint lastViewUp_{0, 1, 0};
};

extern FollowCamera followCamera;

// Hands the match start and end, and the world step, the follow camera (start-up).
void InstallFollowCamera();
