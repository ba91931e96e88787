// The world transfer: the host sends its whole world once to a joining client, which throws
// its own away and rebuilds the host's. Afterwards only commands travel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "agents/Agent.h"
#include "agents/BotBrain.h"
#include "agents/Weapons.h"
#include "core/GameFlow.h"
#include "core/MessageHandler.h"
#include "core/Random.h"
#include "frontend/Hud.h"
#include "frontend/Screens.h"
#include "input/BindingTargets.h"
#include "mapdata/GameObject.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/MatchControl.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"
#include "physics/PHYObject.h"
#include "platform/clock/Clock.h"

namespace {

// Resends of a pass come at most this often while the first acknowledgement is missing.
constexpr uint32_t kResendMs = 100;
// A peer that completes nothing for this long has gone.
constexpr uint32_t kTransferSilenceMs = 5000;
// A joining client that hears nothing of its transfer sends Joined again this often.
constexpr uint32_t kJoinedAgainMs = 200;

// WorldSetup.
constexpr size_t kSetupSequence = 8;
constexpr size_t kSetupStage = 9;
constexpr size_t kSetupStageField = 256;
// The sender writes at most 80 bytes with the NUL; a longer name is refused.
constexpr size_t kMaxStageBytes = 80;
constexpr size_t kSetupPickups = 265;
constexpr size_t kSetupMatchTime = 269;
// Lockstep state in the setup's free bytes: the random generator, the match mode, the shared
// network frame counter, the eight scores.
constexpr size_t kSetupRandom = 273;
constexpr size_t kSetupMatchState = 277;
constexpr size_t kSetupNetFrame = 278;
constexpr size_t kSetupScores = 286;
// The skill the bots play at (1 to 5) and the bots' shared strafe interval; 0: not present.
constexpr size_t kSetupBotSkill = 318;
constexpr size_t kSetupStrafeInterval = 319;

// NetworkObjects and LiveObjects.
constexpr int kObjectsPerPacket = 15;
constexpr size_t kObjectEntrySize = 64;
constexpr size_t kObjectCount = 968;
constexpr size_t kObjectNameSize = 8;

// AgentState.
constexpr size_t kRecordSize = 65;
constexpr size_t kRecordsAt = 8;
constexpr size_t kArm1Name = 398;
constexpr size_t kArm2Name = 406;
constexpr size_t kBody = 414;
constexpr size_t kSphereCenter = 470;
constexpr size_t kSphereRadius = 482;
constexpr size_t kDownOffset = 486;
constexpr size_t kFacing = 498;
constexpr size_t kYaw = 510;
constexpr size_t kForward = 514;
constexpr size_t kWalkInput = 526;
constexpr size_t kOnGround = 538;
constexpr size_t kLeaveMargin = 539;
constexpr size_t kJumpSpeed = 543;
constexpr size_t kOrientation = 547;
constexpr size_t kYawAgain = 583;
constexpr size_t kPitch = 587;
constexpr size_t kTeam = 591;
// Lockstep state of the agent in the packet's free bytes.
constexpr size_t kExtraOnGround = 592;
constexpr size_t kExtraJumpCharged = 593;
constexpr size_t kExtraIsBot = 594;
constexpr size_t kExtraMagHead = 595;
constexpr size_t kExtraJumpCharge = 596;
constexpr size_t kExtraStride = 600;
constexpr size_t kExtraFramesSinceShot = 604;
constexpr size_t kExtraFramesAlive = 608;
constexpr size_t kExtraYawInput = 612;
constexpr size_t kExtraPitchRate = 616;
constexpr size_t kExtraCooldowns = 620;   // 2 × int32
constexpr size_t kExtraLastHitter = 628;  // player number, 255 none
constexpr size_t kExtraSpringK = 629;     // 6 × f32 in wire order
constexpr size_t kExtraMoveInput = 653;   // 3 × f32
constexpr size_t kExtraWalkSpeed = 665;
constexpr size_t kExtraPartOffsets = 669;       // 6 × 3 × f32 in wire order, to 741
constexpr size_t kExtraPartHitters = 741;       // 6 × u8 in wire order: player numbers, 255 none
constexpr size_t kExtraRespawnCountdown = 747;  // frames left down, 0 up
constexpr size_t kExtraAdriftFrames = 751;
constexpr size_t kExtraLongestAdrift = 755;
constexpr size_t kExtraLastLostSlot = 759;  // int8, -1 none
constexpr size_t kExtraEscapeFrames = 760;
// The platform the walker stands on: which list (0 none, 1 the live objects sent, 2 the
// network objects sent) and its place among them.
constexpr size_t kExtraLandmarkList = 764;
constexpr size_t kExtraLandmarkIndex = 765;
constexpr uint8_t kLandmarkLive = 1;
constexpr uint8_t kLandmarkNetwork = 2;

// WorldEnd.
constexpr size_t kEndCount = 8;
constexpr size_t kEndPlayer = 12;
// The newcomer's machine id, so that a machine still joining takes only its own pass.
constexpr size_t kEndNewcomer = 16;

// WorldEnd's free bytes: the number of WorldExtra packets of the pass.
constexpr size_t kEndExtras = 20;

// WorldExtra: byte 7 the number of entries; offset 1000 the index of the first live object
// they describe; 16-byte entries from offset 8: flags, the gravity falloff, the friction
// coefficient, the shooter and the last hitter (player numbers, 255 none), the fade timer's
// total and remaining ticks (-1 none).
constexpr size_t kExtraEntrySize = 16;
constexpr int kExtrasPerPacket = 62;
constexpr size_t kExtraFirst = 1000;
constexpr uint8_t kHasGravity = 1;
constexpr uint8_t kGravityOff = 2;
constexpr uint8_t kHasFriction = 4;
constexpr uint8_t kFrictionOff = 8;
constexpr uint8_t kBodyNamesObject = 16;

// WorldAck: which acknowledgement (1 all packets in, 2 world rebuilt).
constexpr size_t kAckStage = 8;

// Every packet of a pass: its place in the pass from 1 (setup, snapshot packets, extras, end)
// and the pass's number; 0 in either: a pass of the plain layout, taken in arrival order.
constexpr size_t kPassPosition = 1008;
constexpr size_t kPassNumber = 1010;
constexpr uint16_t kMaxPassPackets = 1024;

// Part records in wire order, and the arm-name field of the arm slots.
constexpr int kWireSlots[6] = {kTorso, kHead, kArm2, kArm1, kLeg2, kLeg1};

void WriteVector(Packet& packet, size_t at, const Vector3D& v) {
    packet.Write<float>(at, v.x);
    packet.Write<float>(at + 4, v.y);
    packet.Write<float>(at + 8, v.z);
}

Vector3D ReadVector(const Packet& packet, size_t at) {
    return Vector3D(packet.Read<float>(at), packet.Read<float>(at + 4), packet.Read<float>(at + 8));
}

// Position, velocity, angular position and angular velocity: 14 floats.
void WriteBody(Packet& packet, size_t at, const PHYData& state) {
    WriteVector(packet, at, state.position);
    WriteVector(packet, at + 12, state.velocity);
    packet.Write<float>(at + 24, state.angularPosition.x);
    packet.Write<float>(at + 28, state.angularPosition.y);
    packet.Write<float>(at + 32, state.angularPosition.z);
    packet.Write<float>(at + 36, state.angularPosition.w);
    packet.Write<float>(at + 40, state.angularVelocity.x);
    packet.Write<float>(at + 44, state.angularVelocity.y);
    packet.Write<float>(at + 48, state.angularVelocity.z);
    packet.Write<float>(at + 52, state.angularVelocity.w);
}

void ReadBody(const Packet& packet, size_t at, PHYData& state) {
    state.position = ReadVector(packet, at);
    state.velocity = ReadVector(packet, at + 12);
    state.angularPosition = Quaternion(packet.Read<float>(at + 24), packet.Read<float>(at + 28),
                                       packet.Read<float>(at + 32), packet.Read<float>(at + 36));
    state.angularVelocity = Vector4D(packet.Read<float>(at + 40), packet.Read<float>(at + 44),
                                     packet.Read<float>(at + 48), packet.Read<float>(at + 52));
}

bool FiniteRange(const Packet& packet, size_t at, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        if (!std::isfinite(packet.Read<float>(at + 4 * k))) {
            return false;
        }
    }
    return true;
}

