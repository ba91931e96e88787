#include "physics/Collision.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>

#include "math/Quaternion.h"
#include "math/Scalar.h"
#include "physics/ForceFields.h"
#include "physics/PHYObject.h"

namespace {

// Sphere-sphere contacts stop a hair before touching and separate with this margin.
constexpr float kSphereContactMargin = 0.001f;
// A sphere stops this fraction of its remaining step before a tree's surface.
constexpr float kTreeContactMargin = 0.005f;
// From this many responses of a node in one step on, sphere contacts only cancel the normal
// velocities, so a pile of touching spheres cannot loop with growing energy.
constexpr int kElasticResponses = 7;
// Normal speed kept when bouncing off a tree, and the push off its surface.
constexpr float kTreeRestitution = 0.95f;
constexpr float kTreePush = 0.05f;
// The spin a hit can give a tree body, in radians per second.
constexpr float kMaxTreeSpin = std::numbers::pi_v<float> / 2.0f;

Vector3D SphereCenter(const CollisionNode& node) {
    return node.owner->state.position + node.sphere->center;
}

// What is left of the body's motion in this step.
Vector3D RemainingDisplacement(const CollisionNode& node) {
    const PHYObject& body = *node.owner;
    return body.state.velocity * (1.0f - node.consumedFraction) / body.stepRate;
}

// The two normal velocities after a perfectly elastic exchange. Two massless bodies exchange
// as equal masses instead of dividing by zero.
void ElasticExchange(const Vector3D& uA, float mA, const Vector3D& uB, float mB, Vector3D& uA2,
                     Vector3D& uB2) {
    float total = mA + mB;
    if (!(total > 0.0f)) {
        mA = mB = 1.0f;
        total = 2.0f;
    }
    uA2 = uA * ((mA - mB) / total) + uB * (2.0f * mB / total);
    uB2 = uB * ((mB - mA) / total) + uA * (2.0f * mA / total);
}

void Consume(CollisionNode& node, float t) {
    node.consumedFraction = node.consumedFraction + t * (1.0f - node.consumedFraction);
}

void Unground(PHYObject& body) {
    if (body.platforming) {
        body.platforming->onGround = false;
    }
}

Vector3D SpinVector(const PHYObject& body) {
    const Vector4D& av = body.state.angularVelocity;
    return Vector3D(av.x, av.y, av.z) * av.w;
}

// A sphere's proofs against the trees near it. A sweep whose box lies inside the box last
// proven against the same tree, at the same radius and scale, is ruled out without walking the
// tree: the walk's "false" holds for every box inside the one it was given. Otherwise a box
// grown past the query's is walked, its path kept: its "false" is a proof for the next sweeps
// of a slowly moving sphere, and while their boxes lie inside it they are walked along that path
// (the planes where it lay on both sides, then on from its end) instead of from the root. A
// "false" is always a proof, so the sweep answers as sweepSphere does.
constexpr float kContainmentRounding = 1e-6f;
constexpr float kGrowthPerRadius = 1.0f;
constexpr float kMaximumGrowthPerRadius = 4.0f;
constexpr float kMinimumGrowthPerRadius = 1.0f / 64.0f;
// A new path's box also reaches this many of the sphere's current motions ahead of it, so a
// sphere that keeps its course stays inside the proof for several steps.
constexpr float kLookAhead = 8.0f;

// Bitwise equality of two frame keys.
bool SameKey(const float (&a)[10], const float (&b)[10]) {
    bool same = true;
    for (int i = 0; i < 10; ++i) {
        same &= std::bit_cast<uint32_t>(a[i]) == std::bit_cast<uint32_t>(b[i]);
    }
    return same;
}

bool Contains(const QueryBox& outer, const QueryBox& inner) {
    auto axis = [](float C, float H, float c, float h) {
        return std::fabs(c - C) + h + (std::fabs(c) + std::fabs(C) + h) * kContainmentRounding <= H;
    };
    return axis(outer.center.x, outer.half.x, inner.center.x, inner.half.x) &&
           axis(outer.center.y, outer.half.y, inner.center.y, inner.half.y) &&
           axis(outer.center.z, outer.half.z, inner.center.z, inner.half.z);
}

// Three floats, for the per-sweep arithmetic without building Vector3D temporaries; each
// operation is the one Vector3D's and Matrix3x3's operators perform, in the same order.
struct Floats3 {
    float x, y, z;
};
// Read through one of the vector's references: x, y and z name its three consecutive floats.
Floats3 Of(const Vector3D& v) {
    const float* p = &v.x;
    return Floats3{p[0], p[1], p[2]};
}
Floats3 Plus(const Floats3& a, const Floats3& b) {
    return Floats3{a.x + b.x, a.y + b.y, a.z + b.z};
}
Floats3 Minus(const Floats3& a, const Floats3& b) {
    return Floats3{a.x - b.x, a.y - b.y, a.z - b.z};
}
// (a · s) / d, as a * s / d computes it.
Floats3 ScaledPer(const Floats3& a, float s, float d) {
    return Floats3{a.x * s / d, a.y * s / d, a.z * s / d};
}
float SquaredLength(const Floats3& a) {
    return a.x * a.x + a.y * a.y + a.z * a.z;
}
Floats3 Turn(const Matrix3x3& m, const Floats3& v) {
    return Floats3{m.m[0] * v.x + m.m[1] * v.y + m.m[2] * v.z,
                   m.m[3] * v.x + m.m[4] * v.y + m.m[5] * v.z,
                   m.m[6] * v.x + m.m[7] * v.y + m.m[8] * v.z};
}
Vector3D ToVector(const Floats3& a) {
    return Vector3D(a.x, a.y, a.z);
}

// The world-side values of one sweep: the sphere's centre and the tree body's origin, the frame
// into the tree and the relative motion, as sphereTreeSweep uses them.
struct SweepSides {
    Floats3 sphere;
    Floats3 tree;
    const Matrix3x3* frame;
    Floats3 motion;
    // The sphere's centre offset, which the frame turns apart from the rest.
    Floats3 offset;
};

SafeBox* FindSafeBox(const CollisionNode& S, const CollisionTreeNode& root) {
    for (SafeBox& candidate : S.safeBoxes) {
        if (candidate.root == &root) {
            return &candidate;
        }
    }
    return nullptr;
}

// Relative and absolute allowances of the world-side test: far above the rounding of turning
// the world values into the tree's frame and of building the sweep box from them.
constexpr float kWorldRounding = 1e-4f;
constexpr float kWorldPad = 1e-5f;

float FrameDistance(const Matrix3x3& a, const Matrix3x3& b) {
    bool same = true;
    for (int i = 0; i < 9 && same; ++i) {
        same = std::bit_cast<uint32_t>(a.m[i]) == std::bit_cast<uint32_t>(b.m[i]);
    }
    if (same) {
        return 0.0f;  // the frame of a tree body that has not turned
    }
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i) {
        const float d = a.m[i] - b.m[i];
        sum += d * d;
    }
    return std::sqrt(sum);
}

