#pragma once
// Particle effects. Every effect is an Emitter kept in the world data's effect list, which owns
// it; its particles are "Ball" instances in the live-object list, stripped to a billboard and an
// inert body.
//
// A frame uses them in this order: game code creates an emitter (CreateStream, CreateBurst),
// appends it with AddEffect and keeps the returned reference if it must remove the effect
// later; the world step calls Update on every effect in list order and then erases the
// finished ones. Erasing an emitter from the list destroys it, and with it the objects of its
// stream particles; burst particles leave the world through their own fade timers.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "mapdata/ListReference.h"
#include "math/Vector3D.h"

class Emitter;

// A stream's per-frame motion function.
using EmitterCallback = void (*)(Emitter& emitter);

// One stream particle: frames since it was placed, and its object in the live-object list.
struct Particle {
    uint32_t age = 0;
    ObjectReference object;
};

class Emitter {
  public:
    // A stream: emits count particles over its first frames and moves them every frame through
    // callback, reading the followed points through pointA and pointB (either may be null).
    // Null when frames is 0: an emitter without frames has no emission rate and is not made.
    static std::unique_ptr<Emitter> CreateStream(uint32_t frames, uint32_t count,
                                                 EmitterCallback callback,
                                                 const std::wstring& textureName,
                                                 const Vector3D* pointA, const Vector3D* pointB);
    // A burst: throws count particles out from position over its frames, each along direction
    // (its length the base speed, speed added) turned by a random azimuth and elevation within
    // the spreads; then finished. Spreads below 0.01, and non-finite ones, count as none. Null
    // when frames is 0.
    static std::unique_ptr<Emitter> CreateBurst(uint32_t frames, uint32_t count, float speed,
                                                float azimuthSpread, float elevationSpread,
                                                const std::wstring& textureName,
                                                const Vector3D& position, const Vector3D& direction,
                                                const Vector3D& colour);

    Emitter() = default;
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    // Deletes the objects of the stream's particles that are still listed.
    ~Emitter();

    // One frame: emits what the rate has accumulated while frames are left; a burst is then
    // finished when its frames have run out, a stream runs its callback (every frame, also
    // after its frames have run out).
    void Update();

    bool finished = false;
    // The spring constant a link effect is coloured by; null for every other effect.
    const float* strengthSource = nullptr;
    bool burst = false;
    Vector3D position;
    // Frames left in which particles are emitted.
    uint32_t frames = 0;
    // Frames at creation: a trail particle's life.
    uint32_t framesTotal = 0;
    uint32_t count = 0;
    Vector3D direction;
    float speed = 0;
    float azimuthSpread = 0;
    float elevationSpread = 0;
    std::vector<Particle> particles;
    EmitterCallback callback = nullptr;
    const Vector3D* pointA = nullptr;
    const Vector3D* pointB = nullptr;
    TextureHandle texture;
    Vector3D colour;
    float accumulator = 0;
    // count / frames + 0.001, in single precision.
    float rate = 0;

  private:
    void EmitParticle();
};

// The effect list's element type and a reference to one element.
using EffectEntry = std::shared_ptr<Emitter>;
using EffectHandle = ListReference<EffectEntry>;

// Appends an emitter to the world data's effect list and returns its element; an unset
// reference (and nothing appended) for a null emitter.
EffectHandle AddEffect(std::unique_ptr<Emitter> emitter);

// The link between an agent's torso (pointB) and one of its parts (pointA): particles run back
// and forth along it, weaving sideways, coloured from green (strong spring) to red (weak) by
// *strengthSource.
void LinkMotion(Emitter& emitter);
// LinkMotion works out the sway and the trip of the first kLinkWaveAges ages once and looks them
// up; older particles have theirs worked out each frame, with the same result.
constexpr uint32_t kLinkWaveAges = 4096;
// The trail behind a projectile (pointA): each particle drifts off towards +x, +y and +z and
// jumps back to the projectile after framesTotal frames.
void TrailMotion(Emitter& emitter);