// The characters up to the first NUL or up to `size`.
std::string ReadName(const Packet& packet, size_t at, size_t size) {
    std::string name;
    for (size_t k = 0; k < size && packet.bytes[at + k] != 0; ++k) {
        name.push_back(static_cast<char>(packet.bytes[at + k]));
    }
    return name;
}

void WriteName(Packet& packet, size_t at, const std::string& name, size_t size) {
    for (size_t k = 0; k < size; ++k) {
        packet.bytes[at + k] = k < name.size() ? static_cast<uint8_t>(name[k]) : 0;
    }
}

// The setup's stage name when it is a bare file name under 80 bytes; empty otherwise.
bool SetupStage(const Packet& setup, std::string& name) {
    name.clear();
    size_t length = 0;
    while (length < kSetupStageField && setup.bytes[kSetupStage + length] != 0) {
        ++length;
    }
    if (length >= kMaxStageBytes) {
        return false;
    }
    name = ReadName(setup, kSetupStage, length);
    if (name.empty() || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos || name.find("..") != std::string::npos) {
        return false;
    }
    return true;
}

bool IsSnapshotKind(PacketKind kind) {
    return kind == PacketKind::NetworkObjects || kind == PacketKind::LiveObjects ||
           kind == PacketKind::AgentState;
}

PHYObject* BodyOf(GameObject* object) {
    return object != nullptr && object->HasPhysics() ? &*object->physics : nullptr;
}

void AppendObjects(std::vector<Packet>& list, const std::list<GameObject*>& objects,
                   PacketKind kind, const std::set<const GameObject*>& skip, uint32_t gameId,
                   uint8_t sequence) {
    Packet packet = Packet::Make(gameId, sequence, kind, kPacketMarker);
    int count = 0;
    for (const GameObject* object : objects) {
        if (skip.count(object) != 0 || object->name == "Ball") {
            continue;
        }
        // Names on the wire hold at most 8 characters; longer ones would be cut and found
        // under another name, so they are not sent.
        if (object->name.size() > kObjectNameSize || !object->HasPhysics()) {
            continue;
        }
        const size_t at = 8 + kObjectEntrySize * static_cast<size_t>(count);
        WriteName(packet, at, object->name, kObjectNameSize);
        WriteBody(packet, at + 8, object->physics->state);
        if (++count == kObjectsPerPacket) {
            packet.SetByte7(kPacketMarker);
            packet.Write<uint8_t>(kObjectCount, static_cast<uint8_t>(count));
            list.push_back(packet);
            packet = Packet::Make(gameId, sequence, kind, kPacketMarker);
            count = 0;
        }
    }
    if (count > 0) {
        packet.Write<uint8_t>(kObjectCount, static_cast<uint8_t>(count));
        list.push_back(packet);
    }
}

// The live objects a snapshot sends, in its order.
std::vector<GameObject*> SentLiveObjects() {
    std::set<const GameObject*> parts;
    for (int i = 0; i < worldData.agentCount; ++i) {
        if (const Agent* agent = worldData.agents[i]) {
            for (const GameObject* part : agent->parts) {
                if (part != nullptr) {
                    parts.insert(part);
                }
            }
        }
    }
    std::vector<GameObject*> sent;
    for (GameObject* object : worldData.objects) {
        if (parts.count(object) == 0 && object->name != "Ball" &&
            object->name.size() <= kObjectNameSize && object->HasPhysics()) {
            sent.push_back(object);
        }
    }
    return sent;
}

// The skill the bots of this world play at: a bot's brain's (all are made at one skill; the
// autopilot's own brain at the local seat plays at another), else the skill new bots get. A
// client's own pass (its replay) so names the game's skill, not this machine's.
int BotSkillOfGame() {
    for (int i = 0; i < worldData.agentCount; ++i) {
        const Agent* agent = worldData.agents[i];
        if (agent != nullptr && agent->brain != nullptr && i != worldData.localPlayer) {
            return agent->brain->skill;
        }
    }
    return CurrentBotSkill();
}

// The network objects a snapshot sends, in its order.
std::vector<GameObject*> SentNetworkObjects() {
    std::vector<GameObject*> sent;
    for (GameObject* object : worldData.networkObjects) {
        if (object->name != "Ball" && object->name.size() <= kObjectNameSize &&
            object->HasPhysics()) {
            sent.push_back(object);
        }
    }
    return sent;
}

// Where `landmark` stands among the objects a snapshot sends: the list and the place.
std::pair<uint8_t, uint16_t> PlaceOfLandmark(const PHYObject* landmark) {
    if (landmark == nullptr) {
        return {0, 0};
    }
    const std::vector<GameObject*> lists[2] = {SentLiveObjects(), SentNetworkObjects()};
    for (uint8_t list = 0; list < 2; ++list) {
        for (size_t k = 0; k < lists[list].size(); ++k) {
            if (BodyOf(lists[list][k]) == landmark) {
                return {static_cast<uint8_t>(list + 1), static_cast<uint16_t>(k)};
            }
        }
    }
    return {0, 0};
}

