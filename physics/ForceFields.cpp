#include "physics/ForceFields.h"

#include <algorithm>

#include "math/Scalar.h"
#include "math/Vector4D.h"
#include "physics/PHYObject.h"

namespace {

// Within this squared distance of a body's origin its pull is zero, so a light body that
// reaches a heavy body's centre stops there instead of oscillating through it.
constexpr float kGravityCoreSquared = 0.1f;

// Spin kept after each friction contact.
constexpr float kSpinDamping = 0.99f;

// The spin vector of a body: its angular velocity axis times its speed.
Vector3D SpinVector(const PHYObject& body) {
    const Vector4D& av = body.state.angularVelocity;
    return Vector3D(av.x, av.y, av.z) * av.w;
}

// Stores a spin vector back as a unit axis and a speed; a zero spin stores all four zero.
void StoreSpin(PHYObject& body, const Vector3D& spin) {
    float speed = length(spin);
    if (speed == 0.0f) {
        body.state.angularVelocity = Vector4D::ZERO;
        return;
    }
    Vector3D axis = spin / speed;
    body.state.angularVelocity = Vector4D(axis, speed);
}

bool FrictionEnabled(const PHYObject& body) {
    return body.friction && !body.friction->disabled;
}

}  // namespace

Vector3D gravityAcceleration(const PGravNode& node, const Vector3D& p) {
    const PHYObject& body = *node.owner;
    const Vector3D d = body.state.position - p;
    // length(d) and normalized(d) as they compute them, the square and its root taken once.
    const float squared = lengthSquared(d);
    if (!(squared > kGravityCoreSquared)) {
        return Vector3D::ZERO;
    }
    const float r = floatSqrt(squared);
    // powi(r, 2) multiplies r by r once (and 1 by that, which is exact).
    const float falloff = node.falloffRate == 2 ? r * r : powi(r, node.falloffRate);
    const float k = static_cast<float>(node.G * static_cast<double>(body.state.mass) /
                                       static_cast<double>(falloff));
    return (d / r) * k;
}

void applyGravityPair(PGravNode& S, PGravNode& E) {
    if (S.disabled || E.disabled) {
        return;
    }
    PHYObject& s = *S.owner;
    PHYObject& e = *E.owner;
    Vector3D a1 = gravityAcceleration(E, s.state.position) / s.stepRate;
    Vector3D a2 = gravityAcceleration(S, e.state.position) / s.stepRate;
    if (isZero(a2) && e.state.mass < s.state.mass) {
        e.state.velocity = Vector3D::ZERO;
    } else {
        e.state.velocity += a2;
    }
    if (isZero(a1) && s.state.mass < e.state.mass) {
        s.state.velocity = Vector3D::ZERO;
    } else {
        s.state.velocity += a1;
    }
}

void applyOscillator(SHONode& O) {
    PHYObject& b = *O.owner;
    if (b.platforming) {
        b.platforming->onGround = false;
    }
    // A massless body cannot be driven by a force; a zero mass would make the velocity infinite.
    if (O.disabled || !(b.state.mass > 0.0f)) {
        return;
    }
    float m = b.state.mass;
    float h = 1.0f / b.stepRate;
    Vector3D& v = b.state.velocity;
    const Vector3D& x = b.state.position;
    v.x += (-O.K * (x.x - O.anchorPt.x) / m) * h;
    v.y += (-O.K * (x.y - O.anchorPt.y) / m) * h;
    v.z += (-O.K * (x.z - O.anchorPt.z) / m) * h;
    v.x += (-O.damping * v.x / m) * h;
    v.y += (-O.damping * v.y / m) * h;
    v.z += (-O.damping * v.z / m) * h;
}

void applyContactFriction(PHYObject& s, PHYObject& t, const Vector3D& n, float normalImpulse,
                          bool tIsSphere) {
    if (!FrictionEnabled(s) || !FrictionEnabled(t) || !s.collision) {
        return;
    }
    float rS = s.collision->EffectiveRadius();
    float rT = t.collision ? t.collision->EffectiveRadius() : 0.0f;
    if (rS == 0.0f || (tIsSphere && rT == 0.0f)) {
        return;
    }
    float mS = s.state.mass;
    float mT = t.state.mass;
    if (!(mS > 0.0f) || (tIsSphere && !(mT > 0.0f))) {
        return;
    }
    float mu = std::min(s.friction->mew, t.friction->mew);
    float iS = 0.4f * mS * rS * rS;
    float iT = tIsSphere ? 0.4f * mT * rT * rT : 0.0f;

    // Velocity of each body's contact point: tangential linear velocity plus the surface speed
    // of the spin about the tangent plane.
    auto tangential = [&n](const Vector3D& v) { return v - n * dot(n, v); };
    Vector3D spinS = SpinVector(s);
    Vector3D contactS = tangential(s.state.velocity) + cross(tangential(spinS), -n) * rS;
    Vector3D contactT = tangential(t.state.velocity);
    Vector3D spinT = SpinVector(t);
    if (tIsSphere) {
        contactT += cross(tangential(spinT), n) * rT;
    }
    Vector3D slip = contactS - contactT;
    if (isZero(slip)) {
        return;
    }

    // A tangential impulse J at a solid sphere's surface changes its contact point's velocity by
    // J/m + r²J/I = 3.5·J/m; the stopping impulse cancels the slip through both bodies.
    float inverseMass = 3.5f / mS + (tIsSphere ? 3.5f / mT : 0.0f);
    Vector3D stop = -slip / inverseMass;
    Vector3D limit = -normalized(slip) * (mu * normalImpulse);
    Vector3D impulse = lengthSquared(stop) < lengthSquared(limit) ? stop : limit;

    float rate = s.stepRate;
    s.state.velocity += impulse / mS / rate;
    Vector3D armS = -n * rS;
    spinS += cross(armS, impulse) / iS / rate;
    StoreSpin(s, spinS * kSpinDamping);
    if (tIsSphere) {
        t.state.velocity -= impulse / mT / rate;
        Vector3D armT = n * rT;
        spinT += cross(armT, -impulse) / iT / rate;
        StoreSpin(t, spinT * kSpinDamping);
    }
}
