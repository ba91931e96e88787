/*
 * Runs particle emitters through the effect list one frame at a time and checks the balls they
 * leave in the world. An emitter is made as a burst or as a stream, handed to the effect list,
 * then advanced by RunEffectsFrame, after which the tests read the ball's body, billboard and the
 * emitter's particle list. Bursts and trails draw from the game's shared random generator, so
 * tests that predict a velocity seed it, take the same draws themselves and seed it again just
 * before the frame. Streams keep pointers to the caller's points and strength, which must
 * therefore outlive the frames that are run. Emptying the effect list destroys the emitters, and a
 * destroyed stream takes its particles with it.
 */
#include <cmath>
#include <limits>
#include <vector>

#include "agents/Agent.h"
#include "agents/Emitter.h"
#include "math/Scalar.h"
#include "tests/agents/WeaponsFixture.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;

using EmitterTest = WeaponsFixture;

// The result follows the order of worldData.objects, which the spark test relies on to pair balls
// with directions. The pointers are borrowed and die with their objects, so call this again after
// frames that may delete balls.
std::vector<GameObject*> Balls() {
    std::vector<GameObject*> balls;
    for (GameObject* object : worldData.objects) {
        if (object->name == "Ball") {
            balls.push_back(object);
        }
    }
    return balls;
}

// The effect list owns the emitter; the returned reference is good only while the entry stays
// there. A one-frame burst leaves the list during its first update, so its reference must not be
// used after RunEffectsFrame.
Emitter& Add(std::unique_ptr<Emitter> emitter) {
    EffectHandle handle = AddEffect(std::move(emitter));
    return **handle;
}

TEST_F(EmitterTest, OneFrameBurstShowsHalfItsCountRoundedUp) {
    struct Case {
        // The count passed to CreateBurst, against the number of balls seen after one frame: 5
        // gives 3, and 0 gives none.
        uint32_t count;
        int shown;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{3, 2}, Case{4, 2}, Case{5, 3}}) {
        SCOPED_TRACE(c.count);
        Emitter& burst = Add(Emitter::CreateBurst(1, c.count, 5.0f, kTwoPi, kPi, L"PointParticle",
                                                  Vector3D(1, 2, 3), Vector3D(0, 1, 0),
                                                  Vector3D(0.9f, 0.2f, 0.0f)));
        // Has to be read before the frame, because the update destroys the burst.
        EXPECT_FALSE(burst.finished);
        RunEffectsFrame();
        EXPECT_EQ(CountObjects("Ball"), c.shown);
        // Finished after its one update, and gone from the effect list.
        EXPECT_TRUE(worldData.effects.empty());
        // The balls are still waiting on their 30-tick timers here. Both the timers and the balls
        // are cleared so that the next case counts from an empty world.
        ClearTimers();
        worldData.DeleteObjects();
    }
}