// Whether this sweep's box certainly lies inside the entry's proven box. In the tree's frame the
// box spans the sphere's start P = M (c - t) and its end P + 1.01 M m, grown by a rounding slack;
// P moved by at most |Δ(c - t)| + |ΔM| |c - t| and M m by at most |Δm| + |ΔM| |m| (|ΔM| the
// Frobenius norm of the frames' difference), so the box moved and grew by no more than that.
bool WorldProofHolds(const SafeBox& entry, const SweepSides& now) {
    if (!entry.hasWorldProof) {
        return false;
    }
    const Floats3 moved =
        Minus(Minus(now.sphere, now.tree), Minus(Of(entry.proofSphere), Of(entry.proofTree)));
    const float turned = FrameDistance(*now.frame, entry.proofFrame);
    const float start = std::sqrt(SquaredLength(moved)) + turned * entry.proofDistance;
    const float motion = std::sqrt(SquaredLength(Minus(now.motion, Of(entry.proofMotion)))) +
                         turned * entry.proofMotionLength;
    const float shift = start + 1.01f * motion;
    const float scale = entry.proofDistance + entry.proofMotionLength + start + motion;
    const float needed = (shift + scale * kWorldRounding + kWorldPad) * 1.01f;
    // Written so that anything not a number falls back to the sweep.
    return needed < entry.proofSlack;
}

