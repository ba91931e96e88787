#include "physics/Platforming.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/Profiler.h"
#include "math/Quaternion.h"
#include "math/Scalar.h"
#include "math/Vector4D.h"
#include "physics/ForceFields.h"
#include "physics/HeightField.h"
#include "physics/PhysicsEngine.h"

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Feet rest this far above the sampled surface.
constexpr float kFootClearance = 0.001f;
// Added to the landmark's and walker's radii before a landmark is considered for a landing.
constexpr float kLandingReach = 5.0f;
// A landing roller at least this fast (squared speed) slides on instead of settling.
constexpr float kRollerSettleSpeedSquared = 2.0f;
// Speed a grounded roller keeps each step.
constexpr float kRollingResistance = 0.99f;
// Horizontal speed given per unit of walk input in a jump.
constexpr float kJumpWalkFactor = 10.0f;
// Most path samples one landing search takes per landmark.
constexpr int kMaxLandingSamples = 256;

const char* const kProfileFile = "Platforming\\PlatformingNode";
const char* const kTransforms = "Transforms";
const char* const kGetLandmarks = "Get Landmarks";
const char* const kEverythingElse = "Everything Else";

const Vector3D kWalkerDown(0.0f, -3.0f, 0.0f);
const Vector3D kLocalForward(0.0f, 0.0f, 1.0f);