uint8_t PlayerOf(const Agent* agent) {
    for (int i = 0; i < worldData.agentCount; ++i) {
        if (agent != nullptr && worldData.agents[i] == agent) {
            return static_cast<uint8_t>(i);
        }
    }
    return 255;
}

Agent* AgentOf(uint8_t player) {
    return player < worldData.agentCount ? worldData.agents[player] : nullptr;
}

// Gives the rebuilt live objects what they carried beyond the plain layout: their gravity and
// friction, the body's link to its object, shooter, last hitter and fade timer.
void ApplyExtras(const std::vector<Packet>& extras, const std::vector<GameObject*>& made) {
    for (const Packet& packet : extras) {
        const size_t first = packet.Read<uint16_t>(kExtraFirst);
        const int count = std::min<int>(packet.Byte7(), kExtrasPerPacket);
        for (int k = 0; k < count; ++k) {
            const size_t index = first + static_cast<size_t>(k);
            if (index >= made.size() || BodyOf(made[index]) == nullptr) {
                continue;
            }
            GameObject& object = *made[index];
            PHYObject& body = *object.physics;
            const size_t at = 8 + kExtraEntrySize * static_cast<size_t>(k);
            const uint8_t flags = packet.bytes[at];
            if ((flags & kHasGravity) != 0) {
                PGravNode gravity;
                gravity.disabled = (flags & kGravityOff) != 0;
                gravity.falloffRate = packet.bytes[at + 1];
                body.SetGravity(gravity);
            } else {
                body.gravity.reset();
            }
            if ((flags & kHasFriction) != 0) {
                FrictionNode friction;
                friction.disabled = (flags & kFrictionOff) != 0;
                const float mew = packet.Read<float>(at + 2);
                friction.mew = std::isfinite(mew) ? mew : 0.0f;
                body.SetFriction(friction);
            } else {
                body.friction.reset();
            }
            if ((flags & kBodyNamesObject) != 0) {
                body.userData = &object;
            }
            object.shooter = AgentOf(packet.bytes[at + 6]);
            object.lastHitter = AgentOf(packet.bytes[at + 7]);
            const int32_t total = packet.Read<int32_t>(at + 8);
            const int32_t remaining = packet.Read<int32_t>(at + 12);
            if (total > 0 && remaining > 0 && remaining <= total) {
                AddFadeTimer(total, &object);
                for (const std::unique_ptr<Lifetimer>& timer : timerList.timers) {
                    if (timer->Kind() == Fadetimer::kKind && TimedObject(*timer).IsListed() &&
                        *TimedObject(*timer).element == &object) {
                        static_cast<Fadetimer&>(*timer).remaining = remaining;
                    }
                }
            }
        }
    }
}

}  // namespace

std::vector<Packet> NetworkingManager::BuildExtras() {
    const std::vector<GameObject*> sent = SentLiveObjects();
    std::vector<Packet> extras;
    for (size_t first = 0; first < sent.size(); first += kExtrasPerPacket) {
        const size_t count = std::min(sent.size() - first, static_cast<size_t>(kExtrasPerPacket));
        Packet packet =
            Packet::Make(gameId, sequence, PacketKind::WorldExtra, static_cast<uint8_t>(count));
        packet.Write<uint16_t>(kExtraFirst, static_cast<uint16_t>(first));
        for (size_t k = 0; k < count; ++k) {
            const GameObject& object = *sent[first + k];
            const PHYObject& body = *object.physics;
            const size_t at = 8 + kExtraEntrySize * k;
            uint8_t flags = 0;
            if (body.gravity) {
                flags |= kHasGravity | (body.gravity->disabled ? kGravityOff : 0);
                packet.bytes[at + 1] = static_cast<uint8_t>(body.gravity->falloffRate);
            }
            if (body.friction) {
                flags |= kHasFriction | (body.friction->disabled ? kFrictionOff : 0);
                packet.Write<float>(at + 2, body.friction->mew);
            }
            if (body.userData == &object) {
                flags |= kBodyNamesObject;
            }
            packet.bytes[at] = flags;
            packet.bytes[at + 6] = PlayerOf(object.shooter);
            packet.bytes[at + 7] = PlayerOf(object.lastHitter);
            int32_t total = -1;
            int32_t remaining = -1;
            for (const std::unique_ptr<Lifetimer>& timer : timerList.timers) {
                if (timer->Kind() == Fadetimer::kKind && TimedObject(*timer).IsListed() &&
                    *TimedObject(*timer).element == &object) {
                    total = static_cast<const Fadetimer&>(*timer).total;
                    remaining = timer->Remaining();
                    break;
                }
            }
            packet.Write<int32_t>(at + 8, total);
            packet.Write<int32_t>(at + 12, remaining);
        }
        extras.push_back(packet);
    }
    return extras;
}

std::vector<Packet> NetworkingManager::BuildSnapshot() {
    std::vector<Packet> list;
    std::set<const GameObject*> parts;
    for (int i = 0; i < worldData.agentCount; ++i) {
        const Agent* agent = worldData.agents[i];
        if (agent == nullptr) {
            continue;
        }
        Packet packet =
            Packet::Make(gameId, sequence, PacketKind::AgentState, static_cast<uint8_t>(i));
        WriteAgentState(*agent, packet);
        list.push_back(packet);
        for (const GameObject* part : agent->parts) {
            if (part != nullptr) {
                parts.insert(part);
            }
        }
    }
    AppendObjects(list, worldData.objects, PacketKind::LiveObjects, parts, gameId, sequence);
    AppendObjects(list, worldData.networkObjects, PacketKind::NetworkObjects, {}, gameId, sequence);
    return list;
}

