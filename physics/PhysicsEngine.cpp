#include "physics/PhysicsEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/Globals.h"
#include "math/Quaternion.h"
#include "physics/Collision.h"
#include "physics/ForceFields.h"
#include "physics/PhysicsObjectLists.h"
#include "physics/Platforming.h"

// The global instance (core/Globals.h).
PhysicsEngine physicsEngine TAMO_GLOBAL(kPhysicsEngine);
PhysicsObjectLists physicsObjectLists TAMO_GLOBAL(kPhysicsObjectLists);

namespace {
const GlobalReset physicsEngineReset(ResetStep::kPhysicsEngine,
                                     [] { physicsEngine = PhysicsEngine(); });
const GlobalReset physicsObjectListsReset(ResetStep::kPhysicsObjectLists,
                                          [] { physicsObjectLists = PhysicsObjectLists(); });
}  // namespace

namespace {

// Velocity components smaller than this snap to zero every step, so weak pulls never creep.
constexpr float kVelocitySnap = 0.001f;
// Responses one step may make per body with a collision component.
constexpr std::size_t kResponsesPerCollider = 64;

// Bitwise equality: a zero's sign and a NaN's bits count, as they do in what follows from them.
bool SameBits(float a, float b) {
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
bool SameBits(const Quaternion& a, const Quaternion& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z) && SameBits(a.w, b.w);
}
bool SameBits(const Vector4D& a, const Vector4D& b) {
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z) && SameBits(a.w, b.w);
}
bool SameBits(const Matrix3x3& a, const Matrix3x3& b) {
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

// The half-width of a collider's x interval in the pair search: its reach times this factor,
// plus a pad and a part of |x|, which covers boundsApart's margins many times over and the
// rounding of x ± the half-width at any magnitude. Infinite or not a number for a collider
// without a finite bound (a tree, a NaN anywhere).
constexpr float kSweepReachFactor = 1.01f;
constexpr float kSweepPad = 1e-2f;
constexpr float kSweepRelativePad = 1e-5f;

float SweepHalfWidth(const SweptBound& b) {
    const float half = b.reach * kSweepReachFactor + kSweepPad + std::fabs(b.x) * kSweepRelativePad;
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.z)
               ? half
               : std::numeric_limits<float>::infinity();
}

void SnapVelocity(Vector3D& v) {
    if (std::fabs(v.x) < kVelocitySnap)
        v.x = 0.0f;
    if (std::fabs(v.y) < kVelocitySnap)
        v.y = 0.0f;
    if (std::fabs(v.z) < kVelocitySnap)
        v.z = 0.0f;
}

// Two landmarks (planetoids, platforms) never attract each other, nor do two inert bodies.
bool Attracts(const PHYObject& b, const PHYObject& o) {
    if (b.IsLandmark() && o.IsLandmark()) {
        return false;
    }
    return !(b.inert && o.inert);
}

}  // namespace

BodyHandle PhysicsEngine::AddBody() {
    auto& bodies = lists_->bodies;
    bodies.emplace_back();
    BodyHandle handle = std::prev(bodies.end());
    handle->engine = this;
    handle->userData = nullptr;
    return handle;
}

void PhysicsEngine::RemoveBody(BodyHandle body) {
    PHYObject* removed = &*body;
    lists_->landmarks.remove_if([removed](BodyHandle h) { return &*h == removed; });
    for (PHYObject& other : lists_->bodies) {
        if (other.platforming && other.platforming->currentLandmark == removed) {
            other.platforming->currentLandmark = nullptr;
            other.platforming->onGround = false;
            // A landed walker's own gravity was switched off; without its landmark nothing
            // would pull it any more.
            if (other.platforming->kind == PlatformingNode::kWalker && other.gravity) {
                other.gravity->disabled = false;
            }
        }
    }
    lists_->bodies.erase(body);
}

void PhysicsEngine::ClearBodies() {
    lists_->landmarks.clear();
    lists_->events.clear();
    lists_->bodies.clear();
    lists_->parked.clear();
}

