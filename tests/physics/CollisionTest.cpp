// Sphere-sphere and sphere-tree detection, the responses, the event order and the callbacks.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "physics/Collision.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace {

struct CallbackRecord {
    void* self;
    void* other;
    Vector3D relativeVelocity;
    Vector3D contactPoint;
};
std::vector<CallbackRecord> calls;

void Record(void* self, void* other, Vector3D relativeVelocity, Vector3D contactPoint) {
    calls.push_back({self, other, relativeVelocity, contactPoint});
}

// A sphere of mass 1 in a world of the test's own, moving along x, reported to Record as `user`.
BodyHandle AddBall(PhysicsEngine& world, const Vector3D& at, float vx, float radius, int* user) {
    BodyHandle h = world.AddBody();
    h->state.position = at;
    h->state.velocity = Vector3D(vx, 0, 0);
    h->state.mass = 1;
    h->userData = user;
    world.SetCollision(h, CollisionNode(BoundingSphere(Vector3D(), radius), 1, Record));
    return h;
}

// Whether the spheres reported as `a` and `b` met, either way round.
bool Met(int a, int b) {
    for (const CallbackRecord& call : calls) {
        const int self = *static_cast<int*>(call.self);
        const int other = *static_cast<int*>(call.other);
        if ((self == a && other == b) || (self == b && other == a)) {
            return true;
        }
    }
    return false;
}

class Collision : public PhysicsWorld {
  protected:
    void SetUp() override { calls.clear(); }
    // Sets the step rate the search and responses read, as phase 1 does.
    void PrepareStep() {
        for (PHYObject& body : lists.bodies) {
            body.stepRate = 60;
        }
    }
};

TEST_F(Collision, HeadOnSpheresMeetHalfwayAndExchangeVelocities) {
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(30, 0, 0), 1, 1);
    BodyHandle b = AddSphere(Vector3D(2.5f, 0, 0), Vector3D(-30, 0, 0), 1, 1);
    PrepareStep();
    CollisionEvent event = engine.findEarliestCollision(*a);
    ASSERT_TRUE(event.IsFound());
    EXPECT_FLOAT_EQ(event.time, 0.5f);
    EXPECT_EQ(event.second, b->collision.get());
    EXPECT_EQ(event.plane, nullptr);
    engine.resolve(event);
    EXPECT_NEAR(a->state.position.x, 0.5f * 0.499f, 1e-6f);
    EXPECT_NEAR(b->state.position.x - a->state.position.x, 2.001f, 1e-5f);
    ExpectVectorNear(a->state.velocity, Vector3D(-30, 0, 0), 1e-4f);
    ExpectVectorNear(b->state.velocity, Vector3D(30, 0, 0), 1e-4f);
    EXPECT_FLOAT_EQ(a->collision->consumedFraction, 0.5f);
    EXPECT_FLOAT_EQ(b->collision->consumedFraction, 0.5f);
    EXPECT_EQ(a->collision->collisionCount, 1);
    EXPECT_TRUE(a->collision->reportStack.empty());
}

TEST_F(Collision, ContactExactlyAtStepEndIsNoEvent) {
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(30, 0, 0), 1, 1);
    AddSphere(Vector3D(3, 0, 0), Vector3D(-30, 0, 0), 1, 1);
    PrepareStep();
    EXPECT_FALSE(engine.findEarliestCollision(*a).IsFound());
}

TEST_F(Collision, MovingSphereTimeCases) {
    struct Case {
        std::string name;
        Vector3D positionY, velocityX, velocityY;
        float expected;
    };
    const Case cases[] = {
        {"head on", Vector3D(2.5f, 0, 0), Vector3D(30, 0, 0), Vector3D(-30, 0, 0), 0.5f},
        {"moving apart while overlapping", Vector3D(1, 0, 0), Vector3D(-30, 0, 0),
         Vector3D(30, 0, 0), 0.0f},
        {"out of reach", Vector3D(10, 0, 0), Vector3D(30, 0, 0), Vector3D(), 0.0f},
        {"passes by", Vector3D(-5, 2.5f, 0), Vector3D(), Vector3D(360, 0, 0), 0.0f},
        // Closest approach exactly R: S = 0 and contact at the closest approach.
        {"graze", Vector3D(-5, -2, 0), Vector3D(), Vector3D(360, 0, 0), 5.0f / 6.0f},
        {"coincident at rest", Vector3D(0, 0, 0), Vector3D(), Vector3D(), 0.0f},
    };
    for (const Case& c : cases) {
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        BodyHandle x = world.AddBody();
        BodyHandle y = world.AddBody();
        x->state.velocity = c.velocityX;
        y->state.position = c.positionY;
        y->state.velocity = c.velocityY;
        for (BodyHandle h : {x, y}) {
            h->stepRate = 60;
            world.SetCollision(h, CollisionNode(BoundingSphere(Vector3D(), 1), 1, nullptr));
        }
        EXPECT_NEAR(movingSphereTime(*x->collision, *y->collision), c.expected, 1e-5f) << c.name;
        if (c.expected == 0.0f) {
            EXPECT_FALSE(world.findEarliestCollision(*x).IsFound()) << c.name;
        }
    }
}