void NetworkingManager::WriteAgentState(const Agent& agent, Packet& packet) {
    for (int k = 0; k < 6; ++k) {
        const int slot = kWireSlots[k];
        const size_t at = kRecordsAt + kRecordSize * static_cast<size_t>(k);
        GameObject* part = agent.parts[slot];
        PHYObject* body = BodyOf(part);
        if (body == nullptr) {
            packet.bytes[at] = 0;
            continue;
        }
        packet.bytes[at] = 1;
        WriteName(packet, at + 1, part->name, kObjectNameSize);
        WriteBody(packet, at + 9, body->state);
        if (slot == kArm1 || slot == kArm2) {
            const ArmSpec& weapon = agent.armSpec[slot == kArm1 ? 0 : 1];
            std::memcpy(&packet.bytes[slot == kArm1 ? kArm1Name : kArm2Name], weapon.armName, 8);
        }
        packet.Write<float>(kExtraSpringK + 4 * static_cast<size_t>(k),
                            body->oscillator ? body->oscillator->K : 0.0f);
        packet.bytes[kExtraPartHitters + static_cast<size_t>(k)] = 255;
        for (int i = 0; i < worldData.agentCount; ++i) {
            if (part->lastHitter != nullptr && worldData.agents[i] == part->lastHitter) {
                packet.bytes[kExtraPartHitters + static_cast<size_t>(k)] = static_cast<uint8_t>(i);
            }
        }
    }
    packet.bytes[kTeam] = static_cast<uint8_t>(agent.team & 0xFF);
    WriteBody(packet, kBody, agent.body->state);
    const PlatformingNode& walker = *agent.body->platforming;
    WriteVector(packet, kSphereCenter, walker.ownSphere.center);
    packet.Write<float>(kSphereRadius, walker.ownSphere.radius);
    WriteVector(packet, kDownOffset, walker.downOffset);
    WriteVector(packet, kFacing, walker.facing);
    packet.Write<float>(kYaw, walker.yaw);
    WriteVector(packet, kForward, walker.forward);
    WriteVector(packet, kWalkInput, walker.walkInput);
    packet.bytes[kOnGround] = 0;
    packet.Write<float>(kLeaveMargin, walker.leaveMargin);
    packet.Write<float>(kJumpSpeed, walker.jumpSpeed);
    for (int k = 0; k < 9; ++k) {
        packet.Write<float>(kOrientation + 4 * static_cast<size_t>(k), walker.orientation.m[k]);
    }
    packet.Write<float>(kYawAgain, walker.yaw);
    packet.Write<float>(kPitch, agent.pitch);

    // What the simulation reads beyond the plain layout.
    packet.bytes[kExtraOnGround] = walker.onGround ? 1 : 0;
    packet.bytes[kExtraJumpCharged] = agent.jumpCharged ? 1 : 0;
    packet.bytes[kExtraIsBot] = agent.isBot ? 1 : 0;
    packet.bytes[kExtraMagHead] = agent.magHead ? 1 : 0;
    packet.Write<float>(kExtraJumpCharge, agent.jumpCharge);
    packet.Write<float>(kExtraStride, agent.stridePhase);
    packet.Write<int32_t>(kExtraFramesSinceShot, agent.framesSinceShot);
    packet.Write<int32_t>(kExtraFramesAlive, agent.framesAlive);
    packet.Write<int32_t>(kExtraRespawnCountdown, agent.respawnCountdown);
    packet.Write<int32_t>(kExtraAdriftFrames, agent.adriftFrames);
    packet.Write<int32_t>(kExtraLongestAdrift, agent.longestAdrift);
    packet.Write<int8_t>(kExtraLastLostSlot, static_cast<int8_t>(agent.lastLostSlot));
    packet.Write<int32_t>(kExtraEscapeFrames, agent.escapeFrames);
    const auto [landmarkList, landmarkIndex] = PlaceOfLandmark(walker.currentLandmark);
    packet.bytes[kExtraLandmarkList] = landmarkList;
    packet.Write<uint16_t>(kExtraLandmarkIndex, landmarkIndex);
    packet.Write<float>(kExtraYawInput, agent.yawInput);
    packet.Write<float>(kExtraPitchRate, agent.pitchRate);
    packet.Write<int32_t>(kExtraCooldowns, agent.armSpec[0].cooldown);
    packet.Write<int32_t>(kExtraCooldowns + 4, agent.armSpec[1].cooldown);
    packet.bytes[kExtraLastHitter] =
        agent.lastHitter != nullptr ? static_cast<uint8_t>(agent.lastHitter->playerNumber) : 255;
    WriteVector(packet, kExtraMoveInput, agent.moveInput);
    packet.Write<float>(kExtraWalkSpeed, walker.walkSpeed);
    for (int k = 0; k < 6; ++k) {
        WriteVector(packet, kExtraPartOffsets + 12 * static_cast<size_t>(k),
                    agent.partOffset[kWireSlots[k]]);
    }
}

NetworkingManager::WorldPass NetworkingManager::BuildWorldPass(int32_t player, uint32_t newcomer) {
    WorldPass pass;
    pass.haveSetup = true;
    pass.complete = true;
    pass.list = BuildSnapshot();
    Packet& setup = pass.setup;
    setup = Packet::Make(gameId, sequence, PacketKind::WorldSetup, kPacketMarker);
    setup.Write<uint8_t>(kSetupSequence, sequence);
    WriteName(setup, kSetupStage, objectManager.stageName.substr(0, kMaxStageBytes - 1),
              kMaxStageBytes);
    setup.Write<int32_t>(kSetupPickups, worldData.pickupCountdown);
    setup.Write<uint32_t>(kSetupMatchTime,
                          worldData.networkElapsedMs >= 0
                              ? static_cast<uint32_t>(worldData.networkElapsedMs)
                              : platform::TimeGetTime() - worldData.matchClock.start +
                                    static_cast<uint32_t>(worldData.matchClock.offset));
    setup.Write<uint32_t>(kSetupRandom, GetRandomState());
    setup.Write<uint8_t>(kSetupMatchState, static_cast<uint8_t>(worldData.matchState));
    setup.Write<uint64_t>(kSetupNetFrame, netFrame);
    for (int i = 0; i < WorldData::kMaxAgents; ++i) {
        setup.Write<int32_t>(kSetupScores + 4 * static_cast<size_t>(i), worldData.scores[i]);
    }
    setup.Write<uint8_t>(kSetupBotSkill, static_cast<uint8_t>(BotSkillOfGame()));
    setup.Write<uint32_t>(kSetupStrafeInterval, strafeInterval);
    pass.extras = BuildExtras();
    Packet& end = pass.end;
    end = Packet::Make(gameId, sequence, PacketKind::WorldEnd, kPacketMarker);
    end.Write<uint32_t>(kEndCount, static_cast<uint32_t>(pass.list.size()));
    end.Write<uint32_t>(kEndExtras, static_cast<uint32_t>(pass.extras.size()));
    end.Write<uint32_t>(kEndPlayer, static_cast<uint32_t>(player));
    end.Write<uint32_t>(kEndNewcomer, newcomer);
    return pass;
}

void NetworkingManager::BuildPass(int clientIndex) {
    sentPass_ =
        BuildWorldPass(clientPlayers[clientIndex], connections.clients[clientIndex]->address);
    // Every packet of the pass names the pass and its place in it, so a receiver puts the
    // pass together whatever order its packets arrive in and over several sendings.
    passNumber_ = static_cast<uint16_t>(passNumber_ + 1 == 0 ? 1 : passNumber_ + 1);
    uint16_t position = 1;
    auto number = [&](Packet& packet) {
        packet.Write<uint16_t>(kPassPosition, position++);
        packet.Write<uint16_t>(kPassNumber, passNumber_);
    };
    number(sentPass_.setup);
    for (Packet& packet : sentPass_.list) {
        number(packet);
    }
    for (Packet& packet : sentPass_.extras) {
        number(packet);
    }
    number(sentPass_.end);
    sentPass_.number = passNumber_;
}

