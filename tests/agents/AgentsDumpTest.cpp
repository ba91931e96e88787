/*
 * Checks the JSON that DumpAgents makes of the seated agents: one entry for each, in seat order,
 * with its state, parts and arms. The test sets distinct values first and then compares them field
 * by field.
 */
#include "agents/AgentsDump.h"
#include "tests/agents/AgentFixture.h"

namespace {

using AgentsDumpTest = AgentFixture;

TEST_F(AgentsDumpTest, EachSeatedAgentDumpsItsFieldsPartsAndArms) {
    LoadStage();
    worldData.matchState = MatchState::Deathmatch;
    Agent& agent = SeatAgent();
    SeatAgent().SetBot(true);
    agent.DetachPart(kLeg2);
    agent.pitch = 0.25f;
    // Yaw is held by the walker, pitch by the agent itself; the dump puts both side by side.
    agent.Walker().yaw = -0.5f;
    agent.framesAlive = 12;
    K(agent, kHead) = 321.5f;
    agent.armSpec[1].cooldown = 83;

    const nlohmann::json dump = DumpAgents();
    ASSERT_EQ(dump.size(), 2u);
    const nlohmann::json& first = dump[0];
    EXPECT_EQ(first["player"], 0);
    EXPECT_EQ(first["team"], -1);
    EXPECT_EQ(first["isBot"], false);
    EXPECT_EQ(dump[1]["isBot"], true);
    // Written as floats, because 25.4f widened to double differs from a plain 25.4.
    EXPECT_EQ(first["position"], nlohmann::json::array({44.0f, 25.4f, 0.0f}));
    EXPECT_EQ(first["velocity"], nlohmann::json::array({0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(first["onGround"], false);
    EXPECT_EQ(first["pitch"], 0.25);
    EXPECT_EQ(first["yaw"], -0.5);
    EXPECT_EQ(first["framesAlive"], 12);
    // An empty slot keeps its key and dumps as null.
    EXPECT_TRUE(first["parts"]["leg2"].is_null());
    const nlohmann::json& head = first["parts"]["head"];
    EXPECT_EQ(head["name"], "Head");
    EXPECT_EQ(head["K"], 321.5);
    const Vector3D& at = agent.parts[kHead]->physics->state.position;
    EXPECT_EQ(head["position"], nlohmann::json::array({at.x, at.y, at.z}));
    for (const char* key : {"torso", "arm1", "arm2", "leg1"}) {
        EXPECT_TRUE(first["parts"][key].is_object()) << key;
    }
    ASSERT_EQ(first["arms"].size(), 2u);
    EXPECT_EQ(first["arms"][1]["armName"], "WimpArm");
    EXPECT_EQ(first["arms"][1]["cooldown"], 83);
}

}  // namespace