TEST_F(EmitterTest, BurstParticleIsAColouredBillboardWithGravityThatFadesAfter30Ticks) {
    Add(Emitter::CreateBurst(1, 1, 5.0f, 0.0f, 0.0f, L"PointParticle", Vector3D(1, 2, 3),
                             Vector3D(0, 1, 0), Vector3D(0.9f, 0.2f, 0.0f)));
    RunEffectsFrame();
    ASSERT_EQ(Balls().size(), 1u);
    GameObject& ball = *Balls()[0];
    EXPECT_EQ(ball.flags, GameObject::kBillboard | GameObject::kPhysics);
    // The object refers to an entry in a keyed billboard collection, so the billboard itself is
    // the entry's second half.
    const Billboard& look = ball.billboard->second;
    EXPECT_EQ(look.texture, graphicsManager.FindTexture(L"PointParticle"));
    EXPECT_TRUE(look.visible);
    EXPECT_FLOAT_EQ(look.width, 0.1f);
    EXPECT_FLOAT_EQ(look.height, 0.1f);
    EXPECT_EQ(look.anchor, kAnchorCentreX | kAnchorCentreY);
    EXPECT_FLOAT_EQ(look.colour[0], 0.9f);
    EXPECT_FLOAT_EQ(look.colour[1], 0.2f);
    EXPECT_FLOAT_EQ(look.colour[2], 0.0f);
    const PHYObject& body = *ball.physics;
    EXPECT_TRUE(body.inert);
    // The particle still sits exactly at the burst's point after the frame that made it.
    EXPECT_EQ(body.state.position, Vector3D(1, 2, 3));
    ASSERT_TRUE(body.gravity);
    EXPECT_FALSE(body.gravity->disabled);
    EXPECT_DOUBLE_EQ(body.gravity->G, 0.000667);
    EXPECT_EQ(body.gravity->falloffRate, 2);
    ASSERT_TRUE(body.collision);
    EXPECT_FLOAT_EQ(body.collision->EffectiveRadius(), 0.1f);
    EXPECT_EQ(body.collision->callback, nullptr);
    EXPECT_FALSE(body.oscillator || body.platforming || body.friction);

    // The burst itself is gone; its particle stays until its 30 ticks have run.
    EXPECT_TRUE(worldData.effects.empty());
    // The frame that made the ball counts as tick 1, so this loop brings the total to 30. The ball
    // is still there at that point and goes in the 31st frame.
    for (int tick = 2; tick <= 30; ++tick) {
        RunEffectsFrame();
    }
    EXPECT_EQ(CountObjects("Ball"), 1);
    RunEffectsFrame();
    EXPECT_EQ(CountObjects("Ball"), 0);
}

TEST_F(EmitterTest, CrouchSparkLeavesAtSpeed11AlongItsDirectionWithoutRandomDraws) {
    // Launch speed is the length of the direction plus the speed argument. The unit direction adds
    // 1 to the 10 passed below, which gives 11; an unnormalized (1, 1, 0) would give about 11.41.
    const Vector3D direction = normalized(Vector3D(1, 1, 0));
    // The generator's state is compared rather than the resulting velocity alone, since a draw
    // that turned the spark by nothing would still shift the random sequence for everything after
    // it.
    const uint32_t before = GetRandomState();
    Add(Emitter::CreateBurst(1, 1, 10.0f, 0.0f, 0.0f, L"PointParticle", Vector3D(0, -1.875f, 0),
                             direction, Vector3D(1, 1, 1)));
    RunEffectsFrame();
    EXPECT_EQ(GetRandomState(), before);
    ASSERT_EQ(Balls().size(), 1u);
    const Vector3D v = Balls()[0]->physics->state.velocity;
    EXPECT_NEAR(length(v), 11.0f, 1e-4f);
    EXPECT_NEAR(v.x, 11.0f * direction.x, 1e-4f);
    EXPECT_NEAR(v.y, 11.0f * direction.y, 1e-4f);
    EXPECT_NEAR(v.z, 0.0f, 1e-4f);
}

TEST_F(EmitterTest, FullyChargedCrouchThrowsTwoGreenSparksAtSpeed11) {
    Agent* agent = worldData.AddAgent();
    // The three settings put the agent in the state under test: on the ground with a full,
    // completed jump charge. CrouchPose then adds the sparks to the effect list.
    agent->Walker().onGround = true;
    agent->jumpCharge = 1.0f;
    agent->jumpCharged = true;
    agent->CrouchPose();
    // Directions are copied before the frame runs, because the one-frame bursts that hold them are
    // gone afterwards.
    std::vector<Vector3D> directions;
    for (const EffectEntry& effect : worldData.effects) {
        directions.push_back(effect->direction);
    }
    ASSERT_EQ(directions.size(), 2u);
    RunEffectsFrame();
    const std::vector<GameObject*> sparks = Balls();
    ASSERT_EQ(sparks.size(), 2u);
    for (size_t i = 0; i < sparks.size(); ++i) {
        const Vector3D v = sparks[i]->physics->state.velocity;
        EXPECT_NEAR(length(v), 11.0f, 1e-4f);
        // A dot product with the unit direction equals the full speed of 11 only when the velocity
        // is parallel to it, so this checks the heading as well. It assumes balls appear in the
        // same order as their bursts.
        EXPECT_NEAR(dot(v, normalized(directions[i])), 11.0f, 1e-3f);
        const auto& colour = sparks[i]->billboard->second.colour;
        EXPECT_EQ(colour[0], 0.0f);
        EXPECT_EQ(colour[1], 1.0f);
        EXPECT_EQ(colour[2], 0.0f);
    }
}