TEST_F(Collision, PairContactIsTheSameFromBothSidesAndBoundsNeverHideOne) {
    // Pairs scattered around the edge of reach, some partly through their step: the moving-sphere
    // test must round the same in both operand orders, and two bounds far apart must only ever
    // stand for pairs that have no contact.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> fraction(0.0f, 0.9f);
    int contacts = 0;
    int apart = 0;
    int apartNearReach = 0;
    for (int i = 0; i < 20000; ++i) {
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        BodyHandle x = world.AddBody();
        BodyHandle y = world.AddBody();
        const float rX = 0.2f + std::fabs(unit(random));
        const float rY = 0.2f + std::fabs(unit(random));
        x->state.velocity = Vector3D(unit(random), unit(random), unit(random)) * 120.0f;
        y->state.velocity = Vector3D(unit(random), unit(random), unit(random)) * 120.0f;
        world.SetCollision(
            x, CollisionNode(BoundingSphere(Vector3D(unit(random), 0, 0), rX), 1, nullptr));
        world.SetCollision(
            y, CollisionNode(BoundingSphere(Vector3D(0, 0, unit(random)), rY), 1, nullptr));
        x->collision->consumedFraction = i % 3 == 0 ? fraction(random) : 0.0f;
        y->collision->consumedFraction = i % 5 == 0 ? fraction(random) : 0.0f;
        for (BodyHandle h : {x, y}) {
            h->stepRate = 60;
        }
        // Y's centre at about the sum of both reaches from X's, in a random direction.
        const SweptBound bX = sweptBound(*x->collision);
        const SweptBound bY0 = sweptBound(*y->collision);
        const float distance = (bX.reach + bY0.reach) * (0.3f + 0.75f * (unit(random) + 1.0f));
        y->state.position =
            x->state.position + x->collision->sphere->center - y->collision->sphere->center +
            normalized(Vector3D(unit(random), unit(random), unit(random))) * distance;
        const SweptBound bY = sweptBound(*y->collision);

        const float forward = movingSphereTime(*x->collision, *y->collision);
        const float backward = movingSphereTime(*y->collision, *x->collision);
        ASSERT_EQ(forward, backward) << "case " << i;
        contacts += forward > 0.0f && forward < 1.0f ? 1 : 0;
        if (boundsApart(bX, bY)) {
            ++apart;
            apartNearReach += distance < (bX.reach + bY.reach) * 1.01f ? 1 : 0;
            ASSERT_EQ(forward, 0.0f) << "case " << i;
        }
        ASSERT_FALSE(boundsApart(bX, bY) && !boundsApart(bY, bX)) << "case " << i;
    }
    // The scatter must reach both sides of the bound, and right up to it.
    EXPECT_GT(contacts, 500);
    EXPECT_GT(apart, 5000);
    EXPECT_GT(apartNearReach, 10);
    // A tree node is never bounded, whatever its position.
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree();
    PHYObject far;
    far.state.position = Vector3D(1e6f, 0, 0);
    far.stepRate = 60;
    treeNode.owner = &far;
    CollisionNode near(BoundingSphere(Vector3D(), 1), 1, nullptr);
    PHYObject origin;
    origin.stepRate = 60;
    near.owner = &origin;
    EXPECT_FALSE(boundsApart(sweptBound(treeNode), sweptBound(near)));
}

TEST_F(Collision, FirstResolvedEventIsTheEarliestOfEveryBodysOwnSearch) {
    // A crowd of spheres with many contacts in one step: the event the step resolves first must
    // be the earliest of the events each body's own search finds, the first queued on a tie.
    // Dense crowds, and sparse ones far from the origin where the pair search must still find
    // every pair that can meet.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    int found = 0;
    for (int world = 0; world < 60; ++world) {
        const float spread = world < 20 ? 4.0f : 8.0f;
        const Vector3D centre = world < 40 ? Vector3D() : Vector3D(3e4f, -2e4f, 1e4f);
        PhysicsObjectLists own;
        PhysicsEngine engine2(own);
        calls.clear();
        std::vector<int> data(40);
        for (int i = 0; i < 40; ++i) {
            data[static_cast<size_t>(i)] = i;
            BodyHandle h = engine2.AddBody();
            h->state.position =
                centre + Vector3D(unit(random), unit(random), unit(random)) * spread;
            auto component = [&random, &unit]() {
                float u = unit(random);
                return (u < 0 ? -1.0f : 1.0f) * (1.0f + 120.0f * std::fabs(u));
            };
            h->state.velocity = Vector3D(component(), component(), component());
            h->state.mass = 1.0f + std::fabs(unit(random));
            h->userData = &data[static_cast<size_t>(i)];
            // Every other body is inert or has no collision at all.
            if (i % 7 == 3) {
                continue;
            }
            h->inert = i % 11 == 5;
            engine2.SetCollision(h, CollisionNode(BoundingSphere(Vector3D(), 0.5f), 1, Record));
        }
        CollisionEvent expected;
        for (PHYObject& body : own.bodies) {
            body.stepRate = 60;
        }
        for (PHYObject& body : own.bodies) {
            CollisionEvent event = engine2.findEarliestCollision(body);
            if (event.IsFound() && event.time < expected.time) {
                expected = event;
            }
        }
        if (world < 20) {
            ASSERT_TRUE(expected.IsFound()) << "world " << world;
        }
        if (!expected.IsFound()) {
            continue;
        }
        ++found;
        engine2.Step(60.0f);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[0].self, expected.first->owner->userData) << "world " << world;
        EXPECT_EQ(calls[0].other, expected.second->owner->userData) << "world " << world;
    }
    EXPECT_GT(found, 40) << "worlds with a contact";
}