void NetworkingManager::SendPass(int clientIndex) {
    connections.SendToClient(clientIndex, sentPass_.setup);
    for (const Packet& packet : sentPass_.list) {
        connections.SendToClient(clientIndex, packet);
    }
    for (const Packet& packet : sentPass_.extras) {
        connections.SendToClient(clientIndex, packet);
    }
    connections.SendToClient(clientIndex, sentPass_.end);
}

void NetworkingManager::SendWorld(int clientIndex) {
    BuildPass(clientIndex);
    const Packet& setup = sentPass_.setup;
    const std::vector<Packet>& snapshot = sentPass_.list;
    const std::vector<Packet>& extras = sentPass_.extras;
    const Packet& end = sentPass_.end;
    auto sendPass = [&] {
        connections.SendToClient(clientIndex, setup);
        for (const Packet& packet : snapshot) {
            connections.SendToClient(clientIndex, packet);
        }
        for (const Packet& packet : extras) {
            connections.SendToClient(clientIndex, packet);
        }
        connections.SendToClient(clientIndex, end);
    };
    sendPass();

    // The client acknowledges once it holds a whole pass and again once its world is rebuilt;
    // a lost first acknowledgement is covered by the second, and a client that has moved on
    // to its frames (its commands arrive, or it asks for the frame it waits for) has rebuilt
    // its world too. Its commands go out once a frame, and that frame waits for this host, so
    // without its asks a lost second acknowledgement and a lost first batch would hold every
    // machine for 5 s.
    const uint32_t began = platform::TimeGetTime();
    uint32_t lastProgress = began;
    uint32_t lastPass = began;
    int stage = 0;
    while (stage < 2) {
        Packet packet;
        int from = 0;
        if (connections.PollClients(packet, from)) {
            if (packet.GameId() != gameId) {
                continue;
            }
            if (from != clientIndex) {
                // Another client's commands of this frame: the host frame after the join
                // relays them, so no input is lost to a join.
                if (packet.Kind() == PacketKind::Commands &&
                    heldCommands_.size() < kMaxHeldCommands) {
                    heldCommands_.emplace_back(from, packet);
                }
                continue;
            }
            if (packet.Kind() == PacketKind::WorldAck) {
                // A zero stage (a client of the plain layout) counts in arrival order.
                const uint8_t said = packet.Read<uint8_t>(kAckStage);
                const int acknowledged = said == 0 ? stage + 1 : (said == 2 ? 2 : 1);
                if (acknowledged > stage) {
                    stage = acknowledged;
                    lastProgress = platform::TimeGetTime();
                }
            } else if (packet.Kind() == PacketKind::Commands) {
                // The newcomer plays already: its first commands go to the next host frame.
                stage = 2;
                if (heldCommands_.size() < kMaxHeldCommands) {
                    heldCommands_.emplace_back(from, packet);
                }
            } else if (packet.Kind() == PacketKind::Resend) {
                // It waits for its first frame; the host frame that follows answers it.
                stage = 2;
            }
            continue;
        }
        const uint32_t now = platform::TimeGetTime();
        if (stage == 0 && now - lastPass >= kResendMs) {
            sendPass();
            lastPass = now;
        }
        if (WaitMustEnd(lastProgress, kTransferSilenceMs)) {
            if (!gameFlow.QuitRequested()) {
                std::fprintf(stderr, "tamo: player %d did not take the world; dropped\n",
                             clientPlayers[clientIndex]);
                clientHeard[clientIndex] = now - 10 * kTransferSilenceMs;
            }
            break;
        }
    }
    clientHeard[clientIndex] = platform::TimeGetTime();
}

bool NetworkingManager::SnapshotIsSound(const Packet& setup, const std::vector<Packet>& list,
                                        const Packet& end, const std::vector<Packet>& extras) {
    std::string stage;
    if (!SetupStage(setup, stage)) {
        return false;
    }
    if (stage != objectManager.stageName &&
        !std::filesystem::is_regular_file("Assets/Map Data/" + stage)) {
        return false;
    }
    const uint8_t mode = setup.Read<uint8_t>(kSetupMatchState);
    if (!InMatch(static_cast<MatchState>(mode))) {
        return false;
    }
    if (end.Read<uint32_t>(kEndCount) != list.size()) {
        return false;
    }
    for (const Packet& extra : extras) {
        if (extra.Byte7() > kExtrasPerPacket) {
            return false;
        }
        for (int k = 0; k < extra.Byte7(); ++k) {
            const size_t at = 8 + kExtraEntrySize * static_cast<size_t>(k);
            const float mew = extra.Read<float>(at + 2);
            // Force laws of the stages use falloffs 1 to 4; others would overflow the pull.
            if (extra.bytes[at + 1] > 4 || !std::isfinite(mew) || mew < 0.0f || mew > 100.0f) {
                return false;
            }
        }
    }
    std::set<int> agents;
    for (const Packet& packet : list) {
        switch (packet.Kind()) {
            case PacketKind::AgentState: {
                const int index = packet.Byte7();
                if (index >= WorldData::kMaxAgents || !agents.insert(index).second) {
                    return false;
                }
                for (int k = 0; k < 6; ++k) {
                    const size_t at = kRecordsAt + kRecordSize * static_cast<size_t>(k);
                    if (packet.bytes[at] > 1) {
                        return false;
                    }
                    if (packet.bytes[at] == 1 &&
                        (ReadName(packet, at + 1, 8).empty() || !FiniteRange(packet, at + 9, 14))) {
                        return false;
                    }
                }
                if (!FiniteRange(packet, kBody, 14) || !FiniteRange(packet, kSphereCenter, 4) ||
                    !FiniteRange(packet, kDownOffset, 13) || !FiniteRange(packet, kWalkInput, 3) ||
                    !FiniteRange(packet, kLeaveMargin, 13) || !FiniteRange(packet, kPitch, 1) ||
                    !FiniteRange(packet, kExtraJumpCharge, 2) ||
                    !FiniteRange(packet, kExtraYawInput, 2) ||
                    !FiniteRange(packet, kExtraSpringK, 6 + 3 + 1 + 18)) {
                    return false;
                }
                break;
            }
            case PacketKind::LiveObjects:
            case PacketKind::NetworkObjects: {
                const int count = packet.Read<uint8_t>(kObjectCount);
                if (count < 1 || count > kObjectsPerPacket) {
                    return false;
                }
                for (int k = 0; k < count; ++k) {
                    const size_t at = 8 + kObjectEntrySize * static_cast<size_t>(k);
                    if (ReadName(packet, at, 8).empty() || !FiniteRange(packet, at + 8, 14)) {
                        return false;
                    }
                }
                break;
            }
            default:
                return false;
        }
    }
    // Agents fill the table from 0 without a gap, and the newcomer's is among them.
    const int count = static_cast<int>(agents.size());
    if (count > 0 && *agents.rbegin() != count - 1) {
        return false;
    }
    return end.Read<uint32_t>(kEndPlayer) < static_cast<uint32_t>(count);
}