// A profiler section around a stretch of the landing search, opened only when the profiler is
// measuring (a run with --profile).
class ProfileScope {
  public:
    ProfileScope(const char* label, int line) : open_(profiler.Measuring()) {
        if (open_) {
            profiler.BeginSection(kProfileFile, line, label);
        }
    }
    ~ProfileScope() {
        if (open_) {
            profiler.EndSection();
        }
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

  private:
    bool open_;
};

// The quaternion of a rotation matrix. The trace formula of fromMatrix is used wherever it is
// well conditioned; near a half turn it returns the identity, which would flip a walker standing
// opposite to where its alignment started, so there the largest diagonal element is used instead.
Quaternion RotationOf(const Matrix3x3& m) {
    const float trace = m.m[0] + m.m[4] + m.m[8];
    if (floatSqrt(std::max(trace + 1.0f, 0.0f)) / 2.0f > 0.001f) {
        return fromMatrix(m);
    }
    int k = 0;
    if (m.m[4] > m.m[0])
        k = 1;
    if (m.m[8] > m.m[3 * k + k])
        k = 2;
    const int i = (k + 1) % 3;
    const int j = (k + 2) % 3;
    auto at = [&m](int row, int column) { return m.m[3 * row + column]; };
    float s = floatSqrt(std::max(at(k, k) - at(i, i) - at(j, j) + 1.0f, 0.0f)) * 2.0f;
    float q[3];
    q[k] = s / 4.0f;
    q[i] = (at(i, k) + at(k, i)) / s;
    q[j] = (at(j, k) + at(k, j)) / s;
    float w = (at(j, i) - at(i, j)) / s;
    return normalized(Quaternion(q[0], q[1], q[2], w));
}

float WrapAzimuth(float azimuth) {
    if (azimuth < -kPi) {
        azimuth += 2.0f * kPi;
    } else if (azimuth >= kPi) {
        azimuth -= 2.0f * kPi;
    }
    return azimuth;
}

// Elevations stay in [−π/2, π/2]: a point straight above the pole keeps its pole rather than
// being sent to the opposite one.
float ClampElevation(float elevation) {
    return std::clamp(elevation, -kPi / 2.0f, kPi / 2.0f);
}

// The point on the landmark's sampled surface in the direction whose spherical coordinates
// (toSpherical of a point relative to the landmark) are s, kFootClearance above it, relative to
// the landmark.
Vector3D SurfacePointAt(const HeightField& field, const Vector3D& s) {
    float azimuth = WrapAzimuth(s.x);
    float elevation = ClampElevation(s.y);
    float radius = field.Lookup(azimuth, elevation) + kFootClearance;
    return fromSpherical(azimuth, elevation, radius);
}

Vector3D SurfacePoint(const HeightField& field, const Vector3D& relative) {
    return SurfacePointAt(field, toSpherical(relative));
}

// How far the point with spherical coordinates s (relative to the landmark) is above the sampled
// surface; negative below it.
float HeightAboveSurfaceAt(const HeightField& field, const Vector3D& s) {
    return s.z - field.Lookup(WrapAzimuth(s.x), ClampElevation(s.y));
}

// HeightAboveSurfaceAt of the point start + stepVel · f, worked out in floats.
float HeightAboveSurfaceAlong(const HeightField& field, const Vector3D& start,
                              const Vector3D& stepVel, float f) {
    return HeightAboveSurfaceAt(field, toSpherical(start.x + stepVel.x * f, start.y + stepVel.y * f,
                                                   start.z + stepVel.z * f));
}

// G · mass / d^falloffRate in double precision.
double PullStrength(const PGravNode& gravity, float mass, float d) {
    return gravity.G * static_cast<double>(mass) /
           static_cast<double>(powi(d, gravity.falloffRate));
}

// True when every point of the segment from start to start + stepVel (relative to the
// landmark) lies further from the landmark's origin than a bound on the field's lookups there:
// then every sample the landing search takes on it, a point start + stepVel · f computed in float
// and its distance rounded, is above the surface, which the allowance covers many times over.
// The bound is the field's LookupBound or, for a path turning less than kNearAngle about the
// origin, its NearLookupBound around the start. False when a value is not finite.
bool PathClearsSurface(const HeightField& field, float sx, float sy, float sz, float svx, float svy,
                       float svz) {
    const double px = sx, py = sy, pz = sz;
    const double vx = svx, vy = svy, vz = svz;
    const double vv = vx * vx + vy * vy + vz * vz;
    const double pv = px * vx + py * vy + pz * vz;
    const double pp = px * px + py * py + pz * pz;
    double t = vv > 0.0 ? -pv / vv : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double cx = px + vx * t, cy = py + vy * t, cz = pz + vz * t;
    const double nearest = std::sqrt(cx * cx + cy * cy + cz * cz);
    const double reach = std::sqrt(pp) + std::sqrt(vv);
    constexpr double kAllowance = 1e-5;
    const double clearance = nearest - reach * kAllowance;
    if (clearance > field.LookupBound()) {
        return true;
    }
    // The direction of a point of the segment turns away from the start's monotonically, to at
    // most the end's angle, whose tangent |start × stepVel| / (start · end) exceeds it. The
    // samples lie off the segment by the rounding of their float sums, a further angle of about
    // reach / nearest units in the last place, and toSpherical rounds its angles.
    if (!(clearance >= 1.0) || !(pp + pv > 0.0)) {
        return false;
    }
    const double ax = py * vz - pz * vy, ay = pz * vx - px * vz, az = px * vy - py * vx;
    const double turn = std::sqrt(ax * ax + ay * ay + az * az) / (pp + pv);
    const double rounding = 1e-4 + reach / nearest * 1e-5;
    if (!(turn + rounding <= HeightField::kNearAngle)) {
        return false;
    }
    return clearance > field.NearLookupBound(Vector3D(sx, sy, sz));
}

// The first crossing of the feet's path with one landmark's sampled surface.
bool CrossLandmark(const PHYObject& body, const PlatformingNode& node, const PHYObject& landmark,
                   Landing& landing) {
    const HeightField& field = *landmark.platforming->heightField;
    // stepVel = velocity / stepRate and start = position + downOffset - origin, worked out in
    // floats first: most paths are ruled out before the vectors are needed.
    const Vector3D& at = landmark.state.position;
    const Vector3D& velocity = body.state.velocity;
    const Vector3D& position = body.state.position;
    const Vector3D& downOffset = node.downOffset;
    const float rate = body.stepRate;
    const float vx = velocity.x / rate, vy = velocity.y / rate, vz = velocity.z / rate;
    const float sx = position.x + downOffset.x - at.x, sy = position.y + downOffset.y - at.y,
                sz = position.z + downOffset.z - at.z;
    // Well above the highest point of the surface the path has nothing to cross, and the feet
    // are not at or below the surface: no sample needs its spherical coordinates.
    if (PathClearsSurface(field, sx, sy, sz, vx, vy, vz)) {
        return false;
    }
    Vector3D origin = at;
    const Vector3D stepVel(vx, vy, vz);
    const Vector3D start(sx, sy, sz);
    Vector3D startSpherical;
    {
        ProfileScope scope(kTransforms, __LINE__);
        startSpherical = toSpherical(start);
    }
    const float startHeight = HeightAboveSurfaceAt(field, startSpherical);
    if (!(startHeight > 0.0f) && !(dot(stepVel, start) > 0.0f)) {
        // The feet are already at or below the surface (pushed in, or placed there) and not
        // moving away from the landmark: land where they are instead of falling through. Feet
        // that rise (a jump from ground the feet sink into slightly) are left to leave it. No
        // other sample of the path matters then.
        ProfileScope scope(kEverythingElse, __LINE__);
        landing.fraction = 0.0f;
        landing.position = origin + SurfacePointAt(field, startSpherical) - node.downOffset;
        landing.landmark = const_cast<PHYObject*>(&landmark);
        return true;
    }
    Vector3D endSpherical;
    {
        ProfileScope scope(kTransforms, __LINE__);
        endSpherical = toSpherical(start + stepVel);
    }

    // The samples' fractions; their heights are worked out in order as the search reaches them,
    // so none after the first crossing is.
    float fractions[kMaxLandingSamples + 2];
    int count = 0;
    {
        ProfileScope scope(kGetLandmarks, __LINE__);
        // Enough samples that consecutive ones lie less than half a cell apart, in azimuth
        // (wrapped across ±π) and in elevation, plus the point 1% into the step.
        float azimuthCells = std::fabs(WrapAzimuth(endSpherical.x - startSpherical.x)) *
                             static_cast<float>(field.width) / (2.0f * kPi);
        float elevationCells =
            std::fabs(endSpherical.y - startSpherical.y) * static_cast<float>(field.height) / kPi;
        float cells = std::max(azimuthCells, elevationCells);
        int samples = 1;
        if (std::isfinite(cells)) {
            samples =
                std::clamp(static_cast<int>(std::ceil(cells * 2.0f)) + 1, 1, kMaxLandingSamples);
        }
        fractions[count++] = 0.0f;
        fractions[count++] = 0.01f;
        for (int i = 1; i <= samples; ++i) {
            float f = static_cast<float>(i) / static_cast<float>(samples);
            if (f <= fractions[count - 1]) {
                continue;
            }
            fractions[count++] = f;
        }
    }

    ProfileScope scope(kEverythingElse, __LINE__);
    float previous = startHeight;
    for (int i = 1; i < count; ++i) {
        // The path's ends were turned into spherical coordinates above (start + stepVel · 1 is
        // start + stepVel).
        const float height = fractions[i] == 1.0f
                                 ? HeightAboveSurfaceAt(field, endSpherical)
                                 : HeightAboveSurfaceAlong(field, start, stepVel, fractions[i]);
        if (previous > 0.0f && !(height > 0.0f)) {
            float f = fractions[i - 1] +
                      (fractions[i] - fractions[i - 1]) * previous / (previous - height);
            if (f > 0.0f && f < 1.0f) {
                landing.fraction = f;
                landing.position =
                    origin + SurfacePoint(field, start + stepVel * f) - node.downOffset;
                landing.landmark = const_cast<PHYObject*>(&landmark);
                return true;
            }
        }
        previous = height;
    }
    return false;
}

// Bounds low ≤ lengthSquared(gravityAcceleration(node, p)) ≤ high, worked out in double from the
// same float difference d as (G·mass)² / |d|^(2·falloff) and widened far past the rounding of the
// float length, power, division and normalisation (a few dozen units in the last place at a
// falloff of 32). They are trusted only where every float in that computation stays well inside
// the normal range; elsewhere they are [0, ∞), nothing ruled out. A body surely inside the core
// (where the pull is exactly zero) gets [0, 0].
struct PullRange {
    double low = 0.0;
    double high = std::numeric_limits<double>::infinity();
};

PullRange PullBounds(const PGravNode& node, float px, float py, float pz) {
    PullRange range;
    if (node.falloffRate < 0 || node.falloffRate > 32) {
        return range;
    }
    const Vector3D& at = node.owner->state.position;
    const double dx = at.x - px, dy = at.y - py, dz = at.z - pz;
    const double squared = dx * dx + dy * dy + dz * dz;
    // The float lengthSquared(d) is within a few units in the last place of squared, so it is
    // surely below the core's 0.1 here and surely above it from 0.11 on.
    if (squared <= 0.09) {
        range.high = 0.0;
        return range;
    }
    if (!(squared >= 0.11 && squared <= 1e36)) {
        return range;
    }
    double power = squared * squared;  // the usual falloff of 2
    if (node.falloffRate != 2) {
        power = 1.0;
        for (int i = 0; i < node.falloffRate; ++i) {
            power *= squared;
        }
    }
    const double gm = node.G * static_cast<double>(node.owner->state.mass);
    const double estimate = gm * gm / power;
    if (!(power >= 1e-60 && power <= 1e60 && estimate >= 1e-30 && estimate <= 1e30)) {
        return range;
    }
    constexpr double kRoundingAllowance = 1e-4;
    range.low = estimate * (1.0 - kRoundingAllowance);
    range.high = estimate * (1.0 + kRoundingAllowance);
    return range;
}

// The landmark of the hardest pull at p, the first of equal ones, from the bodies given. The body
// of the largest lower bound L pulls at least L; when every other body's upper bound is below L
// it is the answer without working out any pull. Otherwise (rarely: two pulls within the
// allowance of each other, or bounds not trusted) every pull is worked out and compared in list
// order.
template <typename Bodies, typename Body>
const PHYObject* HardestPull(const Bodies& bodies, const Vector3D& p, const Body& bodyOf) {
    const float px = p.x, py = p.y, pz = p.z;
    double largestLow = 0.0;
    const PHYObject* largestLowBody = nullptr;
    double firstHigh = 0.0;  // the two largest upper bounds, the first one's body
    double secondHigh = 0.0;
    const PHYObject* firstHighBody = nullptr;
    for (const auto& item : bodies) {
        const PHYObject* body = bodyOf(item);
        if (body == nullptr) {
            continue;
        }
        const PullRange range = PullBounds(*body->gravity, px, py, pz);
        if (range.low > largestLow) {
            largestLow = range.low;
            largestLowBody = body;
        }
        if (range.high > firstHigh) {
            secondHigh = firstHigh;
            firstHigh = range.high;
            firstHighBody = body;
        } else if (range.high > secondHigh) {
            secondHigh = range.high;
        }
    }
    if (largestLowBody != nullptr) {
        const double othersHigh = firstHighBody == largestLowBody ? secondHigh : firstHigh;
        if (othersHigh < largestLow) {
            return largestLowBody;
        }
    }
    const PHYObject* best = nullptr;
    float bestPull = 0.0f;
    for (const auto& item : bodies) {
        const PHYObject* body = bodyOf(item);
        if (body == nullptr) {
            continue;
        }
        float pull = lengthSquared(gravityAcceleration(*body->gravity, p));
        if (pull > bestPull) {
            bestPull = pull;
            best = body;
        }
    }
    return best;
}

// strongestLandmark over the step's gathered landmarks when inside a step, else over every body.
const PHYObject* StrongestLandmark(const PhysicsEngine& engine, const Vector3D& p) {
    const std::vector<const PHYObject*>* landmarks = engine.StepLandmarks();
    if (landmarks == nullptr) {
        return strongestLandmark(engine.Lists().bodies, p);
    }
    return HardestPull(*landmarks, p, [](const PHYObject* body) { return body; });
}

void UpdateRoller(PhysicsEngine& engine, PlatformingNode& node) {
    PHYObject& body = *node.owner;
    Vector3D& velocity = body.state.velocity;
    if (body.gravity && !body.gravity->disabled) {
        body.gravity->disabled = true;
    }
    float radius = body.collision ? body.collision->EffectiveRadius() : 0.0f;
    const PHYObject* strongest = StrongestLandmark(engine, body.state.position);
    if (strongest == nullptr) {
        // Nothing pulls: there is no surface to stick to.
        node.onGround = false;
        node.walkInput = Vector3D::ZERO;
        return;
    }
    Vector3D S = strongest->state.position;
    Vector3D down = normalized(S - body.state.position);
    node.downOffset = down * radius;
    Vector3D up = -down;

    const auto& landmarks = engine.Lists().landmarks;
    if (!node.onGround && body.gravity && !landmarks.empty()) {
        float m1 = landmarks.front()->state.mass;
        float d = length(S - body.state.position);
        double k = PullStrength(*body.gravity, m1, d);
        // down is normalized(S - position), and the position has not moved since.
        velocity = velocity + down * k;
    }

    if (!node.onGround) {
        Landing landing = landingSearch(engine, node);
        if (landing.IsFound()) {
            node.currentLandmark = landing.landmark;
            body.state.position = landing.position;
            float inward = dot(velocity, up);
            if (inward < 0.0f) {
                velocity -= up * inward;
            }
            if (lengthSquared(velocity) >= kRollerSettleSpeedSquared) {
                float normal = dot(velocity, up);
                velocity -= up * normal;
                applyContactFriction(body, *landing.landmark, up,
                                     body.state.mass * std::fabs(inward), false);
            } else {
                node.onGround = true;
                if (body.gravity) {
                    body.gravity->disabled = true;
                }
            }
        }
    }

    if (node.onGround) {
        const PHYObject* landmark = node.currentLandmark;
        if (landmark == nullptr || landmark->platforming == nullptr ||
            landmark->platforming->heightField == nullptr) {
            node.onGround = false;
        } else {
            const HeightField& field = *landmark->platforming->heightField;
            Vector3D origin = landmark->state.position;
            Vector3D feet =
                body.state.position + node.downOffset + velocity / body.stepRate - origin;
            Vector3D surface = SurfacePoint(field, feet);
            Vector3D surfaceUp = normalized(surface);
            body.state.position = origin + surface + surfaceUp * radius;
            velocity -= surfaceUp * dot(velocity, surfaceUp);
            velocity *= kRollingResistance;
            float speed = length(velocity);
            if (radius > 0.0f && speed > 0.0f) {
                Vector3D axis = normalized(cross(surfaceUp, velocity));
                body.state.angularVelocity = Vector4D(axis, speed / radius);
            } else {
                body.state.angularVelocity = Vector4D::ZERO;
            }
        }
    }
    node.walkInput = Vector3D::ZERO;
}

void UpdateWalker(PhysicsEngine& engine, PlatformingNode& node) {
    PHYObject& body = *node.owner;
    Vector3D& velocity = body.state.velocity;

    if (node.jumpSpeed != 0.0f) {
        Vector3D w = node.walkInput;
        node.onGround = false;
        velocity += node.facing * node.jumpSpeed;
        Vector3D f = normalized(node.forward);
        Vector3D r = normalized(cross(f, node.facing));
        velocity += (f * w.y + r * w.x) * kJumpWalkFactor;
        node.jumpSpeed = 0.0f;
    }

    const PHYObject* strongest = StrongestLandmark(engine, body.state.position);
    Vector3D up =
        strongest ? normalized(body.state.position - strongest->state.position) : Vector3D::ZERO;
    // The axis and angle of the walker's rotation once aligned; nothing below turns it again.
    Vector4D turned;
    bool aligned = false;
    if (isNonZero(up)) {
        Vector3D axis = cross(node.facing, up);
        if (isNonZero(axis)) {
            normalize(axis);
        }
        float angle = floatAcos(std::clamp(dot(up, node.facing), -1.0f, 1.0f));
        if (!isNearlyZero(axis)) {
            node.orientation = toMatrix(fromAxisAngle(Vector4D(axis, angle))) * node.orientation;
            node.facing = up;
        }
        body.state.angularPosition = fromAxisAngle(Vector4D(node.orientation.column(1), node.yaw)) *
                                     RotationOf(node.orientation);
        turned = toAxisAngle(body.state.angularPosition);
        node.forward = rotate(kLocalForward, turned);
        aligned = true;
    }

    if (node.onGround) {
        Vector3D t = node.forward - project(node.facing, node.forward);
        normalizeUnguarded(t);
        Vector3D r = normalized(cross(t, node.facing));
        node.walkInput = node.walkInput / body.stepRate;
        Vector3D D = (t * node.walkInput.y + r * node.walkInput.x) * node.walkSpeed;
        surfaceMove(node, D);
    } else {
        if (PHYObject* landmark = node.currentLandmark) {
            Vector3D feet = body.state.position + node.downOffset;
            float d = length(feet - landmark->state.position);
            if (body.gravity) {
                double k = PullStrength(*body.gravity, landmark->state.mass, d);
                velocity = velocity - normalized(feet - landmark->state.position) * k;
            }
            float reach =
                landmark->platforming ? landmark->platforming->boundingSphere.radius : 0.0f;
            if (d > reach + node.leaveMargin) {
                if (body.gravity) {
                    body.gravity->disabled = false;
                }
                node.currentLandmark = nullptr;
            }
        }
        Landing landing = landingSearch(engine, node);
        if (landing.IsFound()) {
            node.currentLandmark = landing.landmark;
            if (body.gravity) {
                body.gravity->disabled = true;
            }
            velocity = Vector3D::ZERO;
            body.state.position = landing.position;
            node.onGround = true;
        }
    }

    node.downOffset =
        rotate(kWalkerDown, aligned ? turned : toAxisAngle(body.state.angularPosition));
    node.walkInput = Vector3D::ZERO;
}

}  // namespace

