#include "agents/Emitter.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <vector>

#include "core/Random.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "math/Scalar.h"
#include "physics/PhysicsEngine.h"

namespace {

// Every particle is drawn as a 0.1 x 0.1 quad centred on its position.
constexpr float kParticleSize = 0.1f;
// A burst particle fades out and leaves the world this many ticks after it was thrown.
constexpr int32_t kBurstParticleTicks = 30;
// The burst particle's collision component: a unit sphere at scale 0.1. The body stays inert,
// so it takes no part in detection; it only gives the particle a size.
constexpr float kBurstSphereRadius = 1.0f;
constexpr float kBurstSphereScale = 0.1f;
// Random spread offsets come in steps of 0.01 rad, so a spread below one step has no range.
constexpr float kSpreadStep = 0.01f;

// Erases a particle's body. Stripped of its components, it is no landmark, so no walker can
// stand on it and the engine's full removal (a walk over every body) has nothing to do; only a
// body still on the landmark list (a stage that declared "Ball" walkable) goes through it. A
// parked body is never on that list.
void EraseBody(ListReference<PHYObject>& body) {
    if (!body.IsSet()) {
        return;
    }
    if (body.list != &physicsEngine.Bodies()) {
        body.Erase();
        return;
    }
    const auto& landmarks = physicsEngine.Lists().landmarks;
    const bool landmark = std::any_of(landmarks.begin(), landmarks.end(),
                                      [&body](BodyHandle h) { return h == body.element; });
    if (landmark) {
        physicsEngine.RemoveBody(body.element);
        body = {};
    } else {
        body.Erase();
    }
}

// A random offset in steps of 0.01 from -spread/2 up to below +spread/2; 0 without a spread.
// A non-finite spread has no range either. The step count is capped where it stops mattering
// (a draw modulo any count above kRandMax is the draw itself), so it always fits an int.
float SpreadOffset(float spread) {
    if (!(spread >= kSpreadStep) || !std::isfinite(spread)) {
        return 0.0f;
    }
    const float scaled = spread * 100.0f;
    const int steps =
        scaled > static_cast<float>(kRandMax) ? kRandMax + 1 : static_cast<int>(scaled);
    return static_cast<float>(GameRand() % steps) / 100.0f - spread / 2.0f;
}

PHYObject* BodyOf(const ObjectReference& reference) {
    GameObject& object = *reference;
    if (!object.HasPhysics() || !object.physics.IsSet()) {
        return nullptr;
    }
    return &*object.physics;
}

void SetBillboardColour(GameObject& object, float red, float green, float blue) {
    if (object.HasBillboard() && object.billboard.IsSet()) {
        object.billboard->second.colour = {red, green, blue};
    }
}

}  // namespace

std::unique_ptr<Emitter> Emitter::CreateStream(uint32_t frames, uint32_t count,
                                               EmitterCallback callback,
                                               const std::wstring& textureName,
                                               const Vector3D* pointA, const Vector3D* pointB) {
    if (frames == 0) {
        return nullptr;
    }
    auto emitter = std::make_unique<Emitter>();
    emitter->frames = frames;
    emitter->framesTotal = frames;
    emitter->count = count;
    emitter->particles.reserve(count);
    emitter->callback = callback;
    emitter->pointA = pointA;
    emitter->pointB = pointB;
    emitter->texture = graphicsManager.FindTexture(textureName);
    emitter->rate = static_cast<float>(count) / static_cast<float>(frames) + 0.001f;
    return emitter;
}

std::unique_ptr<Emitter> Emitter::CreateBurst(uint32_t frames, uint32_t count, float speed,
                                              float azimuthSpread, float elevationSpread,
                                              const std::wstring& textureName,
                                              const Vector3D& position, const Vector3D& direction,
                                              const Vector3D& colour) {
    if (frames == 0) {
        return nullptr;
    }
    auto emitter = std::make_unique<Emitter>();
    emitter->burst = true;
    emitter->position = position;
    emitter->frames = frames;
    emitter->count = count;
    emitter->direction = direction;
    emitter->speed = speed;
    emitter->azimuthSpread = azimuthSpread;
    emitter->elevationSpread = elevationSpread;
    emitter->texture = graphicsManager.FindTexture(textureName);
    emitter->colour = colour;
    emitter->rate = static_cast<float>(count) / static_cast<float>(frames) + 0.001f;
    return emitter;
}