// Spreads are counted in whole steps of 0.01, so 0.005 and 0.0099 both come to zero steps. There
// is then nothing to take a remainder by, and the generator is left alone. The direction has
// length 2, so the speed is 2 + 1 = 3.
TEST_F(EmitterTest, SpreadsBelowOneStepCountAsNone) {
    const uint32_t before = GetRandomState();
    Add(Emitter::CreateBurst(1, 1, 1.0f, 0.005f, 0.0099f, L"PointParticle", Vector3D(0, 0, 0),
                             Vector3D(0, 0, 2), Vector3D(1, 1, 1)));
    RunEffectsFrame();
    EXPECT_EQ(GetRandomState(), before);
    ASSERT_EQ(Balls().size(), 1u);
    const Vector3D v = Balls()[0]->physics->state.velocity;
    EXPECT_NEAR(v.z, 3.0f, 1e-5f);
    EXPECT_NEAR(v.x, 0.0f, 1e-5f);
}

TEST_F(EmitterTest, NonFiniteSpreadCountsAsNoneAndAHugeOneDrawsOnce) {
    // An infinite azimuth spread has no range: no draw, no turn. A huge elevation spread draws
    // once, modulo a count that still fits the generator's range.
    GameSrand(4242);
    // The draw is kept for the expected angle and the state after it for the draw count. Seeding
    // again with the same value makes the emitter receive this very number.
    const int r = GameRand();
    const uint32_t afterOneDraw = GetRandomState();
    GameSrand(4242);
    const float huge = 1e12f;
    Add(Emitter::CreateBurst(1, 1, 1.0f, std::numeric_limits<float>::infinity(), huge,
                             L"PointParticle", Vector3D(0, 0, 0), Vector3D(2, 0, 0),
                             Vector3D(1, 1, 1)));
    RunEffectsFrame();
    EXPECT_EQ(GetRandomState(), afterOneDraw);
    ASSERT_EQ(Balls().size(), 1u);
    const Vector3D v = Balls()[0]->physics->state.velocity;
    // The direction (2, 0, 0) has azimuth 0 and elevation 0, and its length 2 plus speed 1 gives
    // the radius 3. The draw enters without a remainder because the step count is larger than any
    // value drawn.
    const Vector3D expected =
        fromSpherical(0.0f, static_cast<float>(r) / 100.0f - huge / 2.0f, 3.0f);
    EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
    EXPECT_NEAR(v.x, expected.x, 1e-4f);
    EXPECT_NEAR(v.y, expected.y, 1e-4f);
    EXPECT_NEAR(v.z, expected.z, 1e-4f);
}