NetworkingManager::PassState NetworkingManager::TakeWorldPacket(WorldPass& pass,
                                                                const Packet& packet) {
    const PacketKind kind = packet.Kind();
    const bool transfer = kind == PacketKind::WorldSetup || IsSnapshotKind(kind) ||
                          kind == PacketKind::WorldExtra || kind == PacketKind::WorldEnd;
    const uint16_t position = packet.Read<uint16_t>(kPassPosition);
    const uint16_t number = packet.Read<uint16_t>(kPassNumber);
    if (transfer && position != 0 && number != 0) {
        return TakeNumberedPacket(pass, packet, position, number);
    }
    if (kind == PacketKind::WorldSetup) {
        pass = WorldPass();
        pass.haveSetup = true;
        pass.setup = packet;
    } else if (pass.haveSetup && !pass.complete && IsSnapshotKind(kind)) {
        pass.list.push_back(packet);
    } else if (pass.haveSetup && !pass.complete && kind == PacketKind::WorldExtra) {
        pass.extras.push_back(packet);
    } else if (pass.haveSetup && !pass.complete && kind == PacketKind::WorldEnd) {
        if (packet.Read<uint32_t>(kEndCount) != pass.list.size() ||
            packet.Read<uint32_t>(kEndExtras) != pass.extras.size()) {
            pass = WorldPass();
            return PassState::Assembling;
        }
        pass.end = packet;
        if (!SnapshotIsSound(pass.setup, pass.list, pass.end, pass.extras)) {
            pass = WorldPass();
            return PassState::Unsound;
        }
        pass.complete = true;
        return PassState::Complete;
    }
    return PassState::Assembling;
}

NetworkingManager::PassState NetworkingManager::TakeNumberedPacket(WorldPass& pass,
                                                                   const Packet& packet,
                                                                   uint16_t position,
                                                                   uint16_t number) {
    // A later pass (a newer join, or the world sent again) replaces one still incomplete; a
    // packet of an earlier pass is ignored.
    if (pass.number != number) {
        if (pass.number != 0 && static_cast<int16_t>(number - pass.number) < 0) {
            return PassState::Assembling;
        }
        pass = WorldPass();
        pass.number = number;
    }
    // A pass holds far fewer packets: 8 agents, the objects of a stage, their extras.
    if (pass.complete || position > kMaxPassPackets) {
        return PassState::Assembling;
    }
    // The latest copy of a place counts: every sending of the host's pass is the same, so a
    // damaged or forged copy heard before it is replaced by the next sending.
    pass.parts.insert_or_assign(position, packet);
    const auto setup = pass.parts.find(1);
    if (setup == pass.parts.end() || setup->second.Kind() != PacketKind::WorldSetup) {
        return PassState::Assembling;
    }
    const Packet* end = nullptr;
    for (const auto& [at, part] : pass.parts) {
        if (part.Kind() == PacketKind::WorldEnd) {
            end = &part;
        }
    }
    if (end == nullptr) {
        return PassState::Assembling;
    }
    const uint32_t listed = end->Read<uint32_t>(kEndCount);
    const uint32_t extras = end->Read<uint32_t>(kEndExtras);
    if (listed + extras + 2 > 0xFFFF) {
        pass = WorldPass();
        return PassState::Unsound;
    }
    const uint16_t last = static_cast<uint16_t>(listed + extras + 2);
    for (uint16_t at = 2; at <= last; ++at) {
        if (pass.parts.count(at) == 0) {
            return PassState::Assembling;
        }
    }
    WorldPass whole;
    whole.number = number;
    whole.haveSetup = true;
    whole.setup = setup->second;
    bool sound = pass.parts.at(last).Kind() == PacketKind::WorldEnd;
    for (uint16_t at = 2; at < last; ++at) {
        const Packet& part = pass.parts.at(at);
        if (at < 2 + listed) {
            sound = sound && IsSnapshotKind(part.Kind());
            whole.list.push_back(part);
        } else {
            sound = sound && part.Kind() == PacketKind::WorldExtra;
            whole.extras.push_back(part);
        }
    }
    whole.end = pass.parts.at(last);
    if (!sound || !SnapshotIsSound(whole.setup, whole.list, whole.end, whole.extras)) {
        // Damaged or forged: this sending of the pass is dropped, and the next one is waited
        // for.
        pass = WorldPass();
        pass.number = number;
        return PassState::Dropped;
    }
    whole.complete = true;
    pass = std::move(whole);
    return PassState::Complete;
}

bool NetworkingManager::ReceiveWorld() {
    receivingWorld = true;
    joinTimedOut_ = false;
    WorldPass pass;
    uint32_t lastProgress = platform::TimeGetTime();
    // Until the host's transfer shows up, the Joined that asked for it may have been lost:
    // it goes out again now and then (the host ignores a copy once it seated us).
    bool transferHeard = false;
    uint32_t lastJoined = lastProgress;
    for (;;) {
        const uint32_t now = platform::TimeGetTime();
        if (!transferHeard && now - lastJoined >= kJoinedAgainMs) {
            Packet joined = Packet::Make(0, 0, PacketKind::Joined, kPacketMarker);
            joined.Write<uint32_t>(wire::kAddressee, gameId);
            joined.Write<uint32_t>(wire::kSender, connections.machineId);
            connections.SendBroadcast(joined);
            lastJoined = now;
        }
        Packet packet;
        if (connections.PollHost(packet)) {
            if (packet.GameId() != gameId) {
                continue;
            }
            // Only the transfer shows progress: a host that gave up on this machine and plays
            // on sends frame ends, which must not keep it waiting for ever.
            const PacketKind kind = packet.Kind();
            if (kind == PacketKind::WorldSetup || IsSnapshotKind(kind) ||
                kind == PacketKind::WorldExtra || kind == PacketKind::WorldEnd) {
                lastProgress = platform::TimeGetTime();
                transferHeard = true;
            }
            const PassState state = TakeWorldPacket(pass, packet);
            if (state == PassState::Complete) {
                // Another newcomer's pass, heard while the host takes its joins one by one.
                // A zero newcomer (a host of the plain layout) names no one: the pass is ours.
                const uint32_t newcomer = pass.end.Read<uint32_t>(kEndNewcomer);
                if (newcomer != 0 && newcomer != connections.machineId) {
                    pass = WorldPass();
                    continue;
                }
                break;
            }
            if (state == PassState::Unsound) {
                std::fprintf(stderr,
                             "tamo: the host's world cannot be rebuilt here (a stage this "
                             "machine lacks, or broken data); join abandoned\n");
                receivingWorld = false;
                return false;
            }
            continue;
        }
        if (WaitMustEnd(lastProgress, kTransferSilenceMs)) {
            if (!gameFlow.QuitRequested()) {
                std::fprintf(stderr,
                             "tamo: no complete world from the host for 5 s; join abandoned\n");
                joinTimedOut_ = true;
            }
            receivingWorld = false;
            return false;
        }
    }
    Packet ack = Packet::Make(gameId, sequence, PacketKind::WorldAck, 0);
    ack.Write<uint8_t>(kAckStage, 1);
    connections.SendToHost(ack);
    // Joining from the title closes the title scene first.
    if (gameFlow.activeMenu != nullptr) {
        CloseTitleMenu();
        gameFlow.activeMenu = nullptr;
    }
    gameFlow.Cancel(FlowRequest::CloseMenu);
    RebuildWorld(pass, static_cast<int32_t>(pass.end.Read<uint32_t>(kEndPlayer)));
    ack.SetSequence(sequence);
    ack.Write<uint8_t>(kAckStage, 2);
    connections.SendToHost(ack);
    justJoined_ = true;
    return true;
}

