#include "agents/Agent.h"

#include "mapdata/GameObject.h"
#include "physics/PhysicsEngine.h"

bool fullChargeSoundArmed = true;

const std::array<Vector3D, kSlotCount> kRestOffsets = {
    Vector3D(0.0f, 1.8f, 0.0f),  Vector3D(0.0f, 0.0f, 0.0f),   Vector3D(-1.6f, -0.4f, 0.0f),
    Vector3D(1.6f, -0.4f, 0.0f), Vector3D(-0.6f, -2.0f, 0.0f), Vector3D(0.6f, -2.0f, 0.0f)};
const std::array<float, kSlotCount> kAttachK = {500.0f, 500.0f, 400.0f, 400.0f, 500.0f, 500.0f};
const std::array<int32_t, kSlotCount> kFadeTicks = {900, 900, 1800, 1800, 900, 900};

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
}

Agent::~Agent() {
    physicsEngine.RemoveBody(body);
}

void Agent::SetBot(bool bot) {
    isBot = bot;
}

void Agent::Update() {}
void Agent::ApplyCommand(int32_t, int16_t, int16_t) {}
void Agent::JumpPress() {}
void Agent::JumpHold() {}
void Agent::JumpRelease() {}
void Agent::AttachPart(int, GameObject*) {}
void Agent::DetachPart(int) {}
void Agent::Die(Agent*) {}
void Agent::Respawn() {}
void Agent::PlaySound(const std::wstring&) {}
void Agent::BuildBody() {}
void Agent::WalkPose(bool, float) {}
void Agent::CrouchPose() {}
void Agent::PlaceParts() {}
void Agent::PlaceReticle() {}
Vector3D Agent::AimDirection() const {
    return Vector3D(0.0f, 0.0f, 1.0f);
}
int Agent::LegCount() const {
    return (parts[kLeg1] != nullptr ? 1 : 0) + (parts[kLeg2] != nullptr ? 1 : 0);
}
void ApplyAgentCommand(uint8_t, int32_t, int16_t, int16_t) {}
