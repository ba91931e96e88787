// Weapon pickups: counted in frames while two agents exist, spawned at the stage's weapon-spawn
// points with rifles and machine guns alternating, then again every 1800 frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/match/WorldFixture.h"

namespace {

// Steps calls UpdateWeaponPickups directly instead of the whole world step, so one call is one
// tick of the countdown and nothing else moves the spawned arms. Three spawn points make the
// alternation visible within one batch: rifle, machine gun, rifle.
class WeaponPickupTest : public WorldFixture {
  protected:
    void SetUp() override {
        // The base set-up resets the globals, so the definitions and spawn points must be added
        // after it.
        WorldFixture::SetUp();
        DefineObject("RifleArm");
        DefineObject("MGArm");
        worldData.weaponSpawns = {Vector3D(1, 2, 3), Vector3D(-4, 5, 6), Vector3D(7, -8, 9)};
    }
    static void Seat(int count) {
        for (int i = 0; i < count; ++i) {
            // A fatal assertion leaves only this helper, not the test that called it. AddAgent
            // returns null once eight agents are seated.
            ASSERT_NE(worldData.AddAgent(), nullptr);
        }
    }
    static void Steps(int count) {
        for (int i = 0; i < count; ++i) {
            worldData.UpdateWeaponPickups();
        }
    }
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        for (const GameObject* object : worldData.objects) {
            names.push_back(object->name);
        }
        return names;
    }
};

// The countdown starts at 30, so 29 steps leave 1 and the next one spawns a batch and restarts it
// at 1800.
TEST_F(WeaponPickupTest, FirstPickupsAppearOnTheThirtiethStepAtTheSpawnPoints) {
    Seat(2);
    Steps(29);
    EXPECT_TRUE(worldData.objects.empty());
    EXPECT_EQ(worldData.pickupCountdown, 1);
    Steps(1);
    ASSERT_EQ(Names(), (std::vector<std::string>{"RifleArm", "MGArm", "RifleArm"}));
    // Objects are appended in the order of the spawn points, so one iterator can walk alongside
    // them. The name check above has already stopped the test unless there are exactly three arms
    // for the three points.
    auto point = worldData.weaponSpawns.begin();
    for (const GameObject* arm : worldData.objects) {
        const PHYObject& body = *arm->physics;
        EXPECT_FLOAT_EQ(body.state.position.x, point->x);
        EXPECT_FLOAT_EQ(body.state.position.y, point->y);
        EXPECT_FLOAT_EQ(body.state.position.z, point->z);
        EXPECT_EQ(body.userData, nullptr);
        // DefineObject sets up neither gravity nor friction, so the values checked here are those
        // of the spawned pickup.
        ASSERT_TRUE(body.gravity);
        EXPECT_FALSE(body.gravity->disabled);
        EXPECT_EQ(body.gravity->falloffRate, 2);
        EXPECT_DOUBLE_EQ(body.gravity->G, 0.000667);
        ASSERT_TRUE(body.friction);
        EXPECT_FALSE(body.friction->disabled);
        EXPECT_FLOAT_EQ(body.friction->mew, 0.5f);
        EXPECT_EQ(arm->ownerAgent, nullptr);
        ++point;
    }
    EXPECT_EQ(worldData.pickupCountdown, 1800);
}

// The restarted countdown goes from 1800 to 1 in 1799 steps without a spawn. Batches add up, 3, 6,
// 9, because earlier pickups are not replaced.
TEST_F(WeaponPickupTest, LaterPickupsFollowEvery1800Steps) {
    Seat(2);
    Steps(30);
    ASSERT_EQ(worldData.objects.size(), 3u);
    Steps(1799);
    EXPECT_EQ(worldData.objects.size(), 3u);
    Steps(1);
    EXPECT_EQ(worldData.objects.size(), 6u);
    Steps(1800);
    EXPECT_EQ(worldData.objects.size(), 9u);
}

TEST_F(WeaponPickupTest, NoPickupsWithFewerThanTwoAgents) {
    Steps(100);
    Seat(1);
    Steps(100);
    EXPECT_TRUE(worldData.objects.empty());
    // The countdown stood still: a second agent starts it from 30.
    EXPECT_EQ(worldData.pickupCountdown, 30);
    Seat(1);
    Steps(30);
    EXPECT_EQ(worldData.objects.size(), 3u);
}

TEST_F(WeaponPickupTest, PickupsComeWhateverTheMatchMode) {
    Seat(2);
    worldData.matchState = MatchState::None;
    Steps(30);
    EXPECT_EQ(worldData.objects.size(), 3u);
}

// Gravity already on the definition is adjusted rather than replaced: G stays at 0.5, while the
// falloff rate goes from 3 to 2 and the disabled flag is cleared.
TEST_F(WeaponPickupTest, ExistingGravityKeepsItsStrength) {
    PHYObject& rifle = *objectManager.definitions["RifleArm"].physics;
    PGravNode weak;
    weak.G = 0.5;
    weak.falloffRate = 3;
    weak.disabled = true;
    rifle.SetGravity(weak);
    Seat(2);
    Steps(30);
    const PHYObject& body = *worldData.objects.front()->physics;
    EXPECT_DOUBLE_EQ(body.gravity->G, 0.5);
    EXPECT_EQ(body.gravity->falloffRate, 2);
    EXPECT_FALSE(body.gravity->disabled);
}

TEST_F(WeaponPickupTest, ACountdownAtOrBelowZeroSpawnsOnTheNextStep) {
    // A joining machine takes the countdown from the host's datagram as it comes; even the
    // lowest value must come round on the next step instead of overflowing.
    Seat(2);
    const int32_t countdowns[] = {0, -5, INT32_MIN};
    size_t spawned = 0;
    for (const int32_t countdown : countdowns) {
        SCOPED_TRACE(countdown);
        // Overwrites the 1800 left by the previous round, so each value gets a single step, and
        // the total grows 3, 6, 9.
        worldData.pickupCountdown = countdown;
        Steps(1);
        spawned += 3;
        EXPECT_EQ(worldData.objects.size(), spawned);
        EXPECT_EQ(worldData.pickupCountdown, 1800);
    }
}

// The rifle's definition is gone, which skips the first and third points; the machine gun's has no
// body, which skips the second. The countdown restarts all the same.
TEST_F(WeaponPickupTest, ADefinitionMissingOrWithoutABodySkipsItsPoints) {
    objectManager.definitions.erase("RifleArm");
    DefineEmptyObject("MGArm");
    Seat(2);
    // Counted after seating, so whatever the agents bring is already included and any difference
    // would come from a skipped spawn.
    const size_t bodies = physicsEngine.Bodies().size();
    const size_t looks = graphicsManager.Objects().size();
    Steps(30);
    EXPECT_TRUE(worldData.objects.empty());
    EXPECT_EQ(physicsEngine.Bodies().size(), bodies);
    EXPECT_EQ(graphicsManager.Objects().size(), looks);
    EXPECT_EQ(worldData.pickupCountdown, 1800);
    // Only the points of the usable kind get arms.
    DefineObject("MGArm", false);
    // The kind still follows the position of the point, so the missing rifle does not pass its
    // points on to the machine gun: one arm appears, not three.
    Steps(1800);
    EXPECT_EQ(Names(), (std::vector<std::string>{"MGArm"}));
}

}  // namespace