bool PhysicsEngine::Park(BodyHandle body) {
    const PHYObject& b = *body;
    const bool bare = !b.collision && !b.gravity && !b.oscillator && !b.platforming && !b.friction;
    const Vector4D& spin = b.state.angularVelocity;
    if (!b.inert || !bare || !isZero(b.state.velocity) || spin.w != 0.0f) {
        return false;
    }
    for (BodyHandle listed : lists_->landmarks) {
        if (listed == body) {
            return false;
        }
    }
    lists_->parked.splice(lists_->parked.end(), lists_->bodies, body);
    return true;
}

void PhysicsEngine::SetPlatforming(BodyHandle body, const PlatformingNode& node,
                                   bool addToLandmarks) {
    body->SetPlatforming(node);
    if (addToLandmarks) {
        AddLandmark(body);
    }
}

void PhysicsEngine::AddLandmark(BodyHandle body) {
    for (BodyHandle listed : lists_->landmarks) {
        if (listed == body) {
            return;
        }
    }
    lists_->landmarks.push_back(body);
}

CollisionEvent PhysicsEngine::findEarliestCollision(PHYObject& body) {
    CollisionEvent best;
    if (body.inert || !body.collision) {
        return best;
    }
    for (PHYObject& other : lists_->bodies) {
        if (&other == &body || !other.collision || other.inert) {
            continue;
        }
        ContactTime contact = contactTime(*body.collision, *other.collision);
        if (contact.time > 0.0f && contact.time < 1.0f && contact.time < best.time) {
            best.first = body.collision.get();
            best.second = other.collision.get();
            best.time = contact.time;
            best.plane = contact.plane;
        }
    }
    return best;
}

void PhysicsEngine::resolve(const CollisionEvent& event) {
    CollisionNode& A = *event.first;
    CollisionNode& B = *event.second;
    if (!A.tree && !B.tree) {
        sphereSphereResponse(A, B, event.time);
    } else if (!A.tree) {
        sphereTreeResponse(A, B, event.time, *event.plane, A);
    } else {
        sphereTreeResponse(B, A, event.time, *event.plane, A);
    }
    A.collisionCount += 1;
    B.collisionCount += 1;

    Vector3D contactPoint = A.reportStack.back();
    A.reportStack.pop_back();
    Vector3D relativeVelocity = A.reportStack.back();
    A.reportStack.pop_back();
    void* userA = A.owner->userData;
    void* userB = B.owner->userData;
    if (A.callback) {
        A.callback(userA, userB, relativeVelocity, contactPoint);
    }
    if (B.callback) {
        B.callback(userB, userA, -relativeVelocity, contactPoint);
    }
}

