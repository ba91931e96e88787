// The follow camera: its bodies and springs, the goal placement on the ground and in the air
// for aims along and against up, the parts faded by the aim, the reticles, the match start and
// end, and the guards against zero lengths and agents that are not the local player's.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "agents/Agent.h"
#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "match/FollowCamera.h"
#include "match/MatchControl.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "tests/support/GraphicsManagerProbe.h"
#include "tests/support/NetworkingManagerProbe.h"

namespace {

void ExpectNear(const Vector3D& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-4);
    EXPECT_NEAR(v.y, y, 1e-4);
    EXPECT_NEAR(v.z, z, 1e-4);
}

bool Finite(const Vector3D& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

class FollowCameraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(TAMO_STAGED_DATA);
        platform::WindowDesc desc;
        ASSERT_TRUE(window_.Create(desc));
        UseNullGraphicsBackend(true);
        ASSERT_EQ(graphicsManager.InitializeDevice(true, &window_), 0);
        graphicsManager.PreloadSharedResources();
        worldData.initialize();
        followCamera.Reset();
        InstallFollowCamera();
        worldData.localPlayer = 0;
        local_ = worldData.AddAgent();
        other_ = worldData.AddAgent();
        ASSERT_NE(local_, nullptr);
        ASSERT_NE(other_, nullptr);
        // The local agent stands at (0, 10, 0) upright.
        Place(*local_, Vector3D(0, 10, 0), Vector3D(0, 0, 20), true);
        Place(*other_, Vector3D(30, 0, 0), Vector3D(0, 0, 20), true);
    }
    void TearDown() override {
        // The test's parts are plain objects: the world deletes them, the agents only forget.
        for (Agent* agent : worldData.agents) {
            if (agent != nullptr) {
                agent->parts.fill(nullptr);
            }
        }
        followCamera.Reset();
        matchCameraHooks = MatchCameraHooks();
        ResetGlobals();
        std::filesystem::current_path(previous_);
    }

    // Body at p, reticle at p + aim, walker up (0, 1, 0).
    static void Place(Agent& agent, const Vector3D& p, const Vector3D& aim, bool onGround) {
        agent.body->state.position = p;
        agent.reticle->second.position = p + aim;
        agent.Walker().facing = Vector3D(0, 1, 0);
        agent.Walker().onGround = onGround;
    }
    // A world object with a draw record, held in the agent's slot.
    GameObject* GivePart(Agent& agent, int slot) {
        auto* part = new GameObject();
        part->graphics = GfxAddObject(L"clone");
        part->flags = GameObject::kGraphics;
        worldData.objects.push_back(part);
        agent.parts[static_cast<size_t>(slot)] = part;
        return part;
    }
    static float Alpha(const GameObject* part) { return part->graphics->second.alpha; }

    size_t Bodies() const { return physicsObjectLists.bodies.size(); }
    Vector3D EyeAnchor() const { return followCamera.eyeBody->oscillator->anchorPt; }
    Vector3D TargetAnchor() const { return followCamera.targetBody->oscillator->anchorPt; }
    Vector3D UpAnchor() const { return followCamera.upBody->oscillator->anchorPt; }

    platform::HeadlessWindow window_;
    std::filesystem::path previous_;
    Agent* local_ = nullptr;
    Agent* other_ = nullptr;
};

TEST_F(FollowCameraTest, CreateBodiesAddsThreeSpringBodiesOnce) {
    const size_t before = Bodies();
    followCamera.CreateBodies();
    EXPECT_EQ(Bodies(), before + 3);
    EXPECT_TRUE(followCamera.bodiesPresent);
    EXPECT_EQ(followCamera.subject, nullptr);
    ExpectNear(followCamera.eyeBody->state.position, 10, 100, 100);
    ExpectNear(followCamera.targetBody->state.position, 1, 1, 1);
    ExpectNear(followCamera.upBody->state.position, 0, 1, 0);
    for (BodyHandle body : {followCamera.eyeBody, followCamera.targetBody, followCamera.upBody}) {
        EXPECT_EQ(body->state.mass, 100.0f);
        ASSERT_NE(body->oscillator, nullptr);
        EXPECT_EQ(body->oscillator->K, 200.0f);
        EXPECT_EQ(body->oscillator->damping, 200.0f);
        ExpectNear(body->oscillator->anchorPt, 0, 1, 0);
        EXPECT_EQ(body->gravity, nullptr);
        EXPECT_EQ(body->collision, nullptr);
        EXPECT_EQ(body->platforming, nullptr);
        EXPECT_EQ(body->friction, nullptr);
    }
    // Twice: nothing is added and the subject stays.
    followCamera.SetSubject(local_);
    followCamera.CreateBodies();
    EXPECT_EQ(Bodies(), before + 3);
    EXPECT_EQ(followCamera.subject, local_);
}

