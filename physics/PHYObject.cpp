/*
 * Copies bodies and their optional components so that each component's owner points at the body
 * holding it. Copying a node also copies its old owner, so the helpers set the pointer afterwards.
 */
#include "physics/PHYObject.h"

namespace {

template <typename Node>
std::unique_ptr<Node> CopyNode(const std::unique_ptr<Node>& source, PHYObject* owner) {
    if (!source) {
        return nullptr;
    }
    auto copy = std::make_unique<Node>(*source);
    copy->owner = owner;
    return copy;
}

// Assigning over a present node keeps its address, so pointers to it stay valid.
template <typename Node>
void AssignNode(std::unique_ptr<Node>& target, const Node& value, PHYObject* owner) {
    if (target) {
        *target = value;
    } else {
        target = std::make_unique<Node>(value);
    }
    target->owner = owner;
}

}  // namespace

// The rotation memo and collider index keep their defaults. Declaring the copy operations leaves
// the class without implicit moves, so moving a body also copies it.
PHYObject::PHYObject(const PHYObject& other)
    : engine(other.engine),
      userData(other.userData),
      inert(other.inert),
      state(other.state),
      previousRotation(other.previousRotation),
      previousRotationInverse(other.previousRotationInverse),
      rotation(other.rotation),
      stepRate(other.stepRate),
      collision(CopyNode(other.collision, this)),
      gravity(CopyNode(other.gravity, this)),
      oscillator(CopyNode(other.oscillator, this)),
      platforming(CopyNode(other.platforming, this)),
      friction(CopyNode(other.friction, this)),
      object(other.object) {}

// Existing nodes are destroyed and replaced, or left null where the source has none, so pointers
// to them dangle afterwards. Self-assignment is skipped and keeps them.
PHYObject& PHYObject::operator=(const PHYObject& other) {
    if (this != &other) {
        engine = other.engine;
        userData = other.userData;
        inert = other.inert;
        state = other.state;
        previousRotation = other.previousRotation;
        previousRotationInverse = other.previousRotationInverse;
        rotation = other.rotation;
        stepRate = other.stepRate;
        collision = CopyNode(other.collision, this);
        gravity = CopyNode(other.gravity, this);
        oscillator = CopyNode(other.oscillator, this);
        platforming = CopyNode(other.platforming, this);
        friction = CopyNode(other.friction, this);
        object = other.object;
        // Clearing the memo makes the next step work out the rotation afresh.
        rotationMemo = RotationMemo{};
    }
    return *this;
}

void PHYObject::SetCollision(const CollisionNode& node) {
    AssignNode(collision, node, this);
}
void PHYObject::SetGravity(const PGravNode& node) {
    AssignNode(gravity, node, this);
}
void PHYObject::SetOscillator(const SHONode& node) {
    AssignNode(oscillator, node, this);
}
void PHYObject::SetFriction(const FrictionNode& node) {
    AssignNode(friction, node, this);
}

// The copy is finished before the old node is destroyed, so the argument may be this body's own
// node.
void PHYObject::SetPlatforming(const PlatformingNode& node) {
    platforming = std::make_unique<PlatformingNode>(node);
    platforming->owner = this;
}

// State and matrices stay, as does any entry in the engine's landmark list.
void PHYObject::ClearComponents() {
    collision.reset();
    gravity.reset();
    oscillator.reset();
    platforming.reset();
    friction.reset();
}
