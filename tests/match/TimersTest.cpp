// Lifetime timers: fade values over a timer's last ticks, expiry into the pending-removal
// queue, cancelling and clearing, and targets that have already left the world.
#include <gtest/gtest.h>

#include <vector>

#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GraphicsHalf.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"

namespace {

// The tests drive two separate steps. UpdateTimers counts every timer down, writes the fade into
// the target's look and queues expired targets in pendingRemovals; FlushPendingRemovals then takes
// the queued objects out of the world. Calling UpdateTimers alone leaves the queue open to
// inspection, while Frame runs both. All of this state is global, so it is reset before and after
// each test.
class TimersTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetGlobals(); }
    void TearDown() override {
        // Timers go first because they refer to objects in the live list; deleting the objects
        // before them would leave timers with dead targets.
        ClearTimers();
        worldData.DeleteObjects();
        ResetGlobals();
    }

    // A live object with a look (and so an alpha), appended to the live-object list.
    static ObjectReference Spawn(bool withLook = true) {
        auto* object = new GameObject();
        object->name = "Part";
        if (withLook) {
            object->graphics = GfxAddObject(L"look");
            // The flag is set together with the graphics reference. Spawn(false) leaves both
            // unset, so Alpha must not be called on such an object.
            object->flags |= GameObject::kGraphics;
        }
        worldData.objects.push_back(object);
        // The reference pairs the list with an iterator to its last element, which is the object
        // just appended.
        return ObjectReference(worldData.objects, std::prev(worldData.objects.end()));
    }
    static float Alpha(const ObjectReference& object) { return object->graphics->second.alpha; }
    // One frame's timer step and the flush after it.
    static void Frame() {
        UpdateTimers();
        objectManager.FlushPendingRemovals();
    }
};

// With a life of one tick the fade is 0/1 after the first update. Expiry only queues the object:
// it and its look stay readable until the flush, which is why the alpha can still be checked
// before it.
TEST_F(TimersTest, OneTickTimerFadesToZeroAndRemovesOnTheFirstUpdate) {
    const ObjectReference object = Spawn();
    AddFadeTimerAt(1, object);
    UpdateTimers();
    EXPECT_FLOAT_EQ(Alpha(object), 0.0f);
    ASSERT_EQ(pendingRemovals.entries.size(), 1u);
    EXPECT_TRUE(timerList.timers.empty());
    objectManager.FlushPendingRemovals();
    EXPECT_TRUE(worldData.objects.empty());
    EXPECT_TRUE(graphicsManager.Objects().empty());
}

TEST_F(TimersTest, HundredTickTimerFadesOverItsWholeLife) {
    const ObjectReference object = Spawn();
    AddFadeTimerAt(100, object);
    UpdateTimers();
    // A life shorter than 120 ticks is its own fade length, so alpha is the remaining ticks over
    // the whole life: 99/100 after one tick, 1/100 after 99.
    EXPECT_FLOAT_EQ(Alpha(object), 99.0f / 100.0f);
    for (int tick = 2; tick <= 99; ++tick) {
        UpdateTimers();
        ASSERT_FLOAT_EQ(Alpha(object), static_cast<float>(100 - tick) / 100.0f) << tick;
    }
    EXPECT_TRUE(pendingRemovals.entries.empty());
    UpdateTimers();
    EXPECT_FLOAT_EQ(Alpha(object), 0.0f);
    EXPECT_EQ(pendingRemovals.entries.size(), 1u);
}

// The fade divides the remaining ticks by 120. After tick 780 exactly 120 remain, giving 120/120 =
// 1, so tick 781 is the first to show a change.
TEST_F(TimersTest, LongTimerStaysOpaqueUntilItsLast120Ticks) {
    const ObjectReference object = Spawn();
    AddFadeTimerAt(900, object);
    for (int tick = 1; tick <= 780; ++tick) {
        UpdateTimers();
        ASSERT_FLOAT_EQ(Alpha(object), 1.0f) << tick;
    }
    UpdateTimers();  // tick 781
    EXPECT_FLOAT_EQ(Alpha(object), 119.0f / 120.0f);
    // Stops after tick 899, leaving one tick and an alpha of 1/120 with nothing queued yet.
    for (int tick = 782; tick < 900; ++tick) {
        UpdateTimers();
    }
    EXPECT_FLOAT_EQ(Alpha(object), 1.0f / 120.0f);
    EXPECT_TRUE(pendingRemovals.entries.empty());
    Frame();  // tick 900
    EXPECT_TRUE(worldData.objects.empty());
}

// Expiry must not depend on there being an alpha to write: two frames leave the object in place
// and the third removes it.
TEST_F(TimersTest, ObjectWithoutALookExpiresAllTheSame) {
    const ObjectReference object = Spawn(false);
    AddFadeTimerAt(3, object);
    Frame();
    Frame();
    EXPECT_EQ(worldData.objects.size(), 1u);
    Frame();
    EXPECT_TRUE(worldData.objects.empty());
}

// A life of zero or less cannot serve as the divisor of the fade. Such a timer still waits for the
// next update, which sets alpha to 0 and queues its target like any other expiry.
TEST_F(TimersTest, TimersOfNoTicksExpireAtOnceWithoutDividingByZero) {
    const ObjectReference none = Spawn();
    const ObjectReference negative = Spawn();
    AddFadeTimerAt(0, none);
    AddFadeTimerAt(-5, negative);
    UpdateTimers();
    EXPECT_FLOAT_EQ(Alpha(none), 0.0f);
    EXPECT_FLOAT_EQ(Alpha(negative), 0.0f);
    EXPECT_EQ(pendingRemovals.entries.size(), 2u);
    objectManager.FlushPendingRemovals();
    EXPECT_TRUE(worldData.objects.empty());
}