TEST_F(Collision, SphereOffsetsAndScaleDefineTheSphere) {
    // Centres 4 apart at scale 1 would never touch at this speed; offsets bring them to 2.5 and
    // a scale of 2 doubles both radii.
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(30, 0, 0), 1, 0.5f);
    BodyHandle b = AddSphere(Vector3D(5.5f, 0, 0), Vector3D(-30, 0, 0), 1, 0.5f);
    b->collision->sphere->center = Vector3D(-3, 0, 0);
    a->collision->scale = 2;
    b->collision->scale = 2;
    PrepareStep();
    EXPECT_NEAR(movingSphereTime(*a->collision, *b->collision), 0.5f, 1e-5f);
}

TEST_F(Collision, SeventhResponseIsElasticEighthCancelsNormalVelocities) {
    struct Case {
        int countBefore;
        float expectedA, expectedB;
    };
    const Case cases[] = {{5, -30, 30}, {6, -30, 30}, {7, 0, 0}, {9, 0, 0}};
    for (const Case& c : cases) {
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        BodyHandle a = world.AddBody();
        BodyHandle b = world.AddBody();
        a->state.velocity = Vector3D(30, 0, 0);
        b->state.position = Vector3D(2.5f, 0, 0);
        b->state.velocity = Vector3D(-30, 0, 0);
        for (BodyHandle h : {a, b}) {
            h->stepRate = 60;
            h->state.mass = 1;
            world.SetCollision(h, CollisionNode(BoundingSphere(Vector3D(), 1), 1, nullptr));
        }
        b->collision->collisionCount = c.countBefore;
        CollisionEvent event = world.findEarliestCollision(*a);
        ASSERT_TRUE(event.IsFound());
        world.resolve(event);
        EXPECT_NEAR(a->state.velocity.x, c.expectedA, 1e-4f) << c.countBefore;
        EXPECT_NEAR(b->state.velocity.x, c.expectedB, 1e-4f) << c.countBefore;
        EXPECT_EQ(b->collision->collisionCount, c.countBefore + 1);
    }
}

TEST_F(Collision, UnequalMassesExchangeMomentumElastically) {
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(30, 0, 0), 3, 1);
    BodyHandle b = AddSphere(Vector3D(2.5f, 0, 0), Vector3D(-30, 0, 0), 1, 1);
    PrepareStep();
    engine.resolve(engine.findEarliestCollision(*a));
    // uA' = 30·(2/4) - 30·(2/4) = 0; uB' = -30·(-2/4) + 30·(6/4) = 60.
    EXPECT_NEAR(a->state.velocity.x, 0.0f, 1e-4f);
    EXPECT_NEAR(b->state.velocity.x, 60.0f, 1e-4f);
    EXPECT_NEAR(3 * a->state.velocity.x + b->state.velocity.x, 60.0f, 1e-3f);
}

TEST_F(Collision, CallbacksGetOwnDataFirstAndOppositeRelativeVelocities) {
    int projectileData = 0;
    int agentData = 0;
    BodyHandle projectile = AddSphere(Vector3D(0, 0, 0), Vector3D(60, 0, 0), 0.1f, 0.5f, Record);
    BodyHandle agent = AddSphere(Vector3D(2, 0, 0), Vector3D(-6, 0, 0), 10, 1, Record);
    projectile->userData = &projectileData;
    agent->userData = &agentData;
    engine.Step(60.0f);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].self, &projectileData);
    EXPECT_EQ(calls[0].other, &agentData);
    EXPECT_EQ(calls[0].relativeVelocity, Vector3D(66, 0, 0));
    // The contact point is on the first sphere's surface towards the second, before moving.
    EXPECT_EQ(calls[0].contactPoint, Vector3D(0.5f, 0, 0));
    EXPECT_EQ(calls[1].self, &agentData);
    EXPECT_EQ(calls[1].other, &projectileData);
    EXPECT_EQ(calls[1].relativeVelocity, Vector3D(-66, 0, 0));
    EXPECT_EQ(calls[1].contactPoint, Vector3D(0.5f, 0, 0));
}

