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
#include "physics/CollisionTree.h"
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

// The sweeps turn a sphere into a tree body's frame, which must keep distances for the tree's
// extent to hold there: the frame of the last step's turn when nothing of the step is consumed,
// else one built from the spin and the orientation. Both must be rotations to well within the
// pair test's relative margin.
constexpr double kFrameTolerance = 1e-5;

bool NearUnit(double squared) {
    return std::fabs(squared - 1.0) <= kFrameTolerance;
}

bool FramesKeepDistances(const PHYObject& body, const CollisionNode& node) {
    const float* m = body.previousRotationInverse.m;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double product = 0;
            for (int k = 0; k < 3; ++k) {
                product += static_cast<double>(m[3 * i + k]) * m[3 * j + k];
            }
            if (!(std::fabs(product - (i == j ? 1.0 : 0.0)) <= kFrameTolerance)) {
                return false;
            }
        }
    }
    if (node.consumedFraction == 0.0f) {
        return true;
    }
    const Quaternion& q = body.state.angularPosition;
    const Vector4D& av = body.state.angularVelocity;
    const double qq = static_cast<double>(q.x) * q.x + static_cast<double>(q.y) * q.y +
                      static_cast<double>(q.z) * q.z + static_cast<double>(q.w) * q.w;
    const double axis = static_cast<double>(av.x) * av.x + static_cast<double>(av.y) * av.y +
                        static_cast<double>(av.z) * av.z;
    return NearUnit(qq) && (av.w == 0.0f || NearUnit(axis));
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

PhysicsEngine::TreeBound PhysicsEngine::TreeBoundOf(const PHYObject& body) {
    TreeBound bound;
    const CollisionNode& node = *body.collision;
    CollisionTreeNode* root = node.tree.get();
    if (root == nullptr || !(node.scale > 0.0f) || !FramesKeepDistances(body, node)) {
        return bound;
    }
    std::size_t entry = 0;
    while (entry < treeReaches_.size() && !(treeReaches_[entry].identity == root->identity &&
                                            SameBits(treeReaches_[entry].scale, node.scale))) {
        ++entry;
    }
    if (entry == treeReaches_.size()) {
        treeReaches_.push_back(TreeReaches{root->identity, node.scale, {}, false});
    }
    treeReaches_[entry].seen = true;
    // The sweep moves the sphere by the tree body's remaining displacement as well as its own.
    const Vector3D displacement =
        body.state.velocity * (1.0f - node.consumedFraction) / body.stepRate;
    const Vector3D& origin = body.state.position;
    bound.x = origin.x;
    bound.y = origin.y;
    bound.z = origin.z;
    bound.moved = length(displacement) * 1.01f;
    bound.far = kCollisionTreeReachCube * 0.999f;
    bound.reaches = entry;
    bound.bounded = std::isfinite(bound.x) && std::isfinite(bound.y) && std::isfinite(bound.z) &&
                    std::isfinite(bound.moved) && std::isfinite(bound.far);
    return bound;
}

int PhysicsEngine::RadiusSlot(const CollisionNode& node) {
    if (node.tree || !node.sphere) {
        return -1;
    }
    const float radius = node.EffectiveRadius();
    for (std::size_t slot = 0; slot < radii_.size(); ++slot) {
        if (SameBits(radii_[slot], radius)) {
            return static_cast<int>(slot);
        }
    }
    if (radii_.size() == kMaxRadii) {
        return -1;
    }
    radii_.push_back(radius);
    return static_cast<int>(radii_.size() - 1);
}