TEST_F(EmitterTest, BurstDrawsAzimuthThenElevationInHundredthsOfTheSpread) {
    GameSrand(777);
    // The two draws are taken in the emitter's order, azimuth first. Swapping the order in the
    // emitter would give the same spread of directions but fail here, and would change replayed
    // random sequences.
    const int r1 = GameRand();
    const int r2 = GameRand();
    GameSrand(777);
    Add(Emitter::CreateBurst(1, 1, 5.0f, kTwoPi, kPi, L"PointParticle", Vector3D(4, 5, 6),
                             Vector3D(0, 1, 0), Vector3D(0.9f, 0.2f, 0)));
    RunEffectsFrame();
    ASSERT_EQ(Balls().size(), 1u);
    // 2π spans 628 steps of 0.01 and π spans 314, each centred on the base direction.
    const float a = static_cast<float>(r1 % 628) / 100.0f - kTwoPi / 2.0f;
    // Offsets start at minus half the spread: a remainder of 0 gives about -1.57 and the largest,
    // 313, gives 3.13 - 1.57 = 1.56.
    const float b = static_cast<float>(r2 % 314) / 100.0f - kPi / 2.0f;
    // The base direction (0, 1, 0) points straight up, which is azimuth 0 and elevation π/2, so
    // the two offsets are added to those angles.
    const Vector3D expected = fromSpherical(0.0f + a, kPi / 2.0f + b, 1.0f + 5.0f);
    const Vector3D v = Balls()[0]->physics->state.velocity;
    EXPECT_NEAR(v.x, expected.x, 1e-4f);
    EXPECT_NEAR(v.y, expected.y, 1e-4f);
    EXPECT_NEAR(v.z, expected.z, 1e-4f);
    EXPECT_NEAR(length(v), 6.0f, 1e-4f);
}

TEST_F(EmitterTest, EmitterWithoutFramesIsNotMade) {
    const Vector3D point;
    EXPECT_EQ(Emitter::CreateStream(0, 5, TrailMotion, L"PointParticle", &point, nullptr), nullptr);
    EXPECT_EQ(Emitter::CreateBurst(0, 5, 1.0f, 0, 0, L"PointParticle", point, point, point),
              nullptr);
    // Adding a null emitter is allowed and leaves the list unchanged, so a caller can pass on a
    // creation result without testing it first.
    const EffectHandle none = AddEffect(nullptr);
    EXPECT_FALSE(none.IsSet());
    EXPECT_TRUE(worldData.effects.empty());
}

TEST_F(EmitterTest, LinkEmitsFirstAfterFourFramesAndAllFifteenByFrame60) {
    const Vector3D part(0, 0, 0);
    const Vector3D torso(10, 0, 0);
    float strength = 500.0f;
    Emitter& link = Add(Emitter::CreateStream(60, 15, LinkMotion, L"PointParticle", &part, &torso));
    link.strengthSource = &strength;
    // The rate is slightly above 15 / 60 = 0.25, and the whole part of rate times frames gives the
    // particle count. Three frames give 0.753, so none; four give 1.004, so one; 59 give 14.809,
    // so 14; and 60 give 15.06, so 15. By frame 100 the product is 25.1, but the count stays at
    // the requested 15.
    EXPECT_FLOAT_EQ(link.rate, 0.251f);
    // One slot more than the frames run, so that the index is the frame number itself; slot 0 is
    // not used.
    std::vector<size_t> countAfter(101);
    for (int frame = 1; frame <= 100; ++frame) {
        RunEffectsFrame();
        countAfter[static_cast<size_t>(frame)] = link.particles.size();
    }
    EXPECT_EQ(countAfter[3], 0u);
    EXPECT_EQ(countAfter[4], 1u);
    EXPECT_EQ(countAfter[59], 14u);
    EXPECT_EQ(countAfter[60], 15u);
    EXPECT_EQ(countAfter[100], 15u);
    // Reaching the full count does not finish a link: it stays in the effect list and keeps moving
    // the particles it has.
    EXPECT_FALSE(link.finished);
    EXPECT_EQ(CountObjects("Ball"), 15);
}