void PhysicsEngine::QueueFirstCandidates() {
    // Inert bodies and bodies without a collision component find nothing and are found by
    // nobody, so only the others take part.
    colliders_.clear();
    bounds_.clear();
    collisionBodies_ = 0;
    for (PHYObject& body : lists_->bodies) {
        if (!body.collision) {
            continue;
        }
        collisionBodies_ += 1;
        if (!body.inert) {
            body.colliderIndex = colliders_.size();
            colliders_.push_back(&body);
            bounds_.push_back(sweptBound(*body.collision));
        }
    }
    // Each collider's earliest contact, the others taken in list order so that the first of
    // equal times wins, exactly as findEarliestCollision chooses. Pair (i, j) is computed once
    // for both. Collider i meets its partners j in increasing order either way: those before it
    // while they were the outer collider, then those after it in its own row.
    const std::size_t n = colliders_.size();
    bestContacts_.assign(n, CollisionEvent{});
    auto offer = [this](std::size_t i, std::size_t j, const ContactTime& contact) {
        CollisionEvent& best = bestContacts_[i];
        if (contact.time > 0.0f && contact.time < 1.0f && contact.time < best.time) {
            best.first = colliders_[i]->collision.get();
            best.second = colliders_[j]->collision.get();
            best.time = contact.time;
            best.plane = contact.plane;
        }
    };
    // The pairs whose bounds may meet, found by sorting the bounded colliders along x: two whose
    // x intervals (far wider than the reach and its margins, and than the rounding of the
    // coordinates) lie apart are certainly apart for boundsApart too. Colliders without a finite
    // bound (trees, anything not a number) pair with every other.
    if (later_.size() < n) {
        later_.resize(n);
    }
    halfWidths_.clear();
    sweepOrder_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        later_[i].clear();
        const SweptBound& b = bounds_[i];
        const float half = SweepHalfWidth(b);
        halfWidths_.push_back(half);
        if (std::isfinite(half)) {
            sweepOrder_.push_back(SweepEntry{b.x - half, b.x + half, i});
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(halfWidths_[i])) {
            continue;
        }
        for (std::size_t j = 0; j < n; ++j) {
            // Two unbounded colliders pair once, from the first of them.
            if (j != i && (j > i || std::isfinite(halfWidths_[j]))) {
                later_[std::min(i, j)].push_back(std::max(i, j));
            }
        }
    }
    std::sort(sweepOrder_.begin(), sweepOrder_.end(), [](const SweepEntry& a, const SweepEntry& b) {
        return a.low < b.low || (a.low == b.low && a.index < b.index);
    });
    for (std::size_t a = 0; a < sweepOrder_.size(); ++a) {
        for (std::size_t b = a + 1; b < sweepOrder_.size(); ++b) {
            if (sweepOrder_[b].low > sweepOrder_[a].high) {
                break;
            }
            const std::size_t i = sweepOrder_[a].index;
            const std::size_t j = sweepOrder_[b].index;
            later_[std::min(i, j)].push_back(std::max(i, j));
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        std::vector<std::size_t>& partners = later_[i];
        // Short lists, the trees' part already in order: an insertion sort.
        for (std::size_t k = 1; k < partners.size(); ++k) {
            const std::size_t j = partners[k];
            std::size_t at = k;
            for (; at > 0 && partners[at - 1] > j; --at) {
                partners[at] = partners[at - 1];
            }
            partners[at] = j;
        }
        for (const std::size_t j : partners) {
            if (boundsApart(bounds_[i], bounds_[j])) {
                continue;
            }
            const ContactTime contact =
                contactTime(*colliders_[i]->collision, *colliders_[j]->collision);
            offer(i, j, contact);
            offer(j, i, contact);
        }
    }
    for (const CollisionEvent& best : bestContacts_) {
        if (best.IsFound()) {
            lists_->events.push_back(best);
        }
    }
}

CollisionEvent PhysicsEngine::ResearchCollider(std::size_t i, std::size_t partner,
                                               SharedContact& shared) {
    // The colliders are the bodies findEarliestCollision would test, in the same order, so the
    // first of equal times wins here too; a pair whose bounds lie apart has no contact to offer.
    CollisionEvent best;
    PHYObject& body = *colliders_[i];
    if (body.inert || !body.collision) {
        return best;
    }
    const SweptBound& bound = bounds_[i];
    for (std::size_t j = 0; j < colliders_.size(); ++j) {
        // The bounds first: they lie side by side, the bodies do not.
        if (j == i || boundsApart(bound, bounds_[j])) {
            continue;
        }
        PHYObject& other = *colliders_[j];
        if (!other.collision || other.inert) {
            continue;
        }
        if (j == partner && !shared.known) {
            shared.contact = contactTime(*body.collision, *other.collision);
            shared.known = true;
        }
        const ContactTime contact =
            j == partner ? shared.contact : contactTime(*body.collision, *other.collision);
        if (contact.time > 0.0f && contact.time < 1.0f && contact.time < best.time) {
            best.first = body.collision.get();
            best.second = other.collision.get();
            best.time = contact.time;
            best.plane = contact.plane;
        }
    }
    return best;
}