// Keeps the world-side picture of a sweep box proven inside the entry's box.
void KeepWorldProof(SafeBox& entry, const QueryBox& box, const SweepSides& sides) {
    float slack = std::numeric_limits<float>::infinity();
    auto axis = [&slack](float C, float H, float c, float h) {
        const float inside =
            H - std::fabs(c - C) - h - (std::fabs(c) + std::fabs(C) + h) * kWorldRounding;
        slack = std::fmin(slack, inside);
    };
    axis(entry.box.center.x, entry.box.half.x, box.center.x, box.half.x);
    axis(entry.box.center.y, entry.box.half.y, box.center.y, box.half.y);
    axis(entry.box.center.z, entry.box.half.z, box.center.z, box.half.z);
    entry.hasWorldProof = slack > 0.0f && std::isfinite(slack);
    if (!entry.hasWorldProof) {
        return;
    }
    entry.proofSphere = ToVector(sides.sphere);
    entry.proofTree = ToVector(sides.tree);
    entry.proofFrame = *sides.frame;
    entry.proofMotion = ToVector(sides.motion);
    // P = M (position - t) + M offset: the turn moves P by at most |ΔM| times this.
    entry.proofDistance = std::sqrt(SquaredLength(Minus(sides.sphere, sides.tree))) +
                          2.0f * std::sqrt(SquaredLength(sides.offset));
    entry.proofMotionLength = std::sqrt(SquaredLength(sides.motion));
    entry.proofSlack = slack;
    entry.hasWorldProof =
        std::isfinite(entry.proofDistance) && std::isfinite(entry.proofMotionLength);
}

// `entry` is S's proof against root when it has one, else null.
// S's proof entry against root at this scale and radius: the one it has, else a new one. An
// entry kept for an older tree or another scale or radius starts afresh.
SafeBox& ProofEntry(const CollisionNode& S, CollisionTreeNode& root, float scale, float radius) {
    SafeBox* entry = FindSafeBox(S, root);
    if (entry == nullptr) {
        entry = &S.safeBoxes.emplace_back();
        entry->root = &root;
    }
    if (entry->identity != root.identity || entry->scale != scale || entry->radius != radius) {
        *entry = SafeBox{};
        entry->root = &root;
        entry->identity = root.identity;
        entry->scale = scale;
        entry->radius = radius;
        entry->grow = radius * kGrowthPerRadius;
    }
    return *entry;
}

bool SweepMayHitCached(SafeBox* entry, CollisionTreeNode& root, float scale, float radius,
                       const QueryBox& box, const SweepSides& sides) {
    if (entry->proven && Contains(entry->box, box)) {
        KeepWorldProof(*entry, box, sides);
        return false;
    }
    entry->hasWorldProof = false;
    if (!(entry->hasPath && Contains(entry->pathBox, box)) && entry->grow > 0.0f) {
        // A new path, walked with a box grown past the query's and stretched along the motion.
        const float grow = entry->grow;
        const Vector3D ahead = *sides.frame * ToVector(sides.motion) * kLookAhead;
        const QueryBox grown{
            box.center + ahead * 0.5f,
            box.half + Vector3D(grow, grow, grow) +
                Vector3D(std::fabs(ahead.x), std::fabs(ahead.y), std::fabs(ahead.z)) * 0.5f};
        entry->hasPath = false;
        if (std::isfinite(grown.half.x) && std::isfinite(grown.half.y) &&
            std::isfinite(grown.half.z)) {
            const bool may = boxMayReachInsideRecording(&root, grown, radius, scale, entry->path);
            entry->pathBox = grown;
            entry->hasPath = true;
            if (!may) {
                entry->box = grown;
                entry->proven = true;
                entry->grow = std::min(grow * 2.0f, radius * kMaximumGrowthPerRadius);
                KeepWorldProof(*entry, box, sides);
                return false;
            }
            // Too close to the surface for a proof this wide: the next one reaches less far.
            entry->grow = std::max(grow * 0.5f, radius * kMinimumGrowthPerRadius);
        }
    }
    const bool may = entry->hasPath && Contains(entry->pathBox, box)
                         ? boxMayReachInsideAlong(entry->path, box, radius, scale)
                         : boxMayReachInside(&root, box, radius, scale);
    if (!may) {
        entry->box = box;
        entry->proven = true;
    }
    return may;
}

}  // namespace