Emitter::~Emitter() {
    if (particles.empty()) {
        return;
    }
    // Every particle was spawned into the same list. One walk over it finds those still
    // listed, by serial number, so an object that has already gone is never touched; a walk
    // per particle would cost a list's length each.
    std::list<GameObject*>* list = particles.front().object.list;
    if (list == nullptr) {
        return;
    }
    std::vector<uint64_t> serials;
    serials.reserve(particles.size());
    for (const Particle& particle : particles) {
        serials.push_back(particle.object.serial);
    }
    std::sort(serials.begin(), serials.end());
    // Most listed objects are older or newer than every particle: the range turns them away
    // before the search.
    const uint64_t first = serials.front();
    const uint64_t last = serials.back();
    size_t left = serials.size();
    for (auto it = list->begin(); it != list->end() && left > 0;) {
        GameObject* object = *it;
        const uint64_t serial = object->Serial();
        if (serial < first || serial > last ||
            !std::binary_search(serials.begin(), serials.end(), serial)) {
            ++it;
            continue;
        }
        if (object->HasPhysics()) {
            EraseBody(object->physics);
        }
        if (object->HasGraphics()) {
            object->graphics.Erase();
        }
        if (object->HasBillboard()) {
            object->billboard.Erase();
        }
        delete object;
        it = list->erase(it);
        --left;
    }
}

void Emitter::Update() {
    if (frames != 0) {
        accumulator += rate;
        // The accumulator is compared with the ordinal of the emission within this update, so a
        // rate below 2 emits at most one particle a frame and the rest carries over.
        for (uint32_t ordinal = 1; accumulator > static_cast<float>(ordinal); ++ordinal) {
            EmitParticle();
            accumulator -= 1.0f;
        }
        frames -= 1;
    }
    if (burst) {
        if (frames == 0) {
            finished = true;
        }
    } else if (callback != nullptr) {
        callback(*this);
    }
}

void Emitter::EmitParticle() {
    // The "Ball" definition's look is never shown: a particle is drawn as its billboard.
    const ObjectReference reference = objectManager.SpawnParticle(worldData, "Ball");
    GameObject& object = *reference;

    object.billboard = GfxAddBillboard(L"target");
    Billboard& look = object.billboard->second;
    look.texture = texture;
    look.texRect = {0.0f, 0.0f, 1.0f, 1.0f};
    look.height = kParticleSize;
    look.width = kParticleSize;
    look.angle = 0.0f;
    look.visible = true;
    look.anchor = kAnchorCentreX | kAnchorCentreY;

    if (object.HasGraphics()) {
        object.graphics.Erase();
    }
    // Billboard and body only. A "Ball" without a definition has no body, and says so.
    object.flags = GameObject::kBillboard;
    PHYObject* body = nullptr;
    if (object.physics.IsSet()) {
        object.flags |= GameObject::kPhysics;
        body = &*object.physics;
        body->ClearComponents();
        body->inert = true;
    }

    if (!burst) {
        // LinkMotion places every particle each frame and gives none a velocity, so the step
        // need not visit their bodies.
        if (body != nullptr && callback == LinkMotion &&
            object.physics.list == &physicsEngine.Bodies() &&
            physicsEngine.Park(object.physics.element)) {
            object.physics.list = &physicsEngine.Parked();
        }
        particles.push_back(Particle{0, reference});
        return;
    }

    const Vector3D spherical = toSpherical(direction);
    const float azimuthOffset = SpreadOffset(azimuthSpread);
    const float elevationOffset = SpreadOffset(elevationSpread);
    if (body != nullptr) {
        body->state.velocity = fromSpherical(spherical.x + azimuthOffset,
                                             spherical.y + elevationOffset, spherical.z + speed);
        body->state.position = position;
        PGravNode gravity;
        gravity.G = 0.000667;
        gravity.falloffRate = 2;
        gravity.disabled = false;
        body->SetGravity(gravity);
        body->SetCollision(CollisionNode(BoundingSphere(Vector3D::ZERO, kBurstSphereRadius),
                                         kBurstSphereScale, nullptr));
    }
    look.colour = {colour.x, colour.y, colour.z};
    AddFadeTimerAt(kBurstParticleTicks, reference);
}