void NetworkingManager::RebuildWorld(const WorldPass& pass, int32_t localPlayer) {
    ++worldRebuilds;
    EndMatch();
    messageHandler.queue.clear();
    ApplySnapshot(pass.setup, pass.list, pass.end, pass.extras);
    worldData.localPlayer = localPlayer;
    if (localPlayer >= 0 && localPlayer < worldData.agentCount &&
        worldData.agents[localPlayer] != nullptr) {
        worldData.agents[localPlayer]->inputSource = &bindingTargets;
    }
    // The match end above took the display down with the draw lists; every machine, a joiner
    // and a replay of one too, puts it up again over the new agents.
    SetUpHud();
    if (matchCameraHooks.start != nullptr) {
        matchCameraHooks.start();
    }
}

void NetworkingManager::ApplySnapshot(const Packet& setup, const std::vector<Packet>& list,
                                      const Packet& end, const std::vector<Packet>& extras) {
    std::vector<GameObject*> liveMade;
    std::vector<GameObject*> networkMade;
    sequence = setup.Read<uint8_t>(kSetupSequence);
    std::string stage;
    if (SetupStage(setup, stage) && stage != objectManager.stageName) {
        objectManager.destroy();
        GameParser parser;
        ObjectManager::initializeRoutine(parser, stage, objectManager, worldData, false);
        objectManager.stageName = stage;
    }
    worldData.matchState = static_cast<MatchState>(setup.Read<uint8_t>(kSetupMatchState));
    worldData.matchClock.initialize();
    worldData.matchClock.offset = static_cast<int32_t>(setup.Read<uint32_t>(kSetupMatchTime));
    worldData.matchClock.start = platform::TimeGetTime();
    worldData.pickupCountdown = setup.Read<int32_t>(kSetupPickups);
    for (int i = 0; i < WorldData::kMaxAgents; ++i) {
        worldData.scores[i] = setup.Read<int32_t>(kSetupScores + 4 * static_cast<size_t>(i));
    }
    netFrame = setup.Read<uint64_t>(kSetupNetFrame);
    // From now on the match time counts network frames, from the time the pass gives; a host
    // of the plain layout counts none, and its clients keep its clock. A replay's rebuild
    // (no network game) keeps the match clock, which the replay sets.
    if (role != kNone && !(connections.connectedToHost && connections.host->plain)) {
        clockBase_ = setup.Read<uint32_t>(kSetupMatchTime);
        clockFrame_ = netFrame;
        worldData.networkElapsedMs = clockBase_;
    }
    checksumLog.clear();
    for (const Packet& packet : list) {
        if (packet.Kind() == PacketKind::AgentState) {
            ReadAgentState(packet);
            continue;
        }
        const bool live = packet.Kind() == PacketKind::LiveObjects;
        const int count = packet.Read<uint8_t>(kObjectCount);
        for (int k = 0; k < count && k < kObjectsPerPacket; ++k) {
            const size_t at = 8 + kObjectEntrySize * static_cast<size_t>(k);
            const std::string name = ReadName(packet, at, kObjectNameSize);
            ObjectReference made = live ? objectManager.SpawnObject(worldData, name)
                                        : objectManager.SpawnNetworkObject(worldData, name);
            // An object the stage does not define has no body to set.
            if (PHYObject* body = BodyOf(*made.element)) {
                ReadBody(packet, at + 8, body->state);
            }
            (live ? liveMade : networkMade).push_back(*made.element);
        }
    }
    // Last hitters name agents, which all exist only now; the ground a walker stands on names
    // an object made above.
    for (const Packet& packet : list) {
        if (packet.Kind() == PacketKind::AgentState) {
            const uint8_t hitter = packet.bytes[kExtraLastHitter];
            Agent* agent = worldData.agents[packet.Byte7()];
            const std::vector<GameObject*>* made =
                packet.bytes[kExtraLandmarkList] == kLandmarkLive      ? &liveMade
                : packet.bytes[kExtraLandmarkList] == kLandmarkNetwork ? &networkMade
                                                                       : nullptr;
            const size_t place = packet.Read<uint16_t>(kExtraLandmarkIndex);
            PlatformingNode& walker = *agent->body->platforming;
            walker.currentLandmark =
                made != nullptr && place < made->size() ? BodyOf((*made)[place]) : nullptr;
            // A walker on ground it cannot name falls and lands again, instead of standing on
            // nothing, where it could never walk.
            if (walker.currentLandmark == nullptr) {
                walker.onGround = false;
            }
            // As a landing leaves it: no pull on a walker that stands.
            if (walker.onGround && agent->body->gravity) {
                agent->body->gravity->disabled = true;
            }
            agent->lastHitter = hitter < worldData.agentCount ? worldData.agents[hitter] : nullptr;
            for (int k = 0; k < 6; ++k) {
                if (GameObject* part = agent->parts[kWireSlots[k]]) {
                    const uint8_t partHitter =
                        packet.bytes[kExtraPartHitters + static_cast<size_t>(k)];
                    part->lastHitter =
                        partHitter < worldData.agentCount ? worldData.agents[partHitter] : nullptr;
                }
            }
        }
    }
    ApplyExtras(extras, liveMade);
    // Zero fields beyond the plain layout are not present: this machine keeps its own.
    if (setup.Read<uint32_t>(kSetupRandom) != 0) {
        SetRandomState(setup.Read<uint32_t>(kSetupRandom));
    }
    worldData.localPlayer = static_cast<int32_t>(end.Read<uint32_t>(kEndPlayer));
    SeatBots(setup, list);
    gameFlow.activeMenu = nullptr;
    gameFlow.screen = Screen::Match;
}