TEST_F(FollowCameraTest, TheMatchStartSetsSpringsSubjectPlacementLensAndActiveCamera) {
    matchCameraHooks.start();
    FollowCamera& f = followCamera;
    EXPECT_EQ(f.followDistance, 7.0f);
    EXPECT_EQ(f.eyeBody->oscillator->K, 2000.0f);
    EXPECT_EQ(f.eyeBody->oscillator->damping, 900.0f);
    EXPECT_EQ(f.targetBody->oscillator->K, 1400.0f);
    EXPECT_EQ(f.targetBody->oscillator->damping, 200.0f);
    EXPECT_EQ(f.upBody->oscillator->K, 200.0f);
    EXPECT_EQ(f.upBody->oscillator->damping, 200.0f);
    EXPECT_EQ(f.subject, local_);
    EXPECT_TRUE(local_->reticle->second.visible);
    EXPECT_FALSE(other_->reticle->second.visible);
    ExpectNear(f.eyeBody->state.position, 10, 70, 5);
    ExpectNear(f.targetBody->state.position, 0, 50, 0);
    EXPECT_EQ(f.viewCamera.nearPlane, 2.0f);
    EXPECT_EQ(f.viewCamera.farPlane, 200.0f);
    EXPECT_EQ(f.viewCamera.fieldOfView, 1.0f);
    EXPECT_EQ(f.viewCamera.aspect, 1.3333334f);
    EXPECT_EQ(graphicsManager.ActiveCamera(), &f.viewCamera);
    // The goal is set at once: 7 behind the level aim, over the right shoulder.
    ExpectNear(EyeAnchor(), -2.6f, 10.6f, -7);
    // A later resolution change leaves the lens alone.
    GraphicsManagerProbe(graphicsManager).screenWidth = 1024;
    GraphicsManagerProbe(graphicsManager).screenHeight = 768 / 2;
    f.Follow();
    EXPECT_EQ(f.viewCamera.aspect, 1.3333334f);
}

