#include <cstring>
#include <map>
#include <vector>

#include "agents/Agent.h"
#include "agents/Weapons.h"
#include "core/GameException.h"
#include "core/MessageHandler.h"
#include "platform/audio/Audio.h"
#include "tests/agents/WeaponsFixture.h"

namespace {

class WeaponsTest : public WeaponsFixture {
  protected:
    void SetUp() override {
        WeaponsFixture::SetUp();
        shooter = worldData.AddAgent();
        ASSERT_NE(shooter, nullptr);
        worldData.localPlayer = 0;
        shooter->body->state.position = Vector3D(0, 0, 0);
    }

    // An arm of the given kind attached to the agent's slot, lying at its neutral place.
    static GameObject* GiveArm(Agent& agent, int slot, const std::string& name) {
        GameObject* arm = Spawn(name, agent.body->state.position + agent.restOffset[slot]);
        agent.AttachPart(slot, arm);
        return arm;
    }

    static std::vector<GameObject*> Named(const std::string& name) {
        std::vector<GameObject*> found;
        for (GameObject* object : worldData.objects) {
            if (object->name == name) {
                found.push_back(object);
            }
        }
        return found;
    }

    Agent* shooter = nullptr;
};

TEST_F(WeaponsTest, ArmSpecTakesItsRowByExactName) {
    struct Case {
        const char* name;
        const char* projectile;
        float speed;
        int32_t reset;
        int32_t lifetime;
    };
    for (const Case& c : {Case{"WimpArm", "Bullet", 45.0f, 400, 140},
                          Case{"RifleArm", "RFBullet", 120.0f, 500, 100},
                          Case{"MGArm", "MGBullet", 60.0f, 200, 100}}) {
        SCOPED_TRACE(c.name);
        ArmSpec weapon;
        weapon.cooldown = -30;
        MakeArmSpec(weapon, c.name);
        EXPECT_EQ(weapon.projectileName, c.projectile);
        EXPECT_EQ(weapon.muzzleSpeed, c.speed);
        EXPECT_EQ(weapon.cooldownReset, c.reset);
        EXPECT_EQ(weapon.projectileLifetime, c.lifetime);
        EXPECT_EQ(weapon.cooldown, c.reset);
        EXPECT_EQ(ArmNameText(weapon), c.name);
    }
}

TEST_F(WeaponsTest, ArmNameKeepsEightBytesAndUnknownNamesKeepTheOldRow) {
    ArmSpec weapon;
    MakeArmSpec(weapon, "RifleArm");
    // Eight characters fill the field with no terminator.
    EXPECT_EQ(std::memcmp(weapon.armName, "RifleArm", 8), 0);
    EXPECT_EQ(ArmNameText(weapon), "RifleArm");

    // A longer name is cut to 8 bytes and is no kind: the rifle's row stays, the cooldown resets.
    weapon.cooldown = 0;
    MakeArmSpec(weapon, "RifleArmX");
    EXPECT_EQ(ArmNameText(weapon), "RifleArm");
    EXPECT_EQ(weapon.projectileName, "RFBullet");
    EXPECT_EQ(weapon.cooldown, 500);

    // Case counts; a shorter name is zero-filled behind.
    MakeArmSpec(weapon, "mgarm");
    EXPECT_EQ(std::memcmp(weapon.armName, "mgarm\0\0\0", 8), 0);
    EXPECT_EQ(weapon.projectileName, "RFBullet");

    // A weapon that never held a known arm keeps its zero values.
    ArmSpec fresh;
    MakeArmSpec(fresh, "Head");
    EXPECT_TRUE(fresh.projectileName.empty());
    EXPECT_EQ(fresh.cooldownReset, 0);
    EXPECT_EQ(fresh.cooldown, 0);
}

TEST_F(WeaponsTest, FireRulePostsOneCommandPerReadyArmAndRestartsItsCooldown) {
    MakeArmSpec(shooter->armSpec[0], "MGArm");
    MakeArmSpec(shooter->armSpec[1], "WimpArm");
    shooter->armSpec[0].cooldown = 0;
    shooter->armSpec[1].cooldown = 17;
    FireReadyArms(-1);
    ASSERT_EQ(messageHandler.queue.size(), 1u);
    EXPECT_EQ(messageHandler.queue[0].player, 0);
    EXPECT_EQ(messageHandler.queue[0].code, 5);
    EXPECT_EQ(messageHandler.queue[0].a, 1);
    EXPECT_EQ(messageHandler.queue[0].b, 0);
    EXPECT_EQ(shooter->armSpec[0].cooldown, 200);
    EXPECT_EQ(shooter->armSpec[1].cooldown, 17);

    // An empty arm slot still posts (the command then fires nothing); both in arm order.
    messageHandler.queue.clear();
    shooter->armSpec[0].cooldown = -5;
    shooter->armSpec[1].cooldown = 0;
    Agent* second = worldData.AddAgent();
    second->armSpec = shooter->armSpec;
    FireReadyArms(1);
    ASSERT_EQ(messageHandler.queue.size(), 2u);
    EXPECT_EQ(messageHandler.queue[0].player, 1);
    EXPECT_EQ(messageHandler.queue[0].a, 1);
    EXPECT_EQ(messageHandler.queue[1].a, 2);

    // No such player, or no local player: nothing.
    messageHandler.queue.clear();
    FireReadyArms(5);
    worldData.localPlayer = -1;
    FireReadyArms(-1);
    EXPECT_TRUE(messageHandler.queue.empty());
}

TEST_F(WeaponsTest, HeldFireShootsMachineGunEvery12FramesAndWimpArmEvery24) {
    // A full body (two "WimpArm"s), then a machine gun in place of arm 1.
    shooter->Respawn();
    GiveArm(*shooter, kArm1, "MGArm");
    shooter->reticle->second.position = Vector3D(0, 0, 20);
    messageHandler.commandTable = [](const Message& m) {
        return ApplyAgentCommand(m.player, m.code, m.a, m.b);
    };
    std::map<int, std::vector<int>> shotFrames;
    for (int frame = 0; frame < 100; ++frame) {
        FireReadyArms(-1);
        for (const Message& m : messageHandler.queue) {
            shotFrames[m.a].push_back(frame);
        }
        messageHandler.ProcessMessages(worldData.agentCount);
        shooter->Update();
    }
    ASSERT_GE(shotFrames[1].size(), 3u);
    ASSERT_GE(shotFrames[2].size(), 3u);
    for (size_t i = 1; i < shotFrames[1].size(); ++i) {
        EXPECT_EQ(shotFrames[1][i] - shotFrames[1][i - 1], 12);
    }
    for (size_t i = 1; i < shotFrames[2].size(); ++i) {
        EXPECT_EQ(shotFrames[2][i] - shotFrames[2][i - 1], 24);
    }
    // Each command fired its own projectile with its own sound.
    const size_t shots = shotFrames[1].size() + shotFrames[2].size();
    EXPECT_EQ(Named("MGBullet").size(), shotFrames[1].size());
    EXPECT_EQ(Named("Bullet").size(), shotFrames[2].size());
    EXPECT_EQ(static_cast<size_t>(ShotSoundsPlayed()), shots);
}

TEST_F(WeaponsTest, ShotStartsAtTheArmsMuzzleWithMuzzleSpeedPlusTheBodysVelocity) {
    struct Case {
        const char* arm;
        const char* projectile;
        float speed;
    };
    for (const Case& c : {Case{"WimpArm", "Bullet", 45.0f}, Case{"RifleArm", "RFBullet", 120.0f},
                          Case{"MGArm", "MGBullet", 60.0f}}) {
        SCOPED_TRACE(c.arm);
        GameObject* arm = GiveArm(*shooter, kArm2, c.arm);
        arm->physics->state.position = Vector3D(1.6f, -0.4f, 0.25f);
        // The muzzle distance is the look's x scale, whatever it is.
        arm->graphics->second.scaleXYZ = Vector3D(0.7f, 1.0f, 1.0f);
        shooter->body->state.velocity = Vector3D(1, 2, 3);
        // Aim (0, 0.6, 0.8): from the body to the reticle.
        shooter->reticle->second.position = Vector3D(0, 12, 16);
        shooter->framesSinceShot = 33;
        shooter->armSpec[1].cooldown = 0;
        const int soundsBefore = ShotSoundsPlayed();

        shooter->FireWeapon(2);

        const std::vector<GameObject*> shots = Named(c.projectile);
        ASSERT_EQ(shots.size(), 1u);
        GameObject& shot = *shots[0];
        const float muzzle = 0.7f;
        const Vector3D& p = shot.physics->state.position;
        EXPECT_NEAR(p.x, 1.6f, 1e-5f);
        EXPECT_NEAR(p.y, -0.4f + 0.6f * muzzle, 1e-5f);
        EXPECT_NEAR(p.z, 0.25f + 0.8f * muzzle, 1e-5f);
        const Vector3D& v = shot.physics->state.velocity;
        EXPECT_NEAR(v.x, 1.0f, 1e-4f);
        EXPECT_NEAR(v.y, 2.0f + 0.6f * c.speed, 1e-4f);
        EXPECT_NEAR(v.z, 3.0f + 0.8f * c.speed, 1e-4f);
        EXPECT_EQ(shot.shooter, shooter);
        EXPECT_EQ(shot.physics->userData, &shot);
        // Its trail follows the projectile's body and goes with it.
        ASSERT_TRUE(shot.HasEffect());
        ASSERT_TRUE(shot.effect.IsSet());
        EXPECT_EQ((*shot.effect)->pointA, &shot.physics->state.position);
        EXPECT_EQ((*shot.effect)->callback, TrailMotion);
        EXPECT_EQ(shooter->armSpec[1].cooldown, shooter->armSpec[1].cooldownReset);
        EXPECT_EQ(shooter->framesSinceShot, 0);
        EXPECT_EQ(ShotSoundsPlayed(), soundsBefore + 1);
    }
}

TEST_F(WeaponsTest, ShotIsHeardFullByItsLocalShooterAndByDistanceFromTheLocalPlayerOtherwise) {
    // The local player stands at the origin, the other agent 15 away.
    Agent* other = worldData.AddAgent();
    other->body->state.position = Vector3D(15, 0, 0);
    GiveArm(*shooter, kArm1, "WimpArm");
    GiveArm(*other, kArm1, "WimpArm");
    shooter->reticle->second.position = Vector3D(0, 0, 20);
    other->reticle->second.position = Vector3D(15, 0, 20);
    const std::vector<platform::audio::PlayRecord>& plays = soundManager.System()->Plays();
    struct Case {
        Agent* agent;
        float volume;
    };
    // Unplaced for the local shooter; else 0.3 · (30 − 15) / 30 from body to body.
    for (const Case& c : {Case{shooter, 1.0f}, Case{other, 0.15f}}) {
        SCOPED_TRACE(c.agent->playerNumber);
        const size_t before = plays.size();
        c.agent->FireWeapon(1);
        ASSERT_EQ(plays.size(), before + 1);
        const int sound = plays.back().sound;
        EXPECT_TRUE(sound == kSoundLowPowerShot || sound == kSoundMediumPowerShot ||
                    sound == kSoundHighPowerShot);
        EXPECT_NEAR(plays.back().volume, c.volume, 1e-5f);
    }
}

TEST_F(WeaponsTest, ProjectileAndItsTrailLeaveWhenItsLifetimeRunsOut) {
    struct Case {
        const char* arm;
        const char* projectile;
        int lifetime;
    };
    for (const Case& c : {Case{"WimpArm", "Bullet", 140}, Case{"MGArm", "MGBullet", 100}}) {
        SCOPED_TRACE(c.arm);
        GiveArm(*shooter, kArm1, c.arm);
        shooter->reticle->second.position = Vector3D(0, 0, 20);
        shooter->FireWeapon(1);
        for (int tick = 1; tick < c.lifetime; ++tick) {
            RunEffectsFrame();
        }
        EXPECT_EQ(Named(c.projectile).size(), 1u);
        EXPECT_EQ(CountObjects("Ball"), 5);
        RunEffectsFrame();
        EXPECT_TRUE(Named(c.projectile).empty());
        // The trail and its five particles went with it; the links of the agent's arm stay.
        EXPECT_EQ(CountObjects("Ball"), 0);
        for (const EffectEntry& effect : worldData.effects) {
            EXPECT_NE(effect->callback, TrailMotion);
        }
    }
}

TEST_F(WeaponsTest, FiringArmOtherThanOneOrTwoThrows) {
    GiveArm(*shooter, kArm1, "WimpArm");
    for (const int arm : {0, 3, -1, 258}) {
        SCOPED_TRACE(arm);
        try {
            shooter->FireWeapon(arm);
            ADD_FAILURE() << "no exception";
        } catch (const GameException& e) {
            EXPECT_STREQ(e.message, "invalid arm_num recieved");
            EXPECT_STREQ(e.place, "Agent::FireWeapon");
        }
    }
    EXPECT_TRUE(Named("Bullet").empty());
}

TEST_F(WeaponsTest, EmptySlotOrBodilessProjectileFiresNothing) {
    MakeArmSpec(shooter->armSpec[0], "WimpArm");
    const size_t objects = worldData.objects.size();
    const uint32_t random = GetRandomState();
    shooter->FireWeapon(1);
    EXPECT_EQ(worldData.objects.size(), objects);
    EXPECT_EQ(ShotSoundsPlayed(), 0);
    EXPECT_EQ(GetRandomState(), random);

    // An arm whose projectile has no definition, or a weapon with no projectile: refused, and no
    // empty definition is left behind.
    GiveArm(*shooter, kArm1, "WimpArm");
    GiveArm(*shooter, kArm2, "WimpArm");
    shooter->armSpec[0].projectileName = "Missile";
    shooter->armSpec[1].projectileName.clear();
    const size_t before = worldData.objects.size();
    shooter->FireWeapon(1);
    shooter->FireWeapon(2);
    EXPECT_EQ(worldData.objects.size(), before);
    EXPECT_EQ(objectManager.definitions.count("Missile"), 0u);
    EXPECT_EQ(ShotSoundsPlayed(), 0);
}

TEST_F(WeaponsTest, FindFreeArmTakesTheNearestLooseArmWithinRange) {
    Spawn("RifleArm", Vector3D(10.01f, 0, 0));  // just out of range
    Spawn("Head", Vector3D(1, 0, 0));           // not an arm
    GameObject* owned = Spawn("MGArm", Vector3D(2, 0, 0));
    owned->ownerAgent = shooter;
    ObjectReference found;
    EXPECT_FALSE(FindFreeArm(*shooter, found, kPickUpRange));

    GameObject* edge = Spawn("WimpArm", Vector3D(0, 0, -10));  // exactly at the range
    ASSERT_TRUE(FindFreeArm(*shooter, found, kPickUpRange));
    EXPECT_EQ(&*found, edge);

    GameObject* near = Spawn("MGArm", Vector3D(0, 3, 0));
    GameObject* tie = Spawn("RifleArm", Vector3D(0, -3, 0));  // same distance, later in the list
    ASSERT_TRUE(FindFreeArm(*shooter, found, kPickUpRange));
    EXPECT_EQ(&*found, tie);
    ASSERT_TRUE(FindFreeArm(*shooter, found, 3.5f));
    EXPECT_NE(&*found, near);
    EXPECT_EQ(&*found, tie);
}

TEST_F(WeaponsTest, FindFreeArmSkipsArmsWithoutABody) {
    objectManager.definitions["MGArm"] = GameObject();
    objectManager.definitions["MGArm"].name = "MGArm";
    GameObject* bodiless = Spawn("MGArm", Vector3D(0, 0, 0));
    ASSERT_FALSE(bodiless->physics.IsSet());
    ObjectReference found;
    EXPECT_FALSE(FindFreeArm(*shooter, found, kPickUpRange));
    shooter->PickUpArm();
    EXPECT_EQ(shooter->parts[kArm1], nullptr);
}

TEST_F(WeaponsTest, PickUpFillsAnEmptySlotFirstThenReplacesTheNearerArm) {
    struct Case {
        const char* what;
        bool slot1Held;
        bool slot2Held;
        Vector3D newArmAt;
        int expectedSlot;
    };
    // Held arms lie at (-1.6, -0.4, 0) and (1.6, -0.4, 0) from the agent; each case has its own
    // agent far from the others.
    float x = 0.0f;
    for (const Case& c : {Case{"both empty", false, false, Vector3D(0, 0, 5), kArm1},
                          Case{"slot 2 empty", true, false, Vector3D(-3, 0, 0), kArm2},
                          Case{"nearer slot 1", true, true, Vector3D(-3, 0, 0), kArm1},
                          Case{"nearer slot 2", true, true, Vector3D(3, 0, 0), kArm2},
                          Case{"equal distances", true, true, Vector3D(0, 0, 4), kArm2}}) {
        SCOPED_TRACE(c.what);
        x += 1000.0f;
        const Vector3D origin(x, 0, 0);
        Agent* agent = worldData.AddAgent();
        agent->body->state.position = origin;
        // Its own sounds play unplaced, so the pick-up sound is heard whatever the distance.
        worldData.localPlayer = agent->playerNumber;
        GameObject* held1 = c.slot1Held ? GiveArm(*agent, kArm1, "WimpArm") : nullptr;
        GameObject* held2 = c.slot2Held ? GiveArm(*agent, kArm2, "WimpArm") : nullptr;
        GameObject* rifle = Spawn("RifleArm", origin + c.newArmAt);
        const int pickUps = soundManager.PlayCounts()[kSoundGetNewWeapon];

        agent->PickUpArm();

        EXPECT_EQ(agent->parts[c.expectedSlot], rifle);
        EXPECT_EQ(rifle->ownerAgent, agent);
        EXPECT_EQ(ArmNameText(agent->armSpec[c.expectedSlot - kArm1]), "RifleArm");
        EXPECT_EQ(agent->armSpec[c.expectedSlot - kArm1].cooldown, 500);
        GameObject* replaced = c.expectedSlot == kArm1 ? held1 : held2;
        if (replaced != nullptr) {
            EXPECT_EQ(replaced->ownerAgent, nullptr);
        }
        GameObject* kept = c.expectedSlot == kArm1 ? held2 : held1;
        if (kept != nullptr) {
            EXPECT_EQ(kept->ownerAgent, agent);
        }
        EXPECT_EQ(soundManager.PlayCounts()[kSoundGetNewWeapon], pickUps + 1);
    }
}

TEST_F(WeaponsTest, APersonsSecondPickUpPassesOverTheArmJustSwappedOut) {
    // Holding two arms, with a rifle and then a machine gun lying beside the first.
    GiveArm(*shooter, kArm1, "WimpArm");
    GiveArm(*shooter, kArm2, "WimpArm");
    GameObject* wimp = shooter->parts[kArm1];
    GameObject* rifle = Spawn("RifleArm", Vector3D(-2.5f, -0.4f, 0));
    shooter->PickUpArm();
    ASSERT_EQ(shooter->parts[kArm1], rifle);
    ASSERT_EQ(wimp->ownerAgent, nullptr);
    // E again: the dropped arm is the nearest loose one, yet nothing is taken.
    shooter->PickUpArm();
    EXPECT_EQ(shooter->parts[kArm1], rifle);
    EXPECT_EQ(wimp->ownerAgent, nullptr);
    // Another arm in reach is taken, and that ends the pass over the first.
    GameObject* gun = Spawn("MGArm", Vector3D(-3.5f, -0.4f, 0));
    shooter->PickUpArm();
    EXPECT_EQ(shooter->parts[kArm1], gun);
    EXPECT_EQ(wimp->shooter, nullptr);
    // A bot keeps the old rule: its nearest loose arm, even the one it has just dropped.
    shooter->SetBot(true);
    ASSERT_EQ(rifle->ownerAgent, nullptr);
    GameObject* nearest =
        lengthSquared(rifle->physics->state.position) < lengthSquared(wimp->physics->state.position)
            ? rifle
            : wimp;
    shooter->PickUpArm();
    EXPECT_EQ(nearest->ownerAgent, shooter);
}

TEST_F(WeaponsTest, PickUpWithNothingInReachDoesNothing) {
    Spawn("MGArm", Vector3D(0, 11, 0));
    shooter->PickUpArm();
    EXPECT_EQ(shooter->parts[kArm1], nullptr);
    EXPECT_EQ(soundManager.PlayCounts()[kSoundGetNewWeapon], 0);
}

class HitTest : public WeaponsTest {
  protected:
    void SetUp() override {
        WeaponsTest::SetUp();
        victim = worldData.AddAgent();
        head = Spawn("Head", Vector3D(0, 0, 0));
        SHONode spring;
        spring.damping = 40.0f;
        spring.K = 500.0f;
        head->physics->SetOscillator(spring);
    }

