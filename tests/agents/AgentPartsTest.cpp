/*
 * Checks how parts join an agent and leave it. Attaching takes a loose object's gravity, friction
 * and fade timer away and hangs it on a spring; detaching reverses this and leaves the object
 * lying in the world. Links are effects that read positions and spring constants through pointers
 * into the parts' bodies. Other tests delete agents and shut managers down in order, to show that
 * an agent removes what is its own and nothing else.
 */
#include "agents/Weapons.h"
#include "tests/agents/AgentFixture.h"

namespace {

using AgentPartsTest = AgentFixture;

// The object stays in the world after the local reference goes, so the plain pointer remains good.
// The name must have a definition with a body, since the position is written without a check.
GameObject* Spawn(const std::string& name, const Vector3D& at) {
    const ObjectReference made = objectManager.SpawnObject(worldData, name);
    made->physics->state.position = at;
    return &*made;
}

// A timer's object may have left the world, so IsListed is asked before the object is compared.
bool HasTimer(const GameObject* object) {
    for (const auto& timer : timerList.timers) {
        if (TimedObject(*timer).IsListed() && &*TimedObject(*timer) == object) {
            return true;
        }
    }
    return false;
}

TEST_F(AgentPartsTest, AttachHangsThePartOnASpringWithoutGravityOrFriction) {
    LoadStage();
    // AddAgent gives an agent without parts, unlike SeatAgent, so the arm will be its only one.
    Agent* agent = worldData.AddAgent();
    agent->body->state.position = Vector3D(1, 2, 3);
    GameObject* arm = Spawn("RifleArm", Vector3D(9, 9, 9));
    // Loose, as a weapon pickup lies: gravity and friction.
    arm->physics->SetGravity(PGravNode());
    arm->physics->SetFriction(FrictionNode());
    AddFadeTimer(1800, arm);
    ASSERT_TRUE(HasTimer(arm));

    agent->AttachPart(kArm2, arm);
    EXPECT_EQ(agent->parts[kArm2], arm);
    EXPECT_EQ(arm->ownerAgent, agent);
    EXPECT_FALSE(HasTimer(arm));
    const PHYObject& body = *arm->physics;
    EXPECT_EQ(body.gravity, nullptr);
    EXPECT_EQ(body.friction, nullptr);
    ASSERT_NE(body.oscillator, nullptr);
    EXPECT_EQ(body.oscillator->damping, 40.0f);
    EXPECT_EQ(body.oscillator->K, 400.0f);
    EXPECT_FALSE(body.oscillator->disabled);
    // Not yet rotated: the next update turns the anchor.
    EXPECT_EQ(body.oscillator->anchorPt, Vector3D(1, 2, 3) + kRestOffsets[kArm2]);
    EXPECT_EQ(body.userData, arm);
    ASSERT_NE(body.collision, nullptr);
    EXPECT_EQ(body.collision->callback, &AgentHitHandler);
    EXPECT_EQ(ArmNameText(agent->armSpec[1]), "RifleArm");
    // A new arm is not ready at once: 500 at 17 a frame takes 30 updates to reach 0.
    EXPECT_EQ(agent->armSpec[1].cooldown, 500);
    // No torso: no link.
    EXPECT_TRUE(worldData.effects.empty());
}

TEST_F(AgentPartsTest, SpringConstantsAtAttachFollowTheSlot) {
    LoadStage();
    Agent& agent = SeatAgent();
    // Indexed by slot. The arms start at 400, below the cap of 500, and need 200 updates at half a
    // unit to reach it.
    const float expected[kSlotCount] = {500, 500, 400, 400, 500, 500};
    for (int slot = 0; slot < kSlotCount; ++slot) {
        EXPECT_EQ(K(agent, slot), expected[slot]) << slot;
        EXPECT_EQ(agent.parts[slot]->physics->oscillator->damping, 40.0f);
    }
}

// A link is made when another part is attached while the torso is present. A torso attached after
// the head makes none for it, so a body built by hand needs its torso first. Links have their own
// index without the torso: head 0, arm1 1, leg1 3, leg2 4.
TEST_F(AgentPartsTest, LinksJoinTheTorsoToEveryOtherPartOnlyWhileTheTorsoIsThere) {
    LoadStage();
    Agent* agent = worldData.AddAgent();
    agent->AttachPart(kHead, Spawn("Head", Vector3D(0, 2, 0)));
    EXPECT_TRUE(worldData.effects.empty());
    EXPECT_FALSE(agent->links[0].IsSet());
    agent->AttachPart(kTorso, Spawn("Torso", Vector3D(0, 0, 0)));
    EXPECT_TRUE(worldData.effects.empty());
    GameObject* leg = Spawn("Leg", Vector3D(0, -2, 0));
    agent->AttachPart(kLeg1, leg);
    ASSERT_EQ(worldData.effects.size(), 1u);
    ASSERT_TRUE(agent->links[3].IsSet());
    const Emitter& link = **agent->links[3];
    // The link holds addresses, not copies, so it follows both parts as they move and must be gone
    // before either body is.
    EXPECT_EQ(link.pointA, &leg->physics->state.position);
    EXPECT_EQ(link.pointB, &agent->parts[kTorso]->physics->state.position);
    EXPECT_EQ(link.strengthSource, &leg->physics->oscillator->K);
    EXPECT_EQ(link.count, 15u);
    EXPECT_EQ(link.framesTotal, 60u);
    agent->DetachPart(kLeg1);
    EXPECT_TRUE(worldData.effects.empty());
    EXPECT_FALSE(agent->links[3].IsSet());
}

// Addresses are compared, since the link reads the spring live. After the Update the head has
// 200.5 and the torso 300.5, so the head's link reads the head; leg2 at 500 is stronger than the
// torso, so its link reads the torso.
TEST_F(AgentPartsTest, LinkStrengthFollowsTheWeakerSpring) {
    LoadStage();
    Agent& agent = SeatAgent();
    K(agent, kTorso) = 300.0f;
    K(agent, kHead) = 200.0f;
    agent.Update();
    EXPECT_EQ((*agent.links[0])->strengthSource, &K(agent, kHead));
    EXPECT_EQ((*agent.links[4])->strengthSource, &K(agent, kTorso));
    // Equal springs take the torso's.
    K(agent, kArm1) = K(agent, kTorso);
    agent.Update();
    EXPECT_EQ((*agent.links[1])->strengthSource, &K(agent, kTorso));
}

TEST_F(AgentPartsTest, DetachDropsThePartWithGravityFrictionAFadeAndASound) {
    LoadStage();
    Agent& agent = SeatAgent();
    Agent& shooter = SeatAgent();
    struct Case {
        int slot;
        int ticks;
    };
    for (const Case c :
         {Case{kHead, 900}, Case{kArm1, 1800}, Case{kLeg2, 900}, Case{kTorso, 900}}) {
        SCOPED_TRACE(c.slot);
        GameObject* part = agent.parts[c.slot];
        part->lastHitter = &shooter;
        const size_t links = worldData.effects.size();
        const int sounds = Plays(kSoundBallSeparation);
        agent.DetachPart(c.slot);
        EXPECT_EQ(agent.parts[c.slot], nullptr);
        EXPECT_EQ(part->ownerAgent, nullptr);
        EXPECT_EQ(agent.lastHitter, &shooter);
        const PHYObject& body = *part->physics;
        EXPECT_EQ(body.oscillator, nullptr);
        ASSERT_NE(body.gravity, nullptr);
        EXPECT_FALSE(body.gravity->disabled);
        EXPECT_DOUBLE_EQ(body.gravity->G, 0.000667);
        EXPECT_EQ(body.gravity->falloffRate, 2);
        ASSERT_NE(body.friction, nullptr);
        EXPECT_FALSE(body.friction->disabled);
        EXPECT_EQ(body.friction->mew, 0.5f);
        EXPECT_EQ(body.collision->callback, nullptr);
        // A head, arm or leg takes its own link with it. The torso goes last, with arm2 and leg1
        // still on, and detaching it leaves their two links in the count.
        EXPECT_EQ(worldData.effects.size(), c.slot == kTorso ? links : links - 1);
        EXPECT_EQ(Plays(kSoundBallSeparation), sounds + 1);
        ASSERT_FALSE(timerList.timers.empty());
        // The new timer is the last in the list and has not run yet, so it still shows its full
        // time: 1800 for an arm, 900 for the other parts.
        const auto& timer = timerList.timers.back();
        EXPECT_EQ(&*TimedObject(*timer), part);
        EXPECT_EQ(timer->Remaining(), c.ticks);
    }
    // An arm slot keeps its ArmSpec after the arm is gone.
    EXPECT_EQ(ArmNameText(agent.armSpec[0]), "WimpArm");
}

TEST_F(AgentPartsTest, ObjectsWithoutABodyOrWithAnOwnerAreRefused) {
    LoadStage();
    Agent& agent = SeatAgent();
    Agent& other = SeatAgent();
    GameObject* head = agent.parts[kHead];
    // An unknown definition has no halves.
    const ObjectReference ghost = objectManager.SpawnObject(worldData, "NoSuchThing");
    agent.AttachPart(kHead, &*ghost);
    agent.AttachPart(kHead, nullptr);
    agent.AttachPart(kHead, other.parts[kHead]);
    agent.AttachPart(6, Spawn("Head", Vector3D::ZERO));
    agent.AttachPart(-1, Spawn("Head", Vector3D::ZERO));
    EXPECT_EQ(agent.parts[kHead], head);
    EXPECT_EQ(other.parts[kHead]->ownerAgent, &other);
    // Nothing is compared for these calls: the slots run from 0 to 5, and a number outside them
    // must simply do nothing.
    agent.DetachPart(6);
    agent.DetachPart(-1);
}

TEST_F(AgentPartsTest, DestroyingAnAgentLeavesItsPartsLooseInTheWorld) {
    LoadStage();
    Agent& agent = SeatAgent();
    GameObject* torso = agent.parts[kTorso];
    const size_t bodies = physicsEngine.Bodies().size();
    worldData.DeleteAgents();
    EXPECT_EQ(torso->ownerAgent, nullptr);
    EXPECT_EQ(torso->physics->oscillator, nullptr);
    // The agent's own body is gone; the parts' bodies stay.
    EXPECT_EQ(physicsEngine.Bodies().size(), bodies - 1);
    EXPECT_EQ(worldData.effects.size(), 0u);
}

TEST_F(AgentPartsTest, DestroyingAnAgentRemovesOnlyItsOwnReticle) {
    LoadStage();
    Agent& first = SeatAgent();
    Agent& second = SeatAgent();
    const BillboardHandle other = graphicsManager.AddBillboard(L"other");
    const size_t billboards = graphicsManager.Billboards().size();
    // The entries' addresses tell the two reticles apart, because their key is the same.
    const Billboard* firstMark = &first.reticle->second;
    const Billboard* secondMark = &second.reticle->second;
    // Both reticles share one key: the second agent must take its own, not the first listed.
    delete worldData.agents[1];
    // Cleared so that the world does not delete the same agent again.
    worldData.agents[1] = nullptr;
    EXPECT_EQ(graphicsManager.Billboards().size(), billboards - 1);
    bool firstListed = false;
    for (const auto& entry : graphicsManager.Billboards()) {
        EXPECT_NE(&entry.second, secondMark);
        firstListed = firstListed || &entry.second == firstMark;
    }
    EXPECT_TRUE(firstListed);
    EXPECT_EQ(other->first, L"other");
}

TEST_F(AgentPartsTest, AgentsStillSeatedAtShutdownOutliveTheGraphicsManager) {
    // Shutdown stops the graphics manager before the world data: the reticles are gone with
    // its lists by the time the agents are deleted.
    LoadStage();
    SeatAgent();
    SeatAgent();
    graphicsManager.destroy();
    worldData.destroy();
    EXPECT_EQ(worldData.agentCount, 0);
    EXPECT_TRUE(graphicsManager.Billboards().empty());
}

}  // namespace