TEST_F(FollowCameraTest, GoalsOnTheGroundAndInTheAirForAimsAlongAndAgainstUp) {
    matchCameraHooks.start();
    GameObject* head = GivePart(*local_, kHead);
    GameObject* leg = GivePart(*local_, kLeg2);
    const Vector3D p(0, 10, 0);
    struct Case {
        const char* name;
        Vector3D aim;
        bool onGround;
        Vector3D eye, target;
        float alpha;
    };
    // The eye sits over the right shoulder: 2.6 along aim x up (here -x) and 0.6 up; on the
    // ground the camera still looks at the reticle, in the air past the shoulder. Along the up
    // the aim has no side, and the last one stays.
    const Vector3D shoulder(-2.6f, 0.6f, 0);
    const Vector3D none(0, 0, 0);
    const Case cases[] = {
        {"level on the ground", {0, 0, 20}, true, {0, 10, -7}, {0, 10, 20}, 0.5f},
        {"level in the air", {0, 0, 20}, false, {0, 10, -15}, {0, 10, 0}, 0.5f},
        {"along up on the ground", {0, 20, 0}, true, {0, 10, 0}, {0, 30, 0}, 0.0f},
        {"along up in the air", {0, 20, 0}, false, {0, 2, 0}, {0, 10, 0}, 0.0f},
        {"straight down on the ground", {0, -20, 0}, true, {0, 24, 0}, {0, -10, 0}, 1.0f},
        {"straight down in the air", {0, -20, 0}, false, {0, 32, 0}, {0, 10, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(*local_, p, c.aim, c.onGround);
        followCamera.ComputeGoal();
        const Vector3D eye = c.eye + shoulder;
        const Vector3D target = c.target + (c.onGround ? none : shoulder);
        ExpectNear(EyeAnchor(), eye.x, eye.y, eye.z);
        ExpectNear(TargetAnchor(), target.x, target.y, target.z);
        ExpectNear(UpAnchor(), 0, 1, 0);
        EXPECT_FLOAT_EQ(Alpha(head), c.alpha);
        EXPECT_FLOAT_EQ(Alpha(leg), c.alpha);
    }
    // The up spring takes the walker's up as it is, unnormalised.
    local_->Walker().facing = Vector3D(0, 2, 0);
    followCamera.ComputeGoal();
    ExpectNear(UpAnchor(), 0, 2, 0);
}

// Distance from point c to the sight line from the eye e through x.
float OffSight(const Vector3D& e, const Vector3D& x, const Vector3D& c) {
    const Vector3D sight = x - e;
    return length(cross(c - e, sight)) / length(sight);
}

TEST_F(FollowCameraTest, TheReticleAndTheLineOfFireAreNeverBehindTheOwnTorso) {
    matchCameraHooks.start();
    const Vector3D p(0, 10, 0);
    // The torso is a body of about 1 unit's half size around P.
    constexpr float kTorsoRadius = 1.0f;
    struct Case {
        bool onGround;
        float clearBeyond;  // the line of fire is in sight from this far ahead of P
    };
    for (const Case c : {Case{true, 10.0f}, Case{false, 15.0f}}) {
        for (int degrees = -85; degrees <= 90; degrees += 5) {
            SCOPED_TRACE(testing::Message() << (c.onGround ? "ground " : "air ") << degrees);
            const float pitch = static_cast<float>(degrees) * 3.14159265f / 180.0f;
            const Vector3D aim(0, std::sin(pitch), std::cos(pitch));
            Place(*local_, p, aim * 20.0f, c.onGround);
            followCamera.ComputeGoal();
            const Vector3D e = EyeAnchor();
            EXPECT_GT(OffSight(e, p + aim * 20.0f, p), 1.2f * kTorsoRadius) << "reticle";
            for (float t = c.clearBeyond; t <= 20.0f; t += 0.5f) {
                EXPECT_GT(OffSight(e, p + aim * t, p), kTorsoRadius) << t;
            }
        }
    }
}

TEST_F(FollowCameraTest, ZeroAndBrokenLengthsNeverReachTheBodies) {
    matchCameraHooks.start();
    GameObject* torso = GivePart(*local_, kTorso);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Vector3D reticle, facing, body;
    };
    const Case cases[] = {
        {"reticle at the origin, body there too", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {"zero facing", {0, 10, 20}, {0, 0, 0}, {0, 10, 0}},
        {"facing not a number", {0, 10, 20}, {nan, 0, 0}, {0, 10, 0}},
        {"reticle not a number", {nan, nan, nan}, {0, 1, 0}, {0, 10, 0}},
        {"body not a number", {0, 10, 20}, {0, 1, 0}, {nan, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        local_->body->state.position = c.body;
        local_->reticle->second.position = c.reticle;
        local_->Walker().facing = c.facing;
        followCamera.ComputeGoal();
        EXPECT_TRUE(Finite(EyeAnchor()));
        EXPECT_TRUE(Finite(TargetAnchor()));
        EXPECT_TRUE(Finite(UpAnchor()));
        EXPECT_TRUE(std::isfinite(Alpha(torso)));
        EXPECT_GE(Alpha(torso), 0.0f);
        EXPECT_LE(Alpha(torso), 1.0f);
    }
}

TEST_F(FollowCameraTest, FollowCopiesTheBodiesIntoTheViewAndKeepsAUsableUp) {
    matchCameraHooks.start();
    FollowCamera& f = followCamera;
    f.eyeBody->state.position = Vector3D(1, 2, 3);
    f.targetBody->state.position = Vector3D(4, 5, 6);
    f.upBody->state.position = Vector3D(0, 0, 3);
    f.Follow();
    EXPECT_EQ(f.viewCamera.eye.x, 1.0f);
    EXPECT_EQ(f.viewCamera.eye.z, 3.0f);
    EXPECT_EQ(f.viewCamera.target.y, 5.0f);
    EXPECT_FLOAT_EQ(f.viewCamera.up.z, 1.0f);
    // Looking straight down the up direction: the last usable up stays.
    f.eyeBody->state.position = Vector3D(0, 20, 0);
    f.targetBody->state.position = Vector3D(0, 0, 0);
    f.upBody->state.position = Vector3D(0, 5, 0);
    f.Follow();
    EXPECT_FLOAT_EQ(f.viewCamera.up.y, 0.0f);
    EXPECT_FLOAT_EQ(f.viewCamera.up.z, 1.0f);
    // A zero up body, likewise.
    f.upBody->state.position = Vector3D(0, 0, 0);
    f.Follow();
    EXPECT_FLOAT_EQ(f.viewCamera.up.z, 1.0f);
}

TEST_F(FollowCameraTest, WithoutASubjectFollowLeavesEveryCameraAlone) {
    const Camera before = followCamera.viewCamera;
    graphicsManager.SetActiveCamera(nullptr);
    followCamera.Follow();
    EXPECT_EQ(followCamera.viewCamera.eye.x, before.eye.x);
    EXPECT_EQ(followCamera.viewCamera.aspect, before.aspect);
    EXPECT_EQ(graphicsManager.ActiveCamera(), nullptr);
    EXPECT_FALSE(followCamera.bodiesPresent);
    // After a match has ended, too: the view keeps its last placement.
    matchCameraHooks.start();
    followCamera.Follow();
    const CameraPoint eye = followCamera.viewCamera.eye;
    const size_t withCamera = Bodies();
    matchCameraHooks.end();
    EXPECT_EQ(Bodies(), withCamera - 3);
    EXPECT_FALSE(followCamera.bodiesPresent);
    EXPECT_EQ(followCamera.subject, nullptr);
    followCamera.Follow();
    EXPECT_EQ(followCamera.viewCamera.eye.x, eye.x);
    EXPECT_EQ(followCamera.viewCamera.eye.y, eye.y);
    // Ending again is harmless.
    matchCameraHooks.end();
    EXPECT_EQ(Bodies(), withCamera - 3);
}

TEST_F(FollowCameraTest, OnlyTheFollowedAgentShowsItsReticle) {
    matchCameraHooks.start();
    followCamera.SetSubject(other_);
    EXPECT_FALSE(local_->reticle->second.visible);
    EXPECT_TRUE(other_->reticle->second.visible);
    // A null subject only lets go of the old one.
    followCamera.SetSubject(nullptr);
    EXPECT_FALSE(other_->reticle->second.visible);
    EXPECT_EQ(followCamera.subject, nullptr);
}

TEST_F(FollowCameraTest, OnlyASeatedLocalPlayerIsFollowed) {
    worldData.localPlayer = 9;  // out of range
    matchCameraHooks.start();
    EXPECT_EQ(followCamera.subject, nullptr);
    matchCameraHooks.end();
    worldData.localPlayer = 5;  // in range, no agent
    matchCameraHooks.start();
    EXPECT_EQ(followCamera.subject, nullptr);
    matchCameraHooks.end();
    // An agent that is not seated in the world is not taken.
    Agent stranger(7);
    followCamera.CreateBodies();
    followCamera.SetSubject(&stranger);
    EXPECT_EQ(followCamera.subject, nullptr);
    EXPECT_FALSE(stranger.reticle->second.visible);
    // A world just received: the local player's agent, once it is seated.
    worldData.localPlayer = 1;
    NetworkingManagerProbe(networkingManager).receivingWorld = true;
    followCamera.Follow();
    EXPECT_EQ(followCamera.subject, other_);
    NetworkingManagerProbe(networkingManager).receivingWorld = false;
}

TEST_F(FollowCameraTest, PartsThatLeaveTheSubjectGetTheirAlphaBack) {
    matchCameraHooks.start();
    GameObject* arm = GivePart(*local_, kArm1);
    GameObject* head = GivePart(*local_, kHead);
    followCamera.ComputeGoal();
    EXPECT_FLOAT_EQ(Alpha(arm), 0.5f);
    // Dropped: no longer in a slot of the subject.
    local_->parts[kArm1] = nullptr;
    followCamera.ComputeGoal();
    EXPECT_FLOAT_EQ(Alpha(arm), 1.0f);
    EXPECT_FLOAT_EQ(Alpha(head), 0.5f);
    // The subject changes: its parts all come back.
    followCamera.SetSubject(other_);
    EXPECT_FLOAT_EQ(Alpha(head), 1.0f);
    // A part deleted meanwhile is not touched (the sanitizer sees any use).
    GameObject* otherHead = GivePart(*other_, kHead);
    followCamera.ComputeGoal();
    other_->parts[kHead] = nullptr;
    worldData.objects.remove(otherHead);
    otherHead->graphics.Erase();
    delete otherHead;
    followCamera.ComputeGoal();
}

TEST_F(FollowCameraTest, TheWorldStepFollowsOnceInstalled) {
    matchCameraHooks.start();
    followCamera.eyeBody->state.position = Vector3D(3, 4, 5);
    worldData.WorldStep();
    EXPECT_EQ(followCamera.viewCamera.eye.x, 3.0f);
    EXPECT_EQ(followCamera.viewCamera.eye.z, 5.0f);
}

}  // namespace