bool PhysicsEngine::ApartFromTree(std::size_t i, std::size_t j) {
    std::size_t treeIndex = j;
    std::size_t sphereIndex = i;
    if (!treeBounds_[j].bounded) {
        treeIndex = i;
        sphereIndex = j;
        if (!treeBounds_[i].bounded) {
            return false;
        }
    }
    // Only a node with a sphere alone is swept through a tree.
    const int slot = radiusSlots_[sphereIndex];
    if (slot < 0) {
        return false;
    }
    const TreeBound& tree = treeBounds_[treeIndex];
    // A slot for every radius numbered so far (QueueFirstCandidates).
    float& reach = treeReaches_[tree.reaches].bySlot[static_cast<std::size_t>(slot)];
    if (std::isnan(reach)) [[unlikely]] {
        const CollisionNode& node = *colliders_[treeIndex]->collision;
        reach = collisionTreeReach(node.tree.get(), node.scale, radii_[slot]);
    }
    // The sphere's probes lie within its reach of its centre, moved by the tree's displacement
    // too, turned into the tree's frame: beyond the tree's reach and well inside its proof cube,
    // with margins well above rounding and the turn, there is nothing inside for them to reach.
    const SweptBound& b = bounds_[sphereIndex];
    const float dx = b.x - tree.x;
    const float dy = b.y - tree.y;
    const float dz = b.z - tree.z;
    const float squared = dx * dx + dy * dy + dz * dz;
    const float magnitude = std::fabs(b.x) + std::fabs(b.y) + std::fabs(b.z) + std::fabs(tree.x) +
                            std::fabs(tree.y) + std::fabs(tree.z);
    const float path = b.reach * 1.01f + tree.moved;
    const float near = (path + reach) * 1.001f + magnitude * 1e-5f + 0.001f;
    if (!(squared * 0.999f > near * near)) {
        return false;
    }
    return (std::sqrt(squared) + path) * 1.01f + magnitude * 1e-5f + 0.01f < tree.far;
}