float movingSphereTime(const CollisionNode& X, const CollisionNode& Y) {
    const PHYObject& x = *X.owner;
    const PHYObject& y = *Y.owner;
    float R = X.EffectiveRadius() + Y.EffectiveRadius();
    Vector3D V = (y.state.velocity * (1.0f - Y.consumedFraction) -
                  x.state.velocity * (1.0f - X.consumedFraction)) /
                 x.stepRate;
    Vector3D Q = SphereCenter(X) - SphereCenter(Y);
    if (dot(V, Q) < 0.0f) {
        return 0.0f;
    }
    // Cheap form of the reach test below, without square roots: (|V| + R)² ≤ 2(|V|² + R²), so
    // beyond that the spheres cannot reach each other either.
    if (lengthSquared(Q) > 2.0f * (lengthSquared(V) + R * R)) {
        return 0.0f;
    }
    float lengthV = length(V);
    if (lengthV < length(Q) - R) {
        return 0.0f;
    }
    Vector3D D = project(V, Q);
    Vector3D F = Q - D;
    float lengthF = length(F);
    if (lengthF > R) {
        return 0.0f;
    }
    if (isZero(D)) {
        return 0.0f;
    }
    float S = floatSqrt(R * R - lengthF * lengthF);
    return length(normalized(D) * (length(D) - S)) / lengthV;
}

SweptBound sweptBound(const CollisionNode& node) {
    SweptBound bound;
    if (node.tree || !node.sphere) {
        bound.reach = std::numeric_limits<float>::infinity();
        return bound;
    }
    const Vector3D center = SphereCenter(node);
    bound.x = center.x;
    bound.y = center.y;
    bound.z = center.z;
    bound.reach = node.EffectiveRadius() + length(RemainingDisplacement(node));
    return bound;
}

SweepHit sphereTreeSweep(const CollisionNode& S, const CollisionNode& T) {
    const PHYObject& s = *S.owner;
    const PHYObject& t = *T.owner;
    // Into the tree body's frame at the moment the remaining motion starts.
    const Matrix3x3* frame = &t.previousRotationInverse;
    if (T.consumedFraction != 0.0f) {
        // The same frame for every sphere until the tree body's state or consumed part changes.
        const Vector4D& av = t.state.angularVelocity;
        const Quaternion& q = t.state.angularPosition;
        const float key[10] = {
            T.consumedFraction, t.stepRate, av.x, av.y, av.z, av.w, q.x, q.y, q.z, q.w};
        TreeFrameMemo& memo = T.frameMemo;
        if (!memo.valid || !SameKey(memo.key, key)) {
            Vector4D consumed(av.x, av.y, av.z, av.w * T.consumedFraction / t.stepRate);
            memo.frame = transpose(toMatrix(fromAxisAngle(consumed) * t.state.angularPosition));
            std::memcpy(memo.key, key, sizeof key);
            memo.valid = true;
        }
        frame = &memo.frame;
    }
    const Floats3 offset = Of(S.sphere->center);
    const Floats3 position = Of(s.state.position);
    const Floats3 treePosition = Of(t.state.position);
    const Floats3 relativeMotion =
        Minus(ScaledPer(Of(s.state.velocity), 1.0f - S.consumedFraction, s.stepRate),
              ScaledPer(Of(t.state.velocity), 1.0f - T.consumedFraction, s.stepRate));
    const float radius = S.EffectiveRadius();
    CollisionTreeNode* root = T.tree.get();
    // Into the tree's frame.
    const Matrix3x3& M = *frame;
    const Floats3 center = Plus(Turn(M, Minus(position, treePosition)), Turn(M, offset));
    const Floats3 motion = Turn(M, relativeMotion);
    auto moving = [&center, &motion, radius] {
        MovingSphere sphere;
        sphere.center = ToVector(center);
        sphere.motion = ToVector(motion);
        sphere.radius = radius;
        return sphere;
    };
    if (root == nullptr || root->IsLeaf()) {
        return sweepSphere(root, T.scale, moving());
    }
    SafeBox& entry = ProofEntry(S, *root, T.scale, radius);
    const SweepSides sides{Plus(position, offset), treePosition, frame, relativeMotion, offset};
    // A sweep still inside the box proven last time is ruled out from the world side.
    if (entry.proven && WorldProofHolds(entry, sides)) {
        return SweepHit{};
    }
    const MovingSphere sphere = moving();
    QueryBox box;
    if (!sweepQueryBox(sphere, box)) {
        return sweepSphere(root, T.scale, sphere);
    }
    if (!SweepMayHitCached(&entry, *root, T.scale, sphere.radius, box, sides)) {
        return SweepHit{};
    }
    return sweepSphereExhaustive(root, T.scale, sphere);
}