TEST_F(EmitterTest, LinkParticlesRunFromPartToTorsoAndSwaySideways) {
    const Vector3D part(0, 0, 0);
    Vector3D torso(10, 0, 0);
    float strength = 500.0f;
    Emitter& link = Add(Emitter::CreateStream(60, 15, LinkMotion, L"PointParticle", &part, &torso));
    link.strengthSource = &strength;
    for (int frame = 1; frame <= 4; ++frame) {
        RunEffectsFrame();
    }
    ASSERT_EQ(link.particles.size(), 1u);
    const PHYObject& first = *link.particles[0].object->physics;
    // Placed at age 0: at the part.
    EXPECT_NEAR(first.state.position.x, 0.0f, 1e-5f);
    // Age 12: a quarter sway (sin(0.04π·12) ≈ 1) towards +y, which is z × (torso − part),
    // by up to a 25th of the length (0.4).
    for (int frame = 5; frame <= 16; ++frame) {
        RunEffectsFrame();
    }
    // The motion places a particle for its current age and then adds one, so the particle just
    // placed for age 12 already reads 13.
    EXPECT_EQ(link.particles[0].age, 13u);
    EXPECT_NEAR(first.state.position.y, 0.4f * std::sin(0.1256637f * 12.0f), 1e-4f);
    // The trip follows the absolute value of a slower sine: at age 12 it is about 0.368, so the
    // particle is some 3.68 along the 10 units.
    EXPECT_NEAR(first.state.position.x, 10.0f * std::fabs(std::sin(0.0314159f * 12.0f)), 1e-4f);
    // Age 50: the far end of its trip, at the torso, with no sway.
    for (int frame = 17; frame <= 54; ++frame) {
        RunEffectsFrame();
    }
    EXPECT_NEAR(first.state.position.x, 10.0f, 1e-3f);
    EXPECT_NEAR(first.state.position.y, 0.0f, 1e-3f);
    // The points are read every frame: the link follows a moving torso.
    torso = Vector3D(0, 0, 20);
    RunEffectsFrame();
    // The sway is perpendicular to z, so it adds nothing to this coordinate, and the particle of
    // age 51 should be just past the turning point, at about 19.99.
    EXPECT_NEAR(first.state.position.z, 20.0f * std::fabs(std::sin(0.0314159f * 51.0f)), 1e-3f);
}

TEST_F(EmitterTest, LinkParticlesOfEveryAgeTakeTheWorkedOutPlace) {
    // The looked-up ages and the ones past them, each compared bit for bit with the sway and
    // the trip worked out for that age.
    const Vector3D part(1, 2, 3);
    const Vector3D torso(10, -4, 7);
    Emitter& link = Add(Emitter::CreateStream(60, 15, LinkMotion, L"PointParticle", &part, &torso));
    for (int frame = 1; frame <= 4; ++frame) {
        RunEffectsFrame();
    }
    ASSERT_EQ(link.particles.size(), 1u);
    const Vector3D d = torso - part;
    const Vector3D sway = normalized(cross(Vector3D(0.0f, 0.0f, 1.0f), d)) * (length(d) / 25.0f);
    // The comparison is exact, so this must use the same float functions and the same order of
    // additions as the motion. Regrouping the sum could change the last bit and fail the test.
    auto expected = [&](uint32_t age) {
        const float t = static_cast<float>(age);
        return part + floatAbs(floatSin(0.0314159f * t)) * d + floatSin(0.1256637f * t) * sway;
    };
    // Each start is followed for six ages. Starting three before kLinkWaveAges runs from the last
    // three looked-up ages into the first three beyond them, so a mismatch at the boundary would
    // show; the last start lies well past it.
    for (const uint32_t start : {1u, 37u, kLinkWaveAges - 3, kLinkWaveAges + 1000}) {
        SCOPED_TRACE(start);
        link.particles[0].age = start;
        for (uint32_t age = start; age < start + 6; ++age) {
            // Calling the motion directly moves the existing particle without letting the emitter
            // add more, and the age set by hand is taken as it stands.
            LinkMotion(link);
            EXPECT_EQ(link.particles[0].object->physics->state.position, expected(age)) << age;
            EXPECT_EQ(link.particles[0].age, age + 1);
        }
    }
}