TEST_F(Collision, EqualTimeEventsResolveInQueueOrder) {
    int data[4] = {0, 1, 2, 3};
    // Two pairs that meet at the same time; each pair's first body is queued before the other
    // pair's when it comes first in the body list.
    for (bool secondPairFirst : {false, true}) {
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        calls.clear();
        auto add = [&world](float x, float z, float vx, int* user) {
            AddBall(world, Vector3D(x, 0, z), vx, 1, user);
        };
        if (secondPairFirst) {
            add(0, 50, 30, &data[2]);
            add(2.5f, 50, -30, &data[3]);
        }
        add(0, 0, 30, &data[0]);
        add(2.5f, 0, -30, &data[1]);
        if (!secondPairFirst) {
            add(0, 50, 30, &data[2]);
            add(2.5f, 50, -30, &data[3]);
        }
        world.Step(60.0f);
        ASSERT_EQ(calls.size(), 4u);
        int firstResolved = *static_cast<int*>(calls[0].self);
        EXPECT_EQ(firstResolved, secondPairFirst ? 2 : 0);
        EXPECT_EQ(*static_cast<int*>(calls[2].self), secondPairFirst ? 0 : 2);
    }
}

TEST_F(Collision, OfTwoPartnersMetAtTheSameTimeTheFirstListedWins) {
    // A sphere at rest between two that close on it from both sides and touch it at the same
    // instant, to the bit: its event is with whichever of them comes first in the body list, as
    // findEarliestCollision walks it, however the pair search meets them (the one on the left
    // comes first along x either way).
    int data[3] = {0, 1, 2};
    for (bool leftFirst : {false, true}) {
        SCOPED_TRACE(leftFirst ? "left listed first" : "right listed first");
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        calls.clear();
        auto add = [&world](float x, float vx, int* user) {
            return AddBall(world, Vector3D(x, 0, 0), vx, 0.5f, user);
        };
        BodyHandle middle = add(0, 0, &data[0]);
        if (leftFirst) {
            add(-1.75f, 60, &data[1]);
            add(1.75f, -60, &data[2]);
        } else {
            add(1.75f, -60, &data[2]);
            add(-1.75f, 60, &data[1]);
        }
        for (PHYObject& body : own.bodies) {
            body.stepRate = 60;
        }
        const CollisionEvent reference = world.findEarliestCollision(*middle);
        ASSERT_TRUE(reference.IsFound());
        const int firstListed = leftFirst ? 1 : 2;
        ASSERT_EQ(*static_cast<int*>(reference.second->owner->userData), firstListed);
        world.Step(60.0f);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(*static_cast<int*>(calls[0].self), 0);
        EXPECT_EQ(*static_cast<int*>(calls[0].other), firstListed);
    }
}

TEST_F(Collision, ASphereKnockedAwaySearchesAgainAsFarAsItsNewMotionReaches) {
    // B knocks A, at rest, to the left early in the step; A then meets C, which comes from far
    // off on the left, fast: C's own reach starts well before A's new one along x, and no search
    // of the step's start paired them. With a slow C, and with the knock too weak to reach it,
    // A and C never meet.
    struct Case {
        float speedC;
        float speedB;
        bool meet;
    };
    const Case cases[] = {{1500, 1200, true}, {1500, 60, false}, {60, 1200, false}};
    int data[3] = {0, 1, 2};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "C " << c.speedC << " B " << c.speedB);
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        calls.clear();
        auto add = [&world](float x, float vx, int* user) {
            return AddBall(world, Vector3D(x, 0, 0), vx, 0.5f, user);
        };
        add(0, 0, &data[0]);
        add(1.5f, -c.speedB, &data[1]);
        add(-30, c.speedC, &data[2]);
        world.Step(60.0f);
        EXPECT_EQ(Met(0, 2), c.meet);
    }
}

TEST_F(Collision, ASphereKnockedLaterFindsOneKnockedEarlierWhereverItsNewMotionTookIt) {
    // B knocks A, at rest, to the left first; C, at rest far to the left, is knocked to the
    // right by D a little later, and only then can C and A meet: C's search must see A where
    // its new motion reaches, not where it lay when the step began. Without D's knock, or with
    // B's too weak, they never meet.
    struct Case {
        float speedB;
        float speedD;
        bool meet;
    };
    const Case cases[] = {{1200, 1800, true}, {1200, 0, false}, {60, 1800, false}};
    int data[4] = {0, 1, 2, 3};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "B " << c.speedB << " D " << c.speedD);
        PhysicsObjectLists own;
        PhysicsEngine world(own);
        calls.clear();
        auto add = [&world](float x, float vx, int* user) {
            return AddBall(world, Vector3D(x, 0, 0), vx, 0.5f, user);
        };
        add(0, 0, &data[0]);
        add(1.5f, -c.speedB, &data[1]);
        add(-40, 0, &data[2]);
        add(-41.5f, c.speedD, &data[3]);
        world.Step(60.0f);
        EXPECT_EQ(Met(0, 2), c.meet);
    }
}