EffectHandle AddEffect(std::unique_ptr<Emitter> emitter) {
    if (!emitter) {
        return {};
    }
    worldData.effects.push_back(std::move(emitter));
    return {&worldData.effects, std::prev(worldData.effects.end())};
}

namespace {

// A link particle's sideways sway and its place along the link (0 at the part, 1 at the torso)
// at a given age.
struct LinkWave {
    float sway;
    float trip;
};

LinkWave WorkOutLinkWave(uint32_t age) {
    const float t = static_cast<float>(age);
    // One sway every 50 frames, one trip from the part to the torso and back every 100.
    return LinkWave{floatSin(0.1256637f * t), floatAbs(floatSin(0.0314159f * t))};
}

LinkWave LinkWaveAt(uint32_t age) {
    static const std::vector<LinkWave> memo = [] {
        std::vector<LinkWave> waves(kLinkWaveAges);
        for (uint32_t i = 0; i < kLinkWaveAges; ++i) {
            waves[i] = WorkOutLinkWave(i);
        }
        return waves;
    }();
    return age < kLinkWaveAges ? memo[age] : WorkOutLinkWave(age);
}

}  // namespace

void LinkMotion(Emitter& emitter) {
    if (emitter.pointA == nullptr || emitter.pointB == nullptr) {
        return;
    }
    const Vector3D a = *emitter.pointA;
    const Vector3D d = *emitter.pointB - a;
    const float l = length(d);
    // Sideways sway of up to a 25th of the link's length; none when the link runs along z.
    const Vector3D sway = normalized(cross(Vector3D(0.0f, 0.0f, 1.0f), d)) * (l / 25.0f);
    // 0 at K = 100, where a part is lost, and 0.8 at K = 500; not clamped.
    const bool coloured = emitter.strengthSource != nullptr;
    const float s = coloured ? (*emitter.strengthSource - 100.0f) / 500.0f : 0.0f;
    const float red = 1.0f - s;
    // The components as plain floats: a store through a particle's position could otherwise
    // be taken to change them, and they would be read again for every particle.
    const float ax = a.x, ay = a.y, az = a.z;
    const float dx = d.x, dy = d.y, dz = d.z;
    const float sx = sway.x, sy = sway.y, sz = sway.z;
    for (Particle& particle : emitter.particles) {
        const LinkWave wave = LinkWaveAt(particle.age);
        const float p = wave.sway;
        const float q = wave.trip;
        GameObject& object = *particle.object;
        if (object.HasPhysics() && object.physics.IsSet()) {
            // a + q * d + p * sway, component by component: the same operations in the same
            // order, without building four vectors a particle.
            Vector3D& at = object.physics->state.position;
            at.x = ax + dx * q + sx * p;
            at.y = ay + dy * q + sy * p;
            at.z = az + dz * q + sz * p;
        }
        particle.age += 1;
        if (coloured) {
            SetBillboardColour(object, red, s, 0.0f);
        }
    }
}

void TrailMotion(Emitter& emitter) {
    for (Particle& particle : emitter.particles) {
        PHYObject* body = BodyOf(particle.object);
        const bool fresh = body != nullptr && isZero(body->state.velocity);
        if (particle.age == emitter.framesTotal || fresh) {
            if (body != nullptr) {
                if (emitter.pointA != nullptr) {
                    body->state.position = *emitter.pointA;
                }
                // Three successive draws of 1 to 100: each component lies in [0.05, 5].
                const float u1 = static_cast<float>(GameRand() % 100 + 1);
                const float u2 = static_cast<float>(GameRand() % 100 + 1);
                const float u3 = static_cast<float>(GameRand() % 100 + 1);
                body->state.velocity = Vector3D(1.0f / u1, 1.0f / u2, 1.0f / u3) * 5.0f;
            }
            particle.age = 0;
        } else {
            particle.age += 1;
        }
    }
}