    float K() const { return head->physics->oscillator->K; }

    GameObject* Shot(const char* name, const Vector3D& at) {
        GameObject* shot = Spawn(name, at);
        shot->shooter = shooter;
        return shot;
    }

    Agent* victim = nullptr;
    GameObject* head = nullptr;
};

TEST_F(HitTest, DamageScalesWithStrengthDirectnessAndImpactSpeed) {
    struct Case {
        const char* what;
        const char* projectile;
        Vector3D from;
        float expectedK;
    };
    const Vector3D contact(0, 0, -0.6f);
    const Vector3D impact(0, 0, 30);
    for (const Case& c : {
             // Straight at the centre: directness 1; 9 · 1 · 30 · 0.4 = 108.
             Case{"head-on", "Bullet", Vector3D(0, 0, -2), 500.0f - 108.0f},
             Case{"head-on MG", "MGBullet", Vector3D(0, 0, -2), 500.0f - 120.0f},
             Case{"head-on rifle", "RFBullet", Vector3D(0, 0, -2), 500.0f - 120.0f},
             // Across the contact, at right angles to the centre: no damage.
             Case{"grazing", "Bullet", Vector3D(-2, 0, -0.6f), 500.0f},
             // From the far side of the contact: directness -1 raises K.
             Case{"from behind", "Bullet", Vector3D(0, 0, 1), 500.0f + 108.0f},
         }) {
        SCOPED_TRACE(c.what);
        head->physics->oscillator->K = 500.0f;
        GameObject* shot = Shot(c.projectile, c.from);
        AgentHitHandler(head, shot, impact, contact);
        EXPECT_NEAR(K(), c.expectedK, 1e-3f);
        EXPECT_EQ(head->lastHitter, shooter);
    }
}

TEST_F(HitTest, HitSoundsAndThrowsAStrengthThirdSparkBurstAtTheContact) {
    // Strength 9 and 10 both give 3 sparks: the third is an integer division.
    for (const char* projectile : {"Bullet", "MGBullet", "RFBullet"}) {
        SCOPED_TRACE(projectile);
        const int sounds = soundManager.PlayCounts()[kSoundLightDamageImpact];
        GameObject* shot = Shot(projectile, Vector3D(0, 0, -2));
        const Vector3D contact(0, 0, -0.6f);
        AgentHitHandler(head, shot, Vector3D(0, 0, 30), contact);
        EXPECT_EQ(soundManager.PlayCounts()[kSoundLightDamageImpact], sounds + 1);
        ASSERT_EQ(worldData.effects.size(), 1u);
        const Emitter& burst = *worldData.effects.front();
        EXPECT_TRUE(burst.burst);
        EXPECT_EQ(burst.frames, 1u);
        EXPECT_EQ(burst.count, 3u);
        EXPECT_EQ(burst.position, contact);
        EXPECT_EQ(burst.direction, Vector3D(0, 1, 0));
        EXPECT_FLOAT_EQ(burst.speed, 5.0f);
        EXPECT_FLOAT_EQ(burst.azimuthSpread, 6.2831855f);
        EXPECT_FLOAT_EQ(burst.elevationSpread, 3.1415927f);
        EXPECT_EQ(burst.colour, Vector3D(0.9f, 0.2f, 0.0f));
        // The handler leaves the projectile alone.
        EXPECT_EQ(Named(projectile).size(), 1u);
        worldData.effects.clear();
    }
}

TEST_F(HitTest, HitIsHeardFromTheLocalPlayersBodyAtTheContact) {
    // The local player (the shooter) stands at the origin; the contact lies 15 away from it.
    head->physics->state.position = Vector3D(9, 12, 0.6f);
    GameObject* shot = Shot("MGBullet", Vector3D(9, 12, -2));
    const std::vector<platform::audio::PlayRecord>& plays = soundManager.System()->Plays();
    const size_t before = plays.size();
    AgentHitHandler(head, shot, Vector3D(0, 0, 30), Vector3D(9, 12, 0));
    ASSERT_EQ(plays.size(), before + 1);
    EXPECT_EQ(plays.back().sound, kSoundLightDamageImpact);
    EXPECT_NEAR(plays.back().volume, 0.3f * (30.0f - 15.0f) / 30.0f, 1e-5f);
}

TEST_F(HitTest, NonProjectilesAndMissingUserDataDoNothing) {
    GameObject* arm = Spawn("RifleArm", Vector3D(0, 0, -2));
    arm->shooter = shooter;
    GameObject* shot = Shot("Bullet", Vector3D(0, 0, -2));
    const Vector3D contact(0, 0, -0.6f);
    AgentHitHandler(head, arm, Vector3D(0, 0, 30), contact);
    AgentHitHandler(head, nullptr, Vector3D(0, 0, 30), contact);
    AgentHitHandler(nullptr, shot, Vector3D(0, 0, 30), contact);
    EXPECT_EQ(K(), 500.0f);
    EXPECT_EQ(head->lastHitter, nullptr);
    EXPECT_TRUE(worldData.effects.empty());
    EXPECT_EQ(soundManager.PlayCounts()[kSoundLightDamageImpact], 0);
}

TEST_F(HitTest, ShotThroughThePhysicsStepWeakensTheTargetPart) {
    GiveArm(*shooter, kArm1, "WimpArm");
    victim->body->state.position = Vector3D(-1.6f, -0.4f, 12.0f);
    GameObject* torso = Spawn("Torso", victim->body->state.position);
    victim->AttachPart(kTorso, torso);
    shooter->reticle->second.position = Vector3D(0, 0, 20);
    shooter->FireWeapon(1);
    const float before = torso->physics->oscillator->K;
    for (int step = 0; step < 30 && torso->lastHitter == nullptr; ++step) {
        physicsEngine.Step(60.0f);
    }
    EXPECT_EQ(torso->lastHitter, shooter);
    EXPECT_LT(torso->physics->oscillator->K, before);
}

}  // namespace

