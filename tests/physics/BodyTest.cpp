// Bodies, components and the integration phase of the step.
#include <numbers>

#include "math/Quaternion.h"
#include "tests/physics/PhysicsTestSupport.h"

namespace {

using BodyStep = PhysicsWorld;

// Addresses are compared rather than values, so the test tells the object the handle names from an
// equal one elsewhere in the list. The defaults matter to other tests: a new body has mass 0 and
// no components until they are set.
TEST_F(BodyStep, AddedBodyIsAtRestAndListedLast) {
    BodyHandle first = engine.AddBody();
    BodyHandle second = engine.AddBody();
    EXPECT_EQ(&lists.bodies.back(), &*second);
    EXPECT_EQ(second->engine, &engine);
    EXPECT_EQ(second->userData, nullptr);
    EXPECT_FALSE(second->inert);
    EXPECT_EQ(second->state.angularPosition, Quaternion::IDENTITY);
    EXPECT_EQ(second->state.angularVelocity, Vector4D::ZERO);
    EXPECT_EQ(second->state.mass, 0.0f);
    EXPECT_FALSE(second->collision || second->gravity || second->oscillator ||
                 second->platforming || second->friction);
    EXPECT_NE(&*first, &*second);
}

// A handle and the address behind it must outlive changes to the rest of the list, because
// components and landmarks refer to bodies by plain pointers.
TEST_F(BodyStep, HandlesStayValidWhenOtherBodiesGo) {
    BodyHandle a = AddBody(Vector3D(1, 0, 0), Vector3D(), 1);
    BodyHandle b = AddBody(Vector3D(2, 0, 0), Vector3D(), 1);
    BodyHandle c = AddBody(Vector3D(3, 0, 0), Vector3D(), 1);
    PHYObject* addressC = &*c;
    engine.RemoveBody(b);
    // Fifty additions after the removal give the list every chance to reuse b's place or move its
    // elements; storage that relocates would change c's address. The final count is 3 - 1 + 50 =
    // 52.
    for (int i = 0; i < 50; ++i) {
        engine.AddBody();
    }
    EXPECT_EQ(&*c, addressC);
    EXPECT_EQ(engine.GetPosition(a), Vector3D(1, 0, 0));
    EXPECT_EQ(engine.GetPosition(c), Vector3D(3, 0, 0));
    EXPECT_EQ(lists.bodies.size(), 52u);
}

// One small component is positive and the other negative, so the snap must go by magnitude. The
// comparison is exact: the components become 0, not merely tiny.
TEST_F(BodyStep, SmallVelocityComponentsSnapToZero) {
    BodyHandle body = AddBody(Vector3D(), Vector3D(0.0005f, 2.0f, -0.0009f), 1);
    engine.Step(60.0f);
    EXPECT_EQ(engine.GetVelocity(body), Vector3D(0, 2, 0));
    // The snap happens before integration: only the surviving component moves the body.
    EXPECT_EQ(body->state.position.x, 0.0f);
    EXPECT_EQ(body->state.position.z, 0.0f);
    EXPECT_FLOAT_EQ(body->state.position.y, 2.0f / 60.0f);
}

TEST_F(BodyStep, BodyWithoutCollisionMovesByVelocityOverRate) {
    BodyHandle body = AddBody(Vector3D(), Vector3D(6, 0, 0), 1);
    for (int step = 1; step <= 3; ++step) {
        engine.Step(60.0f);
        EXPECT_NEAR(body->state.position.x, 0.1f * static_cast<float>(step), 1e-6f);
    }
    // The rate is the caller's: at 30 steps a second each step moves twice as far.
    engine.Step(30.0f);
    // The slower step adds 6 / 30 = 0.2 to the 0.3 already covered.
    EXPECT_NEAR(body->state.position.x, 0.5f, 1e-6f);
    // Step records its rate on the body. The collision search reads it from there, which is why
    // tests that call the search without Step must fill it in themselves.
    EXPECT_EQ(body->stepRate, 30.0f);
}

// While onGround is set, the step leaves the position alone even though the velocity is far from
// zero.
TEST_F(BodyStep, GroundedBodyKeepsItsPosition) {
    BodyHandle body = AddBody(Vector3D(1, 2, 3), Vector3D(50, -20, 7), 1);
    PlatformingNode node(PlatformingNode::kLandmark);
    node.onGround = true;
    engine.SetPlatforming(body, node);
    engine.Step(60.0f);
    EXPECT_EQ(body->state.position, Vector3D(1, 2, 3));
    // Clearing the flag on the body's own component is enough to let it move again. The next step
    // travels the full velocity / 60, which also shows that the grounded step did not use up or
    // zero the velocity.
    body->platforming->onGround = false;
    engine.Step(60.0f);
    ExpectVectorNear(body->state.position, Vector3D(1 + 50.0f / 60, 2 - 20.0f / 60, 3 + 7.0f / 60),
                     1e-5f);
}

// Angular velocity holds a world axis in x, y, z and a speed in radians per second in w. A speed
// of pi at 60 steps a second turns the body pi / 60, or 3 degrees, in each step.
TEST_F(BodyStep, SpinTurnsBodyOnceAStepAboutWorldAxis) {
    constexpr float kPi = std::numbers::pi_v<float>;
    BodyHandle body = AddBody(Vector3D(), Vector3D(), 1);
    body->state.angularVelocity = Vector4D(0, 1, 0, kPi);
    engine.Step(60.0f);
    Vector4D turned = toAxisAngle(body->state.angularPosition);
    EXPECT_NEAR(turned.w, kPi / 60, 1e-5f);
    ExpectVectorNear(turned.xyz(), Vector3D(0, 1, 0), 1e-5f);
    // The rotation matrix runs one step ahead of the orientation, and the previous one is the
    // last step's.
    Matrix3x3 ahead = toMatrix(fromAxisAngle(Vector4D(0, 1, 0, 2 * kPi / 60)));
    // Saved now because the next step moves this matrix into previousRotation and then overwrites
    // it.
    Matrix3x3 before = body->rotation;
    for (int i = 0; i < 9; ++i) {
        EXPECT_NEAR(body->rotation.m[i], ahead.m[i], 1e-5f);
    }
    engine.Step(60.0f);
    // Exact equality holds because the old matrix is carried over, not rebuilt from the
    // quaternion. The transpose serves as its inverse, which is true only of a pure rotation.
    EXPECT_EQ(body->previousRotation, before);
    EXPECT_EQ(body->previousRotationInverse, transpose(before));
    EXPECT_NEAR(toAxisAngle(body->state.angularPosition).w, 2 * kPi / 60, 1e-5f);
}

TEST_F(BodyStep, StepRotationIsAppliedOnTheLeftInWorldAxes) {
    constexpr float kPi = std::numbers::pi_v<float>;
    BodyHandle body = AddBody(Vector3D(), Vector3D(), 1);
    // Start turned a quarter about +x, spin about world +y: q' = Δq ⊗ q, not q ⊗ Δq.
    Quaternion start = fromAxisAngle(Vector4D(1, 0, 0, kPi / 2));
    body->state.angularPosition = start;
    // Multiplying by 60 cancels the division by the rate, so a single step turns exactly a
    // quarter.
    body->state.angularVelocity = Vector4D(0, 1, 0, kPi / 2 * 60);
    engine.Step(60.0f);
    Quaternion expected = fromAxisAngle(Vector4D(0, 1, 0, kPi / 2)) * start;
    EXPECT_NEAR(body->state.angularPosition.x, expected.x, 1e-5f);
    EXPECT_NEAR(body->state.angularPosition.y, expected.y, 1e-5f);
    // This component tells the two orders apart. With the Hamilton product, a quarter about y
    // times a quarter about x gives (0.5, 0.5, -0.5, 0.5), while the reverse order gives +0.5 for
    // z and the same x, y and w.
    EXPECT_NEAR(body->state.angularPosition.z, expected.z, 1e-5f);
    EXPECT_NEAR(body->state.angularPosition.w, expected.w, 1e-5f);
}

TEST_F(BodyStep, ZeroAngularSpeedLeavesOrientationWhateverTheAxis) {
    BodyHandle body = AddBody(Vector3D(), Vector3D(), 1);
    // The step normalises the orientation, so the start must already have unit length to come out
    // unchanged. The raw values have a squared length of 0.95, and x would go from 0.1 to about
    // 0.1026.
    Quaternion start = normalized(Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    body->state.angularPosition = start;
    // The axis is deliberately not a unit vector; with an angle of zero, its direction and length
    // must not matter.
    body->state.angularVelocity = Vector4D(3, -7, 2, 0);
    engine.Step(60.0f);
    EXPECT_NEAR(body->state.angularPosition.x, start.x, 1e-6f);
    EXPECT_NEAR(body->state.angularPosition.y, start.y, 1e-6f);
    EXPECT_NEAR(body->state.angularPosition.z, start.z, 1e-6f);
    EXPECT_NEAR(body->state.angularPosition.w, start.w, 1e-6f);
}

// A small reference model runs beside the engine and is compared with ==, without tolerance. Any
// shortcut the step takes for resting bodies must therefore give the same floats as doing all the
// work.
TEST_F(BodyStep, ARotationAtRestStaysExactlyWhatTheStepComputesWhateverChangesIt) {
    // The step's rotation work, written out: a body that comes to rest and is then turned,
    // spun, stopped, stepped at another rate or overwritten by a copy must hold exactly these
    // values after every step.
    struct Rotation {
        Quaternion position;
        Matrix3x3 previous, previousInverse, current;
    };
    // The order of operations is part of what is checked. Normalising after the product instead of
    // before it, or shifting the matrices after current is rebuilt, would give different results.
    auto step = [](Rotation& r, const Vector4D& av, float rate) {
        r.position = normalized(r.position);
        const Quaternion delta = fromAxisAngle(Vector4D(av.x, av.y, av.z, av.w / rate));
        r.position = delta * r.position;
        r.previous = r.current;
        r.previousInverse = transpose(r.previous);
        // Position already includes this step's delta; applying it once more puts the matrix one
        // step ahead.
        r.current = toMatrix(delta * r.position);
    };
    BodyHandle body = AddBody(Vector3D(), Vector3D(), 1);
    Rotation expected{body->state.angularPosition, body->previousRotation,
                      body->previousRotationInverse, body->rotation};
    // A failed ASSERT returns only from this lambda, so later runs still execute and may report
    // follow-on failures. The printed index counts steps within the current run.
    auto run = [&](int steps, float rate) {
        for (int i = 0; i < steps; ++i) {
            engine.Step(rate);
            step(expected, body->state.angularVelocity, rate);
            ASSERT_EQ(body->state.angularPosition, expected.position) << i;
            ASSERT_EQ(body->previousRotation, expected.previous) << i;
            ASSERT_EQ(body->previousRotationInverse, expected.previousInverse) << i;
            ASSERT_EQ(body->rotation, expected.current) << i;
        }
    };
    run(5, 60);
    // Not of unit length, so the first step of the next run also has to normalise. The matrices
    // are left alone in both body and model, since the step itself must bring them up to date.
    body->state.angularPosition = Quaternion(0.1f, 0.2f, 0.3f, 0.9f);
    expected.position = body->state.angularPosition;
    run(5, 60);
    body->state.angularVelocity = Vector4D(0, 1, 0, 2);
    run(5, 60);
    // Stopping takes two steps to settle: the first brings current back to the orientation while
    // previous still holds the matrix that ran ahead, and only the second makes them agree.
    body->state.angularVelocity = Vector4D(0, 1, 0, 0);
    run(5, 60);
    run(3, 30);
    // A copy with the same orientation and spin but other matrices.
    PHYObject other;
    // Orientation and spin match what the body already has, so a check of those two alone would
    // see no change and miss the replaced matrices.
    other.state.angularPosition = body->state.angularPosition;
    other.state.angularVelocity = body->state.angularVelocity;
    other.rotation = toMatrix(fromAxisAngle(Vector4D(1, 0, 0, 1)));
    other.previousRotation = other.rotation;
    *body = other;
    expected = Rotation{other.state.angularPosition, other.previousRotation,
                        other.previousRotationInverse, other.rotation};
    run(3, 30);
}

TEST_F(BodyStep, EmptyListStepsWithoutEffect) {
    engine.Step(60.0f);
    EXPECT_TRUE(lists.bodies.empty());
    EXPECT_TRUE(lists.events.empty());
}

// Each component points back to its body, so both copy construction and assignment must duplicate
// the component and set owner to the new body. A copied pointer would still name the source.
TEST_F(BodyStep, CopyDeepCopiesComponentsAndRepointsOwners) {
    BodyHandle body = AddSphere(Vector3D(1, 2, 3), Vector3D(), 2, 1.5f);
    body->collision->tree = HalfSpaceTree();
    engine.SetGravity(body, PGravNode());
    engine.SetOscillator(body, SHONode());
    engine.SetFriction(body, FrictionNode());
    engine.SetPlatforming(body, PlatformingNode(PlatformingNode::kRoller));
    PHYObject copy(*body);
    EXPECT_EQ(copy.collision->owner, &copy);
    EXPECT_EQ(copy.gravity->owner, &copy);
    EXPECT_EQ(copy.oscillator->owner, &copy);
    EXPECT_EQ(copy.friction->owner, &copy);
    EXPECT_EQ(copy.platforming->owner, &copy);
    EXPECT_NE(copy.collision->sphere.get(), body->collision->sphere.get());
    EXPECT_NE(copy.collision->tree.get(), body->collision->tree.get());
    // The copy survives the source's components and works on its own.
    engine.ClearComponents(body);
    EXPECT_FALSE(body->collision || body->gravity || body->oscillator || body->platforming ||
                 body->friction);
    // The point at y = 2 lies above the tree's surface at y = 0, for which descendPoint gives 1.
    // Walking the tree after the source has dropped its components shows that the copy has nodes
    // of its own.
    EXPECT_EQ(descendPoint(copy.collision->tree.get(), Vector3D(0, 2, 0), 1.0f, 1.0f), 1);
    EXPECT_EQ(copy.collision->sphere->radius, 1.5f);

    PHYObject assigned;
    assigned = copy;
    EXPECT_EQ(assigned.gravity->owner, &assigned);
    EXPECT_EQ(assigned.state.position, Vector3D(1, 2, 3));
}

TEST_F(BodyStep, AttachAssignsOverPresentComponentsAndPlatformingReplaces) {
    BodyHandle body = AddBody(Vector3D(), Vector3D(), 1);
    engine.SetFriction(body, FrictionNode{nullptr, false, 0.2f});
    // Setting friction again must write into the existing component, so that pointers taken
    // earlier stay good. The owner is passed as nullptr and filled in by the call.
    FrictionNode* kept = body->friction.get();
    engine.SetFriction(body, FrictionNode{nullptr, true, 0.7f});
    EXPECT_EQ(body->friction.get(), kept);
    EXPECT_EQ(body->friction->mew, 0.7f);
    EXPECT_TRUE(body->friction->disabled);
    EXPECT_EQ(body->friction->owner, &*body);

    engine.SetPlatforming(body, PlatformingNode(PlatformingNode::kLandmark), true);
    // The true in the call before put the body on the landmark list. Setting a new node without it
    // changes the kind but does not take the body off, and AddLandmark on a listed body adds no
    // second entry.
    engine.SetPlatforming(body, PlatformingNode(PlatformingNode::kWalker));
    EXPECT_EQ(body->platforming->kind, PlatformingNode::kWalker);
    EXPECT_EQ(body->platforming->owner, &*body);
    ASSERT_EQ(lists.landmarks.size(), 1u);
    engine.AddLandmark(body);
    EXPECT_EQ(lists.landmarks.size(), 1u);
}

TEST_F(BodyStep, RemovedLandmarkLeavesListAndItsWalkers) {
    BodyHandle landmark = AddBody(Vector3D(), Vector3D(), 100);
    engine.SetPlatforming(landmark, PlatformingNode(PlatformingNode::kLandmark), true);
    BodyHandle walker = AddBody(Vector3D(0, 5, 0), Vector3D(), 1);
    PlatformingNode node(Vector3D(0, -2.5f, 0), BoundingSphere(Vector3D(), 3), 10, 3);
    // A plain pointer to the landmark's body, which would dangle after the removal unless
    // RemoveBody also goes through the walkers and clears it.
    node.currentLandmark = &*landmark;
    node.onGround = true;
    engine.SetPlatforming(walker, node);
    // Landed walkers have their own gravity switched off; losing the landmark switches it on.
    engine.SetGravity(walker, PGravNode{nullptr, true, 0.000667, 2});
    engine.RemoveBody(landmark);
    EXPECT_TRUE(lists.landmarks.empty());
    EXPECT_EQ(walker->platforming->currentLandmark, nullptr);
    EXPECT_FALSE(walker->platforming->onGround);
    EXPECT_FALSE(walker->gravity->disabled);
}

TEST_F(BodyStep, OnlyABareInertBodyAtRestIsParkedAndNoStepVisitsIt) {
    struct Case {
        const char* what;
        // Lambdas without captures convert to plain function pointers, so each case receives the
        // engine and body as arguments instead of capturing them.
        void (*prepare)(PhysicsEngine& engine, BodyHandle body);
        bool parks;
    };
    const Case cases[] = {
        {"bare, inert, at rest", [](PhysicsEngine&, BodyHandle) {}, true},
        {"not inert", [](PhysicsEngine&, BodyHandle b) { b->inert = false; }, false},
        {"moving", [](PhysicsEngine&, BodyHandle b) { b->state.velocity = Vector3D(0, 0, 1); },
         false},
        {"spinning",
         [](PhysicsEngine&, BodyHandle b) { b->state.angularVelocity = Vector4D(0, 1, 0, 1); },
         false},
        {"with a sphere",
         [](PhysicsEngine& e, BodyHandle b) {
             e.SetCollision(b, CollisionNode(BoundingSphere(Vector3D(), 1), 1, nullptr));
         },
         false},
        {"with gravity", [](PhysicsEngine& e, BodyHandle b) { e.SetGravity(b, PGravNode()); },
         false},
        {"with a spring", [](PhysicsEngine& e, BodyHandle b) { e.SetOscillator(b, SHONode()); },
         false},
        {"with friction", [](PhysicsEngine& e, BodyHandle b) { e.SetFriction(b, FrictionNode()); },
         false},
        {"with platforming",
         [](PhysicsEngine& e, BodyHandle b) { e.SetPlatforming(b, PlatformingNode()); }, false},
        {"on the landmark list", [](PhysicsEngine& e, BodyHandle b) { e.AddLandmark(b); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases that do not park leave the loop body early with three bodies still listed, so each
        // case clears before it starts.
        engine.ClearBodies();
        // The candidate sits between two neighbours, so parking has to take it out of the middle
        // while keeping the order of the others.
        BodyHandle before = AddBody(Vector3D(-1, 0, 0), Vector3D(1, 0, 0), 1);
        BodyHandle body = AddBody(Vector3D(1, 2, 3), Vector3D(), 1);
        BodyHandle after = AddBody(Vector3D(5, 0, 0), Vector3D(0, 0, 60), 1);
        // Set before prepare runs, so that the case for a body that is not inert can undo it.
        body->inert = true;
        c.prepare(engine, body);
        // Parking moves the body to another list, yet its address and the caller's handle must
        // stay the same. BodyCount covers both lists, so it remains 3 either way.
        PHYObject* address = &*body;
        ASSERT_EQ(engine.Park(body), c.parks);
        EXPECT_EQ(&*body, address);
        EXPECT_EQ(engine.BodyCount(), 3u);
        EXPECT_EQ(lists.parked.size(), c.parks ? 1u : 0u);
        EXPECT_EQ(lists.bodies.size(), c.parks ? 2u : 3u);
        if (!c.parks) {
            continue;
        }
        EXPECT_EQ(&lists.parked.front(), address);
        EXPECT_EQ(&lists.bodies.front(), &*before);
        EXPECT_EQ(&lists.bodies.back(), &*after);
        // What its owner gives it later, the step does not act on.
        body->state.velocity = Vector3D(60, 0, 0);
        for (int i = 0; i < 3; ++i) {
            engine.Step(60);
        }
        EXPECT_EQ(body->state.position, Vector3D(1, 2, 3));
        EXPECT_EQ(body->state.velocity, Vector3D(60, 0, 0));
        // The neighbour moves 60 / 60 = 1 along z in each of the three steps, which proves that
        // the steps ran while the parked body stood still.
        EXPECT_EQ(after->state.position, Vector3D(5, 0, 3));
        // It leaves through its own list.
        engine.Parked().erase(body);
        EXPECT_EQ(engine.BodyCount(), 2u);
        // Parks another body so that ClearBodies has something to empty in both lists.
        BodyHandle again = AddBody(Vector3D(), Vector3D(), 1);
        again->inert = true;
        ASSERT_TRUE(engine.Park(again));
        engine.ClearBodies();
        EXPECT_EQ(engine.BodyCount(), 0u);
    }
}

TEST_F(BodyStep, WalkerNodeBuiltWithValuesStartsFacingUp) {
    PlatformingNode node(Vector3D(0, -2.5f, 0), BoundingSphere(Vector3D(), 3.0f), 10.0f,
                         PlatformingNode::kWalker);
    EXPECT_EQ(node.facing, Vector3D(0, 1, 0));
    EXPECT_EQ(node.forward, Vector3D(0, 0, 1));
    EXPECT_EQ(node.downOffset, Vector3D(0, -2.5f, 0));
    EXPECT_EQ(node.ownSphere.radius, 3.0f);
    EXPECT_EQ(node.leaveMargin, 10.0f);
    EXPECT_EQ(node.orientation, Matrix3x3::IDENTITY);
    EXPECT_FALSE(node.onGround);
    PlatformingNode plain;
    // A default node differs from one built with values: its offset is 3 down and its facing is
    // the zero vector, so facing cannot be taken for a unit vector until it has been set.
    EXPECT_EQ(plain.downOffset, Vector3D(0, -3, 0));
    EXPECT_EQ(plain.facing, Vector3D::ZERO);
}

}  // namespace