void NetworkingManager::SeatBots(const Packet& setup, const std::vector<Packet>& list) {
    // Brain state does not travel: every machine gives each bot seat of the pass a new brain
    // here, in player order, at the pass's skill, so all brains start equal. A brain draws
    // nothing from the generator when it is made.
    const int skill = setup.Read<uint8_t>(kSetupBotSkill);
    const int ownSkill = CurrentBotSkill();
    if (skill != 0) {
        SetBotSkill(skill);
    }
    for (const Packet& packet : list) {
        if (packet.Kind() == PacketKind::AgentState && packet.bytes[kExtraIsBot] != 0) {
            worldData.agents[packet.Byte7()]->SetBot(true);
        }
    }
    SetBotSkill(ownSkill);
    if (const uint32_t interval = setup.Read<uint32_t>(kSetupStrafeInterval); interval != 0) {
        strafeInterval = interval;
    }
}

void NetworkingManager::ReadAgentState(const Packet& packet) {
    // From a host of the plain layout the fields beyond it are zero: not present.
    const bool plain = connections.connectedToHost && connections.host->plain;
    const int i = packet.Byte7();
    while (worldData.agentCount <= i) {
        worldData.AddAgent();
    }
    Agent& agent = *worldData.agents[i];
    for (int k = 0; k < 6; ++k) {
        const int slot = kWireSlots[k];
        const size_t at = kRecordsAt + kRecordSize * static_cast<size_t>(k);
        if (packet.bytes[at] != 1) {
            continue;
        }
        const std::string name = ReadName(packet, at + 1, kObjectNameSize);
        if (agent.parts[slot] == nullptr) {
            ObjectReference made = objectManager.SpawnObject(worldData, name);
            agent.AttachPart(slot, *made.element);
        }
        if (slot == kArm1 || slot == kArm2) {
            const std::string arm = ReadName(packet, slot == kArm1 ? kArm1Name : kArm2Name, 8);
            MakeArmSpec(agent.armSpec[slot == kArm1 ? 0 : 1], arm);
        }
        if (PHYObject* body = BodyOf(agent.parts[slot])) {
            ReadBody(packet, at + 9, body->state);
            const float spring = packet.Read<float>(kExtraSpringK + 4 * static_cast<size_t>(k));
            if (body->oscillator && !(plain && spring == 0.0f)) {
                body->oscillator->K = spring;
            }
        }
        const Vector3D offset = ReadVector(packet, kExtraPartOffsets + 12 * static_cast<size_t>(k));
        if (!(plain && offset.x == 0.0f && offset.y == 0.0f && offset.z == 0.0f)) {
            agent.partOffset[slot] = offset;
        }
    }
    // Team -1 travels as 255; reading it back as -1 keeps the team rules the host's.
    agent.team = packet.bytes[kTeam] == 255 ? -1 : packet.bytes[kTeam];
    // The team's tint on head, torso and legs, whatever the match mode.
    std::array<float, 3> tint{0.0f, 0.0f, 0.0f};
    if (agent.team == -1) {
        tint = DeathmatchTint(agent.playerNumber);
    } else if (agent.team == 0) {
        tint = {1.0f, 0.0f, 0.0f};
    } else if (agent.team == 1) {
        tint = {0.0f, 0.0f, 1.0f};
    }
    for (int slot : {kHead, kTorso, kLeg1, kLeg2}) {
        GameObject* part = agent.parts[slot];
        if (part != nullptr && part->HasGraphics() && part->graphics.IsSet()) {
            part->graphics->second.colour = tint;
        }
    }
    ReadBody(packet, kBody, agent.body->state);
    PlatformingNode& walker = *agent.body->platforming;
    walker.onGround = false;
    walker.currentLandmark = nullptr;
    walker.ownSphere.center = ReadVector(packet, kSphereCenter);
    walker.ownSphere.radius = packet.Read<float>(kSphereRadius);
    walker.downOffset = ReadVector(packet, kDownOffset);
    walker.facing = ReadVector(packet, kFacing);
    walker.yaw = packet.Read<float>(kYaw);
    walker.forward = ReadVector(packet, kForward);
    walker.onGround = packet.bytes[kOnGround] != 0;
    walker.leaveMargin = packet.Read<float>(kLeaveMargin);
    walker.jumpSpeed = packet.Read<float>(kJumpSpeed);
    walker.yaw = packet.Read<float>(kYawAgain);
    agent.pitch = packet.Read<float>(kPitch);
    for (int k = 0; k < 9; ++k) {
        walker.orientation.m[k] = packet.Read<float>(kOrientation + 4 * static_cast<size_t>(k));
    }
    walker.walkInput = ReadVector(packet, kWalkInput);

    walker.onGround = packet.bytes[kExtraOnGround] != 0;
    if (!(plain && packet.Read<float>(kExtraWalkSpeed) == 0.0f)) {
        walker.walkSpeed = packet.Read<float>(kExtraWalkSpeed);
    }
    agent.jumpCharged = packet.bytes[kExtraJumpCharged] != 0;
    agent.magHead = packet.bytes[kExtraMagHead] != 0;
    agent.jumpCharge = packet.Read<float>(kExtraJumpCharge);
    agent.stridePhase = packet.Read<float>(kExtraStride);
    agent.framesSinceShot = packet.Read<int32_t>(kExtraFramesSinceShot);
    agent.framesAlive = packet.Read<int32_t>(kExtraFramesAlive);
    // A down agent waits where its body is now.
    agent.respawnCountdown = std::max(packet.Read<int32_t>(kExtraRespawnCountdown), 0);
    agent.downPosition = agent.body->state.position;
    agent.adriftFrames = std::max(packet.Read<int32_t>(kExtraAdriftFrames), 0);
    agent.longestAdrift = std::max(packet.Read<int32_t>(kExtraLongestAdrift), 0);
    agent.lastLostSlot = packet.Read<int8_t>(kExtraLastLostSlot);
    agent.escapeFrames = std::max(packet.Read<int32_t>(kExtraEscapeFrames), 0);
    agent.yawInput = packet.Read<float>(kExtraYawInput);
    agent.pitchRate = packet.Read<float>(kExtraPitchRate);
    agent.armSpec[0].cooldown = packet.Read<int32_t>(kExtraCooldowns);
    agent.armSpec[1].cooldown = packet.Read<int32_t>(kExtraCooldowns + 4);
    agent.moveInput = ReadVector(packet, kExtraMoveInput);
}