const PHYObject* strongestLandmark(const std::list<PHYObject>& bodies, const Vector3D& p) {
    return HardestPull(bodies, p, [](const PHYObject& body) {
        return body.gravity && body.IsLandmark() ? &body : nullptr;
    });
}

Landing landingSearch(PhysicsEngine& engine, PlatformingNode& node) {
    Landing landing;
    const PHYObject& body = *node.owner;
    // lengthSquared(c - w) of c = landmark position + node.boundingSphere.center and
    // w = body position + node.ownSphere.center, in floats: the same operations without the
    // vector temporaries. The body does not move during the search.
    const Vector3D& position = body.state.position;
    const Vector3D& centre = node.boundingSphere.center;
    const Vector3D& own = node.ownSphere.center;
    const float wx = position.x + own.x, wy = position.y + own.y, wz = position.z + own.z;
    const float cx = centre.x, cy = centre.y, cz = centre.z;
    for (BodyHandle handle : engine.Lists().landmarks) {
        const PHYObject& landmark = *handle;
        if (&landmark == &body || !landmark.IsLandmark() ||
            landmark.platforming->heightField == nullptr) {
            continue;
        }
        const Vector3D& at = landmark.state.position;
        const float dx = (at.x + cx) - wx, dy = (at.y + cy) - wy, dz = (at.z + cz) - wz;
        float reach =
            landmark.platforming->boundingSphere.radius + node.ownSphere.radius + kLandingReach;
        // reach · reach is powi(reach, 2) exactly.
        if (!(dx * dx + dy * dy + dz * dz < reach * reach)) {
            continue;
        }
        if (CrossLandmark(body, node, landmark, landing)) {
            return landing;
        }
    }
    return landing;
}

void surfaceMove(PlatformingNode& node, const Vector3D& D) {
    PHYObject& body = *node.owner;
    const PHYObject* landmark = node.currentLandmark;
    if (landmark == nullptr || landmark->platforming == nullptr ||
        landmark->platforming->heightField == nullptr) {
        return;
    }
    Vector3D origin = landmark->state.position;
    Vector3D feet = body.state.position + node.downOffset + D - origin;
    body.state.position =
        origin + SurfacePoint(*landmark->platforming->heightField, feet) - node.downOffset;
}

void updatePlatforming(PhysicsEngine& engine, PlatformingNode& node) {
    switch (node.kind) {
        case PlatformingNode::kRoller:
            UpdateRoller(engine, node);
            break;
        case PlatformingNode::kWalker:
            UpdateWalker(engine, node);
            break;
        default:
            break;
    }
}