ContactTime contactTime(const CollisionNode& X, const CollisionNode& Y) {
    ContactTime result;
    bool treeX = X.tree != nullptr;
    bool treeY = Y.tree != nullptr;
    if (!treeX && !treeY) {
        if (X.sphere && Y.sphere) {
            result.time = movingSphereTime(X, Y);
        }
        return result;
    }
    if (treeX && treeY) {
        return result;
    }
    const CollisionNode& sphereNode = treeX ? Y : X;
    const CollisionNode& treeNode = treeX ? X : Y;
    if (!sphereNode.sphere) {
        return result;
    }
    SweepHit hit = sphereTreeSweep(sphereNode, treeNode);
    if (hit.IsHit()) {
        result.time = hit.fraction;
        result.plane = hit.node;
    }
    return result;
}

void sphereSphereResponse(CollisionNode& A, CollisionNode& B, float t) {
    PHYObject& a = *A.owner;
    PHYObject& b = *B.owner;
    Vector3D& vA = a.state.velocity;
    Vector3D& vB = b.state.velocity;
    float rA = A.EffectiveRadius();
    float rB = B.EffectiveRadius();

    A.reportStack.push_back(vA - vB);
    A.reportStack.push_back(a.state.position +
                            normalized(b.state.position - a.state.position) * rA);

    float f = std::max(t, kSphereContactMargin) - kSphereContactMargin;
    a.state.position += vA * (1.0f - A.consumedFraction) / a.stepRate * f;
    b.state.position += vB * (1.0f - B.consumedFraction) / b.stepRate * f;

    Vector3D delta = SphereCenter(A) - SphereCenter(B);
    float R = rA + rB;
    float overlap = R * R - lengthSquared(delta);
    if (overlap > 0.0f) {
        a.state.position += normalized(delta) * (overlap + kSphereContactMargin);
    }

    Vector3D uA = project(delta, vA);
    Vector3D uB = project(delta, vB);
    vA -= uA;
    vB -= uB;
    Vector3D uA2;
    Vector3D uB2;
    if (A.collisionCount < kElasticResponses && B.collisionCount < kElasticResponses) {
        ElasticExchange(uA, a.state.mass, uB, b.state.mass, uA2, uB2);
    }
    applyContactFriction(a, b, normalized(delta), a.state.mass * length(uA2 - uA), true);
    vA += uA2;
    vB += uB2;

    Consume(A, t);
    Consume(B, t);
    Unground(a);
    Unground(b);
}

void sphereTreeResponse(CollisionNode& S, CollisionNode& T, float t, const CollisionTreeNode& plane,
                        CollisionNode& reportTo) {
    PHYObject& s = *S.owner;
    PHYObject& tb = *T.owner;
    Vector3D& vS = s.state.velocity;
    float rS = S.EffectiveRadius();
    Vector3D nLocal = plane.plane.Normal();

    Vector3D relative = vS - tb.state.velocity;
    reportTo.reportStack.push_back(&reportTo == &S ? relative : -relative);
    reportTo.reportStack.push_back(s.state.position - nLocal * rS);

    s.state.position += vS * (1.0f - S.consumedFraction) / s.stepRate * (t - kTreeContactMargin);

    Vector3D n = rotate(nLocal, toAxisAngle(tb.state.angularPosition));
    n = n / length(n);

    float mS = s.state.mass;
    float mT = tb.state.mass;
    float rT = T.EffectiveRadius();
    float effectiveMassT = mT + 0.4f * mT * rT * rT;

    // The tree body's contact point moves with its velocity and the surface speed of its spin.
    Vector3D contact = SphereCenter(S) - n * rS;
    Vector3D offset = contact - tb.state.position;
    Vector3D uS = project(n, vS);
    Vector3D uT = project(n, tb.state.velocity + cross(SpinVector(tb), offset));
    Vector3D uS2;
    Vector3D uT2;
    ElasticExchange(uS, mS, uT, effectiveMassT, uS2, uT2);

    // The tree body takes the momentum the sphere hands over, and the spin it produces.
    Vector3D impulseT = (uS - uS2) * mS;
    if (mT > 0.0f) {
        tb.state.velocity += impulseT / mT;
        float inertia = 0.4f * mT * rT * rT;
        if (inertia > 0.0f) {
            Vector3D spin = cross(offset, impulseT) / inertia;
            float speed = length(spin);
            if (speed == 0.0f) {
                tb.state.angularVelocity = Vector4D::ZERO;
            } else {
                tb.state.angularVelocity = Vector4D(spin / speed, std::min(speed, kMaxTreeSpin));
            }
        }
    }

    applyContactFriction(s, tb, n, mS * length(uS2 - uS), false);

    vS = vS - uS + uS2 * kTreeRestitution;
    s.state.position += n * kTreePush;

    Consume(S, t);
    Consume(T, t);
}