void PhysicsEngine::QueueFirstCandidates() {
    // Inert bodies and bodies without a collision component find nothing and are found by
    // nobody, so only the others take part.
    colliders_.clear();
    bounds_.clear();
    treeBounds_.clear();
    radiusSlots_.clear();
    // The trees that took no part in the last step take their reaches with them.
    std::erase_if(treeReaches_, [](const TreeReaches& reaches) { return !reaches.seen; });
    for (TreeReaches& reaches : treeReaches_) {
        reaches.seen = false;
    }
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
            treeBounds_.push_back(TreeBoundOf(body));
            radiusSlots_.push_back(RadiusSlot(*body.collision));
        }
    }
    for (TreeReaches& reaches : treeReaches_) {
        reaches.bySlot.resize(radii_.size(), std::numeric_limits<float>::quiet_NaN());
    }
    // Each collider's earliest contact, of the first partner in list order among equal times,
    // exactly as findEarliestCollision chooses: the earliest time wins, and of equal times the
    // partner of lower index, so the pairs may be tested in any order. Pair (i, j), i < j, is
    // computed once for both, from i's side as before.
    const std::size_t n = colliders_.size();
    bestContacts_.assign(n, CollisionEvent{});
    bestPartners_.assign(n, n);
    auto offer = [this](std::size_t i, std::size_t j, const ContactTime& contact) {
        CollisionEvent& best = bestContacts_[i];
        if (contact.time > 0.0f && contact.time < 1.0f &&
            (contact.time < best.time || (contact.time == best.time && j < bestPartners_[i]))) {
            best.first = colliders_[i]->collision.get();
            best.second = colliders_[j]->collision.get();
            best.time = contact.time;
            best.plane = contact.plane;
            bestPartners_[i] = j;
        }
    };
    auto test = [&](std::size_t a, std::size_t b) {
        const std::size_t i = std::min(a, b);
        const std::size_t j = std::max(a, b);
        if (boundsApart(bounds_[i], bounds_[j]) || ApartFromTree(i, j)) {
            return;
        }
        const ContactTime contact =
            contactTime(*colliders_[i]->collision, *colliders_[j]->collision);
        offer(i, j, contact);
        offer(j, i, contact);
    };
    // The pairs whose bounds may meet, found by sorting the bounded colliders along x: two whose
    // x intervals (far wider than the reach and its margins, and than the rounding of the
    // coordinates) lie apart are certainly apart for boundsApart too. Colliders without a finite
    // bound (trees, anything not a number) pair with every other.
    halfWidths_.clear();
    sweepOrder_.clear();
    unbounded_.clear();
    refreshed_.clear();
    refreshedMark_.assign(n, 0);
    widestSweep_ = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
        const SweptBound& b = bounds_[i];
        const float half = SweepHalfWidth(b);
        halfWidths_.push_back(half);
        if (std::isfinite(half)) {
            const SweepEntry entry{b.x - half, b.x + half, i};
            sweepOrder_.push_back(entry);
            widestSweep_ = std::max(widestSweep_, entry.high - entry.low);
        } else {
            unbounded_.push_back(i);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (std::isfinite(halfWidths_[i])) {
            continue;
        }
        for (std::size_t j = 0; j < n; ++j) {
            // Two unbounded colliders pair once, from the first of them.
            if (j != i && (j > i || std::isfinite(halfWidths_[j]))) {
                test(i, j);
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
            test(sweepOrder_[a].index, sweepOrder_[b].index);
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
    // The colliders are the bodies findEarliestCollision would test; of equal times the partner
    // of lower index wins, as in its walk, so the candidates may come in any order. A pair whose
    // bounds lie apart has no contact to offer.
    CollisionEvent best;
    std::size_t bestPartner = colliders_.size();
    PHYObject& body = *colliders_[i];
    if (body.inert || !body.collision) {
        return best;
    }
    const SweptBound& bound = bounds_[i];
    // The candidates: the colliders without a finite x interval, those whose bounds were taken
    // afresh in this step, and of the rest those whose x interval (from the search's sort, still
    // their own) meets this collider's present one; all of them when it has none.
    candidates_.clear();
    const float half = SweepHalfWidth(bound);
    if (!std::isfinite(half)) {
        for (std::size_t j = 0; j < colliders_.size(); ++j) {
            candidates_.push_back(j);
        }
    } else {
        candidates_.insert(candidates_.end(), unbounded_.begin(), unbounded_.end());
        candidates_.insert(candidates_.end(), refreshed_.begin(), refreshed_.end());
        const float low = bound.x - half;
        const float high = bound.x + half;
        // Every entry that meets [low, high] starts at or after low less the widest interval
        // (with room for the rounding of both).
        const float from = low - widestSweep_ * 1.01f - std::fabs(low) * 1e-5f;
        auto first = std::lower_bound(sweepOrder_.begin(), sweepOrder_.end(), from,
                                      [](const SweepEntry& e, float x) { return e.low < x; });
        for (auto it = first; it != sweepOrder_.end() && !(it->low > high); ++it) {
            if (!(it->high < low) && !refreshedMark_[it->index]) {
                candidates_.push_back(it->index);
            }
        }
    }
    for (const std::size_t j : candidates_) {
        // The bounds first: they lie side by side, the bodies do not.
        if (j == i || boundsApart(bound, bounds_[j]) || ApartFromTree(i, j)) {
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
        if (contact.time > 0.0f && contact.time < 1.0f &&
            (contact.time < best.time || (contact.time == best.time && j < bestPartner))) {
            best.first = body.collision.get();
            best.second = other.collision.get();
            best.time = contact.time;
            best.plane = contact.plane;
            bestPartner = j;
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
            gravityBodies_.push_back(
                GravityBody{&body, body.gravity.get(), body.IsLandmark(), body.inert});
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
            // Two landmarks (planetoids, platforms) never attract each other, nor do two inert
            // bodies. The flags are taken once for the step, as the phase changes none of them;
            // it may disable a node, so that is read live.
            const bool landmark = body.IsLandmark();
            const bool inert = body.inert;
            for (const GravityBody& other : gravityBodies_) {
                if (other.gravity->disabled || other.body == &body ||
                    (landmark && other.landmark) || (inert && other.inert)) {
                    continue;
                }
                applyGravityPair(*body.gravity, *other.gravity);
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
                treeBounds_[i] = TreeBoundOf(*colliders_[i]);
                if (!refreshedMark_[i]) {
                    refreshedMark_[i] = 1;
                    refreshed_.push_back(i);
                }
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