TEST_F(Collision, LaterEventOfAResolvedSphereIsDroppedAndSearchedAgain) {
    // B hits the resting A at 0.5 and C would hit it at 0.8. Once B has set A moving towards C,
    // the queued C event is stale and dropped; the fresh search from A finds the contact with C
    // at 0.8 / 1.5 of the rest of the step.
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(), 1, 1, Record);
    AddSphere(Vector3D(-2.5f, 0, 0), Vector3D(60, 0, 0), 1, 1, Record);
    BodyHandle c = AddSphere(Vector3D(2.8f, 0, 0), Vector3D(-60, 0, 0), 1, 1, Record);
    PrepareStep();
    CollisionEvent stale = engine.findEarliestCollision(*c);
    ASSERT_TRUE(stale.IsFound());
    EXPECT_NEAR(stale.time, 0.8f, 1e-5f);
    engine.Step(60.0f);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].other, nullptr);
    const float fresh = 0.8f / 1.5f;
    EXPECT_NEAR(c->collision->consumedFraction, fresh, 1e-4f);
    EXPECT_NEAR(a->collision->consumedFraction, 0.5f + fresh * 0.5f, 1e-4f);
    ExpectVectorNear(c->state.velocity, Vector3D(60, 0, 0), 1e-3f);
    ExpectVectorNear(a->state.velocity, Vector3D(-60, 0, 0), 1e-3f);
}

TEST_F(Collision, InertBodiesTakeNoPart) {
    BodyHandle a = AddSphere(Vector3D(0, 0, 0), Vector3D(30, 0, 0), 1, 1, Record);
    BodyHandle b = AddSphere(Vector3D(2.5f, 0, 0), Vector3D(-30, 0, 0), 1, 1, Record);
    b->inert = true;
    engine.Step(60.0f);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(a->state.velocity, Vector3D(30, 0, 0));
    a->inert = true;
    b->inert = false;
    PrepareStep();
    EXPECT_FALSE(engine.findEarliestCollision(*b).IsFound());
}

TEST_F(Collision, SphereBouncesOffHeavyFlatTreeAtRestitutionAndPushedOut) {
    BodyHandle ground = AddBody(Vector3D(0, 0, 0), Vector3D(), 1e9f);
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree();
    engine.SetCollision(ground, treeNode);
    BodyHandle ball = AddSphere(Vector3D(0, 1.5f, 0), Vector3D(6, -60, 0), 1, 1, Record);
    PrepareStep();
    CollisionEvent event = engine.findEarliestCollision(*ball);
    ASSERT_TRUE(event.IsFound());
    EXPECT_NEAR(event.time, 0.5f, 1e-4f);
    ASSERT_NE(event.plane, nullptr);
    EXPECT_EQ(event.plane, ground->collision->tree.get());
    engine.resolve(event);
    // Moved to t - 0.005 of the step, then 0.05 out along the normal.
    EXPECT_NEAR(ball->state.position.y, 1.5f - 1.0f * (event.time - 0.005f) + 0.05f, 1e-5f);
    EXPECT_NEAR(ball->state.position.x, 0.1f * (event.time - 0.005f), 1e-5f);
    EXPECT_NEAR(ball->state.velocity.y, 0.95f * 60, 1e-3f);
    EXPECT_NEAR(ball->state.velocity.x, 6.0f, 1e-5f);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].relativeVelocity, Vector3D(6, -60, 0));
    EXPECT_EQ(calls[0].contactPoint, Vector3D(0, 0.5f, 0));
    EXPECT_NEAR(ground->collision->consumedFraction, event.time, 1e-6f);
}

TEST_F(Collision, TreeFirstEventReportsFromTheTreesSide) {
    int groundData = 0;
    int ballData = 0;
    BodyHandle ground = AddBody(Vector3D(0, 0, 0), Vector3D(), 1e9f);
    ground->userData = &groundData;
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree();
    treeNode.callback = Record;
    engine.SetCollision(ground, treeNode);
    BodyHandle ball = AddSphere(Vector3D(0, 1.5f, 0), Vector3D(0, -60, 0), 1, 1, Record);
    ball->userData = &ballData;
    engine.Step(60.0f);
    ASSERT_EQ(calls.size(), 2u);
    // The ground's search queued the event first, so its callback runs first, with its own
    // velocity minus the ball's; the ball gets the opposite.
    EXPECT_EQ(calls[0].self, &groundData);
    EXPECT_EQ(calls[0].relativeVelocity, Vector3D(0, 60, 0));
    EXPECT_EQ(calls[1].self, &ballData);
    EXPECT_EQ(calls[1].relativeVelocity, Vector3D(0, -60, 0));
    EXPECT_GT(ball->state.velocity.y, 50.0f);
}