TEST_F(TimersTest, TimersExpiringTogetherQueueInTimerOrder) {
    const ObjectReference first = Spawn();
    const ObjectReference second = Spawn();
    const ObjectReference third = Spawn();
    // Timers are added in the reverse of the spawn order, so a queue in object order would differ
    // from one in timer order. After two updates the two-tick timers queue second and then first,
    // and the five-tick timer has 5 - 2 = 3 left.
    AddFadeTimerAt(5, third);
    AddFadeTimerAt(2, second);
    AddFadeTimerAt(2, first);
    UpdateTimers();
    UpdateTimers();
    ASSERT_EQ(pendingRemovals.entries.size(), 2u);
    EXPECT_EQ(pendingRemovals.entries.front().serial, second->Serial());
    EXPECT_EQ(pendingRemovals.entries.back().serial, first->Serial());
    ASSERT_EQ(timerList.timers.size(), 1u);
    EXPECT_EQ(timerList.timers.front()->Remaining(), 3);
}

// AddFadeTimer takes a plain pointer and has to find its place in the live list, whereas
// AddFadeTimerAt is handed the reference. A pointer that is not in the list, null included, adds
// nothing.
TEST_F(TimersTest, AddFadeTimerFindsTheObjectInTheLiveList) {
    const ObjectReference listed = Spawn();
    AddFadeTimer(10, *listed.element);
    ASSERT_EQ(timerList.timers.size(), 1u);
    EXPECT_EQ(timerList.timers.front()->Target().Serial(), listed->Serial());
    EXPECT_EQ(timerList.timers.front()->Kind(), 3);
    EXPECT_EQ(timerList.timers.front()->Remaining(), 10);
    // An object held only by its owner gets no timer.
    GameObject held;
    AddFadeTimer(10, &held);
    AddFadeTimer(10, nullptr);
    EXPECT_EQ(timerList.timers.size(), 1u);
}

TEST_F(TimersTest, CancelKeepsTheObjectAndTheOtherTimers) {
    const ObjectReference kept = Spawn();
    const ObjectReference other = Spawn();
    AddFadeTimerAt(200, other);
    // The timer to be cancelled sits between two others, so the check also covers the order of
    // those left: after one update they hold 200 - 1 = 199 and 100 - 1 = 99.
    AddFadeTimerAt(3, kept);
    AddFadeTimerAt(100, other);
    UpdateTimers();
    CancelTimers(*kept.element);
    ASSERT_EQ(timerList.timers.size(), 2u);
    EXPECT_EQ(timerList.timers.front()->Remaining(), 199);
    EXPECT_EQ(timerList.timers.back()->Remaining(), 99);
    // Five frames are more than the two ticks the cancelled timer had left, so it would have
    // removed its object by now. The other timers are long enough to survive the loop.
    for (int i = 0; i < 5; ++i) {
        Frame();
    }
    EXPECT_EQ(worldData.objects.size(), 2u);
    EXPECT_FLOAT_EQ(Alpha(kept), 2.0f / 3.0f);  // the alpha it last received
    // An object without timers: nothing changes.
    CancelTimers(*kept.element);
    EXPECT_EQ(timerList.timers.size(), 2u);
}

// Both timers were one tick from expiry, so the following frame would have removed both objects
// had either timer survived the clear.
TEST_F(TimersTest, ClearDropsEveryTimerAndQueuesNothing) {
    const ObjectReference object = Spawn();
    AddFadeTimerAt(1, object);
    AddFadeTimerAt(1, Spawn());
    ClearTimers();
    Frame();
    EXPECT_TRUE(timerList.timers.empty());
    EXPECT_TRUE(pendingRemovals.entries.empty());
    EXPECT_EQ(worldData.objects.size(), 2u);
}

// Removal of an object does not cancel its other timers. Here the 50-tick timer outlives its
// target by 48 ticks and must run out without reaching the freed object.
TEST_F(TimersTest, SecondTimerOfAnObjectThatHasLeftNeitherTouchesNorRequeuesIt) {
    const ObjectReference object = Spawn();
    const ObjectReference bystander = Spawn();
    AddFadeTimerAt(2, object);
    AddFadeTimerAt(50, object);
    AddFadeTimerAt(4, bystander);
    Frame();
    Frame();  // the first timer expires and the object leaves the world
    ASSERT_EQ(worldData.objects.size(), 1u);
    // Under the address checker, touching the freed object's look would fault here.
    for (int i = 0; i < 60; ++i) {
        UpdateTimers();
        EXPECT_LE(pendingRemovals.entries.size(), 1u);
        objectManager.FlushPendingRemovals();
    }
    EXPECT_TRUE(timerList.timers.empty());
    // The target records have to go along with the timers, even for a target that left the world
    // early.
    EXPECT_TRUE(timerList.targets.empty());
    EXPECT_TRUE(worldData.objects.empty());
}

TEST_F(TimersTest, TwoTimersExpiringOnOneObjectInOneFrameQueueItOnce) {
    const ObjectReference object = Spawn();
    AddFadeTimerAt(2, object);
    AddFadeTimerAt(2, object);
    // No flush runs between the updates, so both expiries meet in the same queue and the second
    // must find the object already there.
    UpdateTimers();
    UpdateTimers();
    EXPECT_EQ(pendingRemovals.entries.size(), 1u);
    EXPECT_TRUE(timerList.timers.empty());
}

}  // namespace