TEST_F(EmitterTest, LinkColourGoesFromGreenToRedWithTheWeakerSpring) {
    struct Case {
        float k;
        float red;
        float green;
    };
    // Red is 1.2 - k / 500 and green is k / 500 - 0.2, so the two sum to 1. At k = 300 that is 0.6
    // and 0.4. Nothing is clamped: 750 gives -0.3 and 1.3.
    for (const Case& c : {Case{500.0f, 0.2f, 0.8f}, Case{100.0f, 1.0f, 0.0f},
                          Case{300.0f, 0.6f, 0.4f}, Case{750.0f, -0.3f, 1.3f}}) {
        SCOPED_TRACE(c.k);
        const Vector3D a(0, 0, 0);
        const Vector3D b(0, 3, 0);
        float strength = c.k;
        Emitter& link = Add(Emitter::CreateStream(60, 15, LinkMotion, L"PointParticle", &a, &b));
        link.strengthSource = &strength;
        // Eight frames at a rate of 0.251 come to 2.008, enough for two particles, so the colour
        // is checked on more than the first one.
        for (int frame = 1; frame <= 8; ++frame) {
            RunEffectsFrame();
        }
        ASSERT_EQ(link.particles.size(), 2u);
        for (const Particle& particle : link.particles) {
            const auto& colour = particle.object->billboard->second.colour;
            EXPECT_NEAR(colour[0], c.red, 1e-6f);
            EXPECT_NEAR(colour[1], c.green, 1e-6f);
            EXPECT_EQ(colour[2], 0.0f);
        }
        // The link points at locals of this loop body, so it has to be destroyed before they go
        // out of scope.
        worldData.effects.clear();
    }
}

TEST_F(EmitterTest, DestroyingAStreamDeletesItsParticlesAndTheirHalves) {
    // Link particles, which their motion places every frame, wait parked where no physics step
    // visits them; trail particles, which move by their velocity, stay in the body list.
    struct Case {
        EmitterCallback motion;
        bool parked;
    };
    Spawn("Ball", Vector3D(9, 9, 9));  // an unrelated object stays
    for (const Case& c : {Case{TrailMotion, false}, Case{LinkMotion, true}}) {
        SCOPED_TRACE(c.parked ? "link" : "trail");
        const Vector3D a(0, 0, 0);
        const Vector3D b(0, 3, 0);
        Add(Emitter::CreateStream(5, 5, c.motion, L"PointParticle", &a, &b));
        for (int frame = 1; frame <= 5; ++frame) {
            RunEffectsFrame();
        }
        ASSERT_EQ(CountObjects("Ball"), 6);
        for (GameObject* ball : Balls()) {
            // The unrelated ball was spawned before any stream, so it is the front object and can
            // be told apart by its address even though the name is the same.
            const bool particle = ball != worldData.objects.front();
            EXPECT_EQ(ball->physics.list,
                      particle && c.parked ? &physicsEngine.Parked() : &physicsEngine.Bodies());
        }
        // The body count includes parked bodies, which is why the same drop of five is expected
        // for links and for trails.
        const size_t bodies = physicsEngine.BodyCount();
        const size_t billboards = graphicsManager.Billboards().size();
        // The particles go at once with their emitter: the counts below are read with no frame or
        // removal flush in between.
        worldData.effects.clear();
        EXPECT_EQ(CountObjects("Ball"), 1);
        EXPECT_EQ(physicsEngine.BodyCount(), bodies - 5);
        EXPECT_TRUE(physicsEngine.Parked().empty());
        EXPECT_EQ(graphicsManager.Billboards().size(), billboards - 5);
        EXPECT_EQ(worldData.objects.front()->physics->state.position, Vector3D(9, 9, 9));
    }
}