TEST_F(Collision, TreeAtScaleAndInRotatedFrame) {
    constexpr float kPi = std::numbers::pi_v<float>;
    // The plane y = 1 at scale 3 is the surface y = 3.
    BodyHandle ground = AddBody(Vector3D(0, 0, 0), Vector3D(), 1e9f);
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree(1.0f);
    treeNode.scale = 3;
    engine.SetCollision(ground, treeNode);
    BodyHandle ball = AddSphere(Vector3D(0, 4.5f, 0), Vector3D(0, -60, 0), 1, 1);
    PrepareStep();
    CollisionEvent event = engine.findEarliestCollision(*ball);
    ASSERT_TRUE(event.IsFound());
    EXPECT_NEAR(event.time, 0.5f, 1e-4f);

    // Turned a quarter about z, the tree's +y normal points along world -x: a ball falling
    // along -y misses it, one moving along +x into it hits.
    Quaternion quarter = fromAxisAngle(Vector4D(0, 0, 1, kPi / 2));
    ground->state.angularPosition = quarter;
    ground->previousRotation = toMatrix(quarter);
    ground->previousRotationInverse = transpose(ground->previousRotation);
    EXPECT_FALSE(engine.findEarliestCollision(*ball).IsFound());
    ball->state.position = Vector3D(-4.5f, 0, 0);
    ball->state.velocity = Vector3D(60, 0, 0);
    event = engine.findEarliestCollision(*ball);
    ASSERT_TRUE(event.IsFound());
    EXPECT_NEAR(event.time, 0.5f, 1e-4f);
    engine.resolve(event);
    EXPECT_NEAR(ball->state.velocity.x, -57.0f, 1e-2f);
    EXPECT_LT(ball->state.position.x, -3.0f);
}

TEST_F(Collision, TwoTreesNeverCollide) {
    BodyHandle a = AddBody(Vector3D(0, 0, 0), Vector3D(60, 0, 0), 1);
    BodyHandle b = AddBody(Vector3D(1, 0, 0), Vector3D(-60, 0, 0), 1);
    for (BodyHandle h : {a, b}) {
        CollisionNode node(BoundingSphere(Vector3D(), 1), 1, nullptr);
        node.tree = HalfSpaceTree();
        engine.SetCollision(h, node);
    }
    PrepareStep();
    EXPECT_EQ(contactTime(*a->collision, *b->collision).time, 1.0f);
    EXPECT_FALSE(engine.findEarliestCollision(*a).IsFound());
}

TEST_F(Collision, FrictionSlowsSlidingAndSpinsTheSphere) {
    BodyHandle ground = AddBody(Vector3D(0, 0, 0), Vector3D(), 1e9f);
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree();
    engine.SetCollision(ground, treeNode);
    BodyHandle ball = AddSphere(Vector3D(0, 1.5f, 0), Vector3D(30, -60, 0), 1, 1);
    for (BodyHandle h : {ground, ball}) {
        engine.SetFriction(h, FrictionNode{nullptr, false, 0.5f});
    }
    PrepareStep();
    engine.resolve(engine.findEarliestCollision(*ball));
    // Sliding along +x over a surface below: friction pushes back along -x and the spin rolls
    // the ball forwards, about -z.
    EXPECT_LT(ball->state.velocity.x, 30.0f);
    EXPECT_GT(ball->state.velocity.x, 25.0f);
    EXPECT_GT(ball->state.angularVelocity.w, 0.0f);
    ExpectVectorNear(ball->state.angularVelocity.xyz(), Vector3D(0, 0, -1), 1e-5f);
    // Without friction on the ground, nothing changes tangentially.
    ball->state.position = Vector3D(0, 1.5f, 0);
    ball->state.velocity = Vector3D(30, -60, 0);
    ball->state.angularVelocity = Vector4D::ZERO;
    ball->collision->consumedFraction = 0;
    ground->collision->consumedFraction = 0;
    ground->friction->disabled = true;
    engine.resolve(engine.findEarliestCollision(*ball));
    EXPECT_FLOAT_EQ(ball->state.velocity.x, 30.0f);
    EXPECT_EQ(ball->state.angularVelocity, Vector4D::ZERO);
}