void PhysicsEngine::Step(float rate) {
    auto& bodies = lists_->bodies;
    auto& events = lists_->events;

    // Forces and platforming. Only the bodies with gravity attract each other and only
    // landmarks with gravity pull walkers and rollers; gathered in list order once, since the
    // phase adds and removes no component.
    gravityBodies_.clear();
    stepLandmarks_.clear();
    for (PHYObject& body : bodies) {
        if (body.gravity) {
            gravityBodies_.push_back(&body);
            if (body.IsLandmark()) {
                stepLandmarks_.push_back(&body);
            }
        }
    }
    inForces_ = true;
    for (PHYObject& body : bodies) {
        if (body.collision) {
            body.collision->collisionCount = 0;
            body.collision->consumedFraction = 0.0f;
        }
        body.stepRate = rate;
        if (body.oscillator) {
            applyOscillator(*body.oscillator);
        }
        // A pair with a disabled node does nothing (applyGravityPair), and no pair changes a
        // node's flag, so a disabled body's pairs and disabled partners are passed over here.
        if (body.gravity && !body.gravity->disabled) {
            for (PHYObject* other : gravityBodies_) {
                if (other->gravity->disabled || other == &body || !Attracts(body, *other)) {
                    continue;
                }
                applyGravityPair(*body.gravity, *other->gravity);
            }
        }
        if (body.platforming) {
            updatePlatforming(*this, *body.platforming);
        }
        SnapVelocity(body.state.velocity);
    }
    inForces_ = false;

    QueueFirstCandidates();

    // Resolution in time order. A sphere node takes part in one event per round: once the
    // earliest event involving it is resolved, its later events are stale and searched afresh.
    // Every response consumes part of the step, but nothing bounds how small that part is, so
    // the number of responses per step is capped to guarantee the step ends.
    std::size_t budget = kResponsesPerCollider * (collisionBodies_ + 1);
    while (!events.empty() && budget-- > 0) {
        events.sort(
            [](const CollisionEvent& a, const CollisionEvent& b) { return a.time < b.time; });
        auto kept = events.begin();
        for (auto it = std::next(kept); it != events.end();) {
            auto shares = [&kept](const CollisionNode* node) {
                return node->sphere && (node == kept->first || node == kept->second);
            };
            if (shares(it->first) || shares(it->second)) {
                it = events.erase(it);
            } else {
                kept = it;
                ++it;
            }
        }
        CollisionEvent event = events.front();
        events.pop_front();
        resolve(event);
        // Only the two bodies of the event have moved or turned (the callbacks change no
        // body's motion), so only their bounds are taken afresh.
        const std::size_t indices[2] = {event.first->owner->colliderIndex,
                                        event.second->owner->colliderIndex};
        for (const std::size_t i : indices) {
            if (colliders_[i]->collision) {
                bounds_[i] = sweptBound(*colliders_[i]->collision);
            }
        }
        SharedContact shared;
        for (int k = 0; k < 2; ++k) {
            CollisionEvent next = ResearchCollider(indices[k], indices[1 - k], shared);
            if (next.IsFound()) {
                events.push_back(next);
            }
        }
    }
    events.clear();

    // Integration with the velocities the first three phases left.
    for (PHYObject& body : bodies) {
        PHYData& s = body.state;
        // A body whose rotation came out of the last step as it went in, with the same spin and
        // rate, would come out the same again: its rotation work is skipped.
        RotationMemo& memo = body.rotationMemo;
        const bool settled = memo.settled && SameBits(memo.position, s.angularPosition) &&
                             SameBits(memo.spin, s.angularVelocity) && SameBits(memo.rate, rate) &&
                             SameBits(body.rotation, body.previousRotation);
        const Quaternion start = s.angularPosition;
        if (!settled) {
            s.angularPosition = normalized(s.angularPosition);
        }
        bool grounded = body.platforming && body.platforming->onGround;
        if (!grounded) {
            if (body.collision) {
                s.position += s.velocity * (1.0f - body.collision->consumedFraction) / rate;
            } else {
                s.position += s.velocity / rate;
            }
        }
        if (settled) {
            continue;
        }
        const Vector4D& av = s.angularVelocity;
        Quaternion delta = fromAxisAngle(Vector4D(av.x, av.y, av.z, av.w / rate));
        s.angularPosition = delta * s.angularPosition;
        body.previousRotation = body.rotation;
        body.previousRotationInverse = transpose(body.previousRotation);
        body.rotation = toMatrix(delta * s.angularPosition);
        memo.settled =
            SameBits(s.angularPosition, start) && SameBits(body.rotation, body.previousRotation);
        memo.position = start;
        memo.spin = av;
        memo.rate = rate;
    }
}