TEST_F(EmitterTest, DestroyingAStreamOfWalkableBallsTakesThemOffTheLandmarkList) {
    // Balls on the landmark list are never parked, so they leave through the engine.
    objectManager.definitions.at("Ball").physics->SetPlatforming(
        PlatformingNode(PlatformingNode::kLandmark));
    // The definition of Ball was changed first, so the balls made by these streams carry the
    // landmark node from the start. Even LinkMotion, which parks ordinary balls, must leave them
    // in the landmark list.
    for (const EmitterCallback motion : {TrailMotion, LinkMotion}) {
        const Vector3D a(0, 0, 0);
        const Vector3D b(0, 3, 0);
        Add(Emitter::CreateStream(3, 3, motion, L"PointParticle", &a, &b));
        for (int frame = 1; frame <= 3; ++frame) {
            RunEffectsFrame();
        }
        ASSERT_EQ(physicsEngine.Lists().landmarks.size(), 3u);
        EXPECT_TRUE(physicsEngine.Parked().empty());
        worldData.effects.clear();
        EXPECT_TRUE(physicsEngine.Lists().landmarks.empty());
        EXPECT_EQ(CountObjects("Ball"), 0);
    }
}

TEST_F(EmitterTest, TrailParticlesRestartAtTheProjectileAfterFramesTotalAndDriftPositive) {
    Vector3D projectile(5, 5, 5);
    Emitter& trail =
        Add(Emitter::CreateStream(5, 5, TrailMotion, L"PointParticle", &projectile, nullptr));
    // One particle a frame for five frames, each placed at the projectile when it appears.
    for (int frame = 1; frame <= 5; ++frame) {
        RunEffectsFrame();
        ASSERT_EQ(trail.particles.size(), static_cast<size_t>(frame));
        const Particle& newest = trail.particles.back();
        EXPECT_EQ(newest.age, 0u);
        EXPECT_EQ(newest.object->physics->state.position, projectile);
        // Stepping the physics is what carries trail particles away by their velocity; the
        // projectile is then moved on by hand, so each new particle starts at a different point.
        physicsEngine.Step(60.0f);
        projectile += Vector3D(1, 0, 0);
    }
    const PHYObject& first = *trail.particles[0].object->physics;
    // The first particle has aged 4 frames and drifted away; it restarts when its age reaches 5.
    EXPECT_EQ(trail.particles[0].age, 4u);
    RunEffectsFrame();
    // An age of 5 is still shown for one frame, and the restart comes in the next update. A full
    // cycle is therefore six updates, with ages 0 to 5.
    EXPECT_EQ(trail.particles[0].age, 5u);
    EXPECT_NE(first.state.position, projectile);
    physicsEngine.Step(60.0f);
    // In the coming frame only the first particle restarts, as the second is just reaching age 5.
    // The three draws after the seed therefore belong to it, in the order x, y, z.
    GameSrand(99);
    const int u1 = GameRand() % 100 + 1;
    const int u2 = GameRand() % 100 + 1;
    const int u3 = GameRand() % 100 + 1;
    GameSrand(99);
    RunEffectsFrame();
    EXPECT_EQ(trail.particles[0].age, 0u);
    EXPECT_EQ(first.state.position, projectile);
    // Each component is 5 divided by a whole number from 1 to 100, so it can never be zero or
    // negative: a draw of 1 gives 5 and a draw of 100 gives 0.05.
    EXPECT_FLOAT_EQ(first.state.velocity.x, 5.0f / static_cast<float>(u1));
    EXPECT_FLOAT_EQ(first.state.velocity.y, 5.0f / static_cast<float>(u2));
    EXPECT_FLOAT_EQ(first.state.velocity.z, 5.0f / static_cast<float>(u3));
    // Every particle, over many restarts, drifts towards +x, +y and +z at 0.05 to 5.
    for (int frame = 0; frame < 60; ++frame) {
        physicsEngine.Step(60.0f);
        RunEffectsFrame();
        for (const Particle& particle : trail.particles) {
            const Vector3D v = particle.object->physics->state.velocity;
            for (const float component : {v.x, v.y, v.z}) {
                EXPECT_GE(component, 0.05f - 1e-6f);
                EXPECT_LE(component, 5.0f);
            }
            EXPECT_LE(particle.age, 5u);
        }
    }
}

}  // namespace