TEST_F(Collision, BallsDroppedOnGroundComeToRestAboveIt) {
    BodyHandle ground = AddBody(Vector3D(0, 0, 0), Vector3D(), 1e9f);
    CollisionNode treeNode;
    treeNode.tree = HalfSpaceTree();
    engine.SetCollision(ground, treeNode);
    std::vector<BodyHandle> balls;
    for (int i = 0; i < 5; ++i) {
        BodyHandle ball =
            AddSphere(Vector3D(static_cast<float>(i) * 1.5f, 3.0f + static_cast<float>(i), 0),
                      Vector3D(0, -200, 0), 1, 1);
        balls.push_back(ball);
    }
    for (int step = 0; step < 600; ++step) {
        for (BodyHandle ball : balls) {
            ball->state.velocity.y -= 20.0f / 60.0f;
        }
        engine.Step(60.0f);
        for (BodyHandle ball : balls) {
            ASSERT_TRUE(IsFinite(ball->state.position));
            ASSERT_GT(ball->state.position.y, 0.9f) << "step " << step;
        }
    }
}

}  // namespace

TEST_F(Collision, SweepsFromBeyondATreesReachAnswerAsTheFullSweep) {
    // Spheres far beyond the reach of a cube [-1, 1]^3 at scale 2, some moving so fast that one
    // step carries them into it or through it, some passing by or moving away: each sweep must
    // give what the sweep without any rejection gives.
    auto cube = CollisionTreeNode::MakeLeaf(CollisionTreeNode::kInsideLeaf);
    for (const Plane& plane : {Plane(0, 0, -1, -1), Plane(0, 0, 1, -1), Plane(0, -1, 0, -1),
                               Plane(0, 1, 0, -1), Plane(-1, 0, 0, -1), Plane(1, 0, 0, -1)}) {
        cube = CollisionTreeNode::MakeInterior(
            plane, CollisionTreeNode::MakeLeaf(CollisionTreeNode::kOutsideLeaf), std::move(cube));
    }
    struct Case {
        float distance;  // from the tree's origin
        float travel;    // the step's motion towards the origin, as a part of the distance
        float sideways;  // and across, likewise
        bool hits;
    };
    const Case cases[] = {
        {8, 1, 0, true},      {40, 1, 0, true},     {400, 0.999f, 0, true},
        {40, 0.95f, 0, true}, {40, 0.9f, 0, false}, {40, 1, 0.2f, false},
        {40, -1, 0, false},   {600, 1, 0, true},    {40, 0.5f, 0.5f, false},
    };
    BodyHandle planet = AddBody(Vector3D(3, -1, 2), Vector3D(0, 0, 0), 100);
    planet->SetCollision(CollisionNode());
    planet->collision->tree = std::move(cube);
    planet->collision->scale = 2;
    BodyHandle ball = AddSphere(Vector3D(0, 0, 0), Vector3D(0, 0, 0), 1, 0.5f);
    PrepareStep();
    CollisionNode& S = *ball->collision;
    CollisionNode& T = *planet->collision;
    const Vector3D direction = normalized(Vector3D(1, 0.3f, -0.2f));
    const Vector3D across = normalized(cross(direction, Vector3D(0, 1, 0)));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "distance " << c.distance << " travel " << c.travel);
        ball->state.position = planet->state.position + direction * c.distance;
        ball->state.velocity = (direction * -c.travel + across * c.sideways) * (c.distance * 60.0f);
        MovingSphere sphere;
        sphere.center = ball->state.position - planet->state.position;
        sphere.motion = ball->state.velocity / 60.0f;
        sphere.radius = S.EffectiveRadius();
        const SweepHit expected = sweepSphereExhaustive(T.tree.get(), T.scale, sphere);
        const SweepHit swept = sphereTreeSweep(S, T);
        EXPECT_EQ(expected.IsHit(), c.hits);
        EXPECT_EQ(swept.node, expected.node);
        EXPECT_EQ(swept.fraction, expected.fraction);
    }
}