namespace {

// Moves an agent with its parts and their anchors, so the springs keep their rest lengths.
void MoveAgent(Agent& agent, const Vector3D& to) {
    const Vector3D delta = to - agent.body->state.position;
    agent.body->state.position = to;
    for (GameObject* part : agent.parts) {
        if (part != nullptr) {
            part->physics->state.position += delta;
            part->physics->oscillator->anchorPt += delta;
        }
    }
}

// One frame of the loop as far as weapons reach: commands, physics, timers and removals, the
// agents, the effects.
void RunMatchFrame() {
    messageHandler.ProcessMessages(worldData.agentCount);
    objectManager.FlushPendingRemovals();
    physicsEngine.Step(60.0f);
    UpdateTimers();
    objectManager.FlushPendingRemovals();
    for (int i = 0; i < worldData.agentCount; ++i) {
        worldData.agents[static_cast<size_t>(i)]->Update();
    }
    for (auto& effect : worldData.effects) {
        effect->Update();
    }
    worldData.effects.remove_if([](const EffectEntry& e) { return e->finished; });
}

TEST_F(HitTest, HeldFireKnocksOffTheTorsoInItsPathAndScoresTheKill) {
    worldData.matchState = MatchState::Deathmatch;
    messageHandler.commandTable = [](const Message& m) {
        return ApplyAgentCommand(m.player, m.code, m.a, m.b);
    };
    shooter->Respawn();
    victim->Respawn();
    MoveAgent(*shooter, Vector3D(0, 0, 0));
    // The victim's torso stands where arm 1's shots pass, 15 ahead; arm 2's pass it by.
    MoveAgent(*victim, Vector3D(-1.6f, -0.4f, 15.0f));
    int frame = 0;
    for (; frame < 400 && victim->framesAlive == frame; ++frame) {
        FireReadyArms(-1);
        RunMatchFrame();
    }
    // A wimp shot takes about 160 off a spring: a few hits (the second shot leaves at frame 47)
    // knock the torso off well before frame 400, and the kill is the shooter's.
    EXPECT_GT(frame, 48);
    EXPECT_LT(frame, 400);
    EXPECT_EQ(worldData.scores[0], 1);
    EXPECT_EQ(worldData.scores[1], 0);
    EXPECT_GT(soundManager.PlayCounts()[kSoundLightDamageImpact], 0);
}

}  // namespace