TEST_F(Collision, KeptProofsAgainstATreeGiveTheAnswersOfTheFullSweep) {
    // A sphere wandering slowly in and out of a planetoid's surface band: every sweep that its
    // kept proofs answer must give what the sweep without them gives, hit plane and fraction.
    // The planetoid also turns and moves, and the sphere sits off its body's origin, in some
    // cases, so that proofs kept from the world side meet a changing frame.
    const char* data = std::getenv("TAMO_DATA_DIR");
    if (data == nullptr ||
        !std::filesystem::is_regular_file(std::string(data) + "/Assets/planet_rock.tree")) {
        GTEST_SKIP() << "no staged data directory";
    }
    const auto rock = LoadCollisionTree(std::string(data) + "/Assets/planet_rock.tree");
    struct Case {
        float scale;
        float turn;       // radians the planetoid's frame turns per sweep
        float treeSpeed;  // the planetoid's speed, as a part of the sphere's
        Vector3D offset;  // the sphere's centre from its body's origin
        float start;      // the sphere's first distance from the centre, in surface distances
        float approach;   // its speed in and out, as a part of the wandering speed
        float jitter;     // its random speed, likewise
        float burst;      // the speed of every fifth sweep, as a part of the others', which
                          // probes without moving the sphere
    };
    const Case cases[] = {
        {20.0f, 0.0f, 0.0f, Vector3D(0, 0, 0), 1.5f, 1.0f, 0.5f, 1.0f},
        {45.0f, 0.0f, 0.0f, Vector3D(0, 0, 0), 1.5f, 1.0f, 0.5f, 1.0f},
        {45.0f, 0.002f, 0.0f, Vector3D(0, 0, 0), 1.5f, 1.0f, 0.5f, 1.0f},
        {20.0f, 0.0005f, 0.6f, Vector3D(0.5f, -0.25f, 0.75f), 1.5f, 1.0f, 0.5f, 1.0f},
        {20.0f, 0.0f, 0.0f, Vector3D(0, 0, 0), 1.5f, 1.0f, 0.5f, 100.0f},
        // Hovering over the surface while the planetoid turns beneath it.
        {45.0f, 0.003f, 0.0f, Vector3D(0, 0, 0), 1.03f, 0.1f, 0.01f, 1.0f},
        // From three surface distances out, past the tree's reach, down to the surface and back.
        {20.0f, 0.0005f, 0.6f, Vector3D(0.5f, -0.25f, 0.75f), 3.0f, 3.0f, 0.5f, 1.0f},
    };
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " turn " << c.turn);
        const float scale = c.scale;
        BodyHandle planet = AddBody(Vector3D(0, 0, 0), Vector3D(0, 0, 0), 100);
        planet->SetCollision(CollisionNode());
        planet->collision->tree = CopyCollisionTree(rock.get());
        planet->collision->scale = scale;
        BodyHandle ball = AddSphere(Vector3D(0, 0, 0), Vector3D(0, 0, 0), 0.5f, 1);
        ball->collision->sphere->center = c.offset;
        PrepareStep();
        CollisionNode& S = *ball->collision;
        CollisionNode& T = *planet->collision;
        // Start half the surface's distance outside it, then walk in to the surface and out
        // again.
        const Vector3D direction = normalized(Vector3D(1, 0.1f, -0.05f));
        float inside = 0;
        float outside = 1000;
        for (int i = 0; i < 40; ++i) {
            const float middle = (inside + outside) / 2;
            (descendPoint(T.tree.get(), direction * middle, 0, scale) == 2 ? inside : outside) =
                middle;
        }
        ASSERT_GT(inside, 1.0f);
        const float speed = inside * 0.7f / 300 * 60;
        const Vector3D axis = normalized(Vector3D(0.3f, 1.0f, 0.2f));
        Vector3D position = direction * (inside * c.start);
        int hits = 0;
        int ruledOut = 0;
        for (int i = 0; i < 3000; ++i) {
            const Vector3D toward =
                normalized(position) * ((i % 600 < 300 ? -speed : speed) * c.approach);
            const bool burst = c.burst != 1.0f && i % 5 == 4;
            ball->state.velocity =
                (toward + Vector3D(unit(random), unit(random), unit(random)) * (speed * c.jitter)) *
                (burst ? c.burst : 1.0f);
            ball->state.position = position - c.offset;
            planet->state.velocity =
                Vector3D(unit(random), unit(random), unit(random)) * (speed * c.treeSpeed);
            const Matrix3x3 M = transpose(toMatrix(
                fromAxisAngle(Vector4D(axis.x, axis.y, axis.z, c.turn * static_cast<float>(i)))));
            planet->previousRotationInverse = M;
            // The sweep as sphereTreeSweep sets it up, in the planetoid's frame.
            MovingSphere sphere;
            sphere.center = M * (ball->state.position - planet->state.position) + M * c.offset;
            const Vector3D relative = ball->state.velocity * (1.0f - 0.0f) / 60.0f -
                                      planet->state.velocity * (1.0f - 0.0f) / 60.0f;
            sphere.motion = M * relative;
            sphere.radius = S.EffectiveRadius();
            const SweepHit expected = sweepSphereExhaustive(T.tree.get(), scale, sphere);
            const SweepHit kept = sphereTreeSweep(S, T);
            ASSERT_EQ(kept.node, expected.node) << "sweep " << i;
            ASSERT_EQ(kept.fraction, expected.fraction) << "sweep " << i;
            hits += expected.IsHit() ? 1 : 0;
            ruledOut += !sweepMayHit(T.tree.get(), scale, sphere) ? 1 : 0;
            if (!burst) {
                position += relative * (expected.IsHit() ? expected.fraction * 0.5f : 1.0f);
            }
        }
        EXPECT_GT(hits, 20);
        EXPECT_GT(ruledOut, 1000);
        ASSERT_EQ(S.safeBoxes.size(), 1u);
        EXPECT_TRUE(S.safeBoxes[0].proven);
        engine.ClearBodies();
    }
}
