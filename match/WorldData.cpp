#include "match/WorldData.h"

#include <string>
#include <utility>

#include "agents/Agent.h"
#include "agents/Emitter.h"
#include "core/Globals.h"
#include "frontend/Hud.h"
#include "frontend/HudFeedback.h"
#include "frontend/Screens.h"
#include "mapdata/GameObject.h"
#include "mapdata/ObjectManager.h"
#include "match/FollowCamera.h"
#include "match/MatchFeedback.h"
#include "platform/clock/Clock.h"

// The global instance (core/Globals.h).
WorldData worldData TAMO_GLOBAL(kWorldData);

namespace {
const GlobalReset worldDataReset(ResetStep::kWorldData, [] { worldData = WorldData(); });
}  // namespace

namespace {

// A match lasts 300 seconds of running clock.
constexpr int64_t kMatchSeconds = 300;

// Where the labels sit and how they are laid out: score lines down the upper right corner,
// the clock at the top centre, one line each.
// The lines start a little left of 0.82 so that a line in the large score font fits the
// panel.
constexpr float kScoreLineX = 0.805f;
constexpr float kScoreLineTop = 1.0f;
constexpr float kScoreLineStep = 0.05f;
constexpr float kTimerX = 0.5f;
// The clock's line is as tall as its font and centred in the tab at the top (5.5 % of the
// screen's height down): a centred line is laid out one line height below its anchor.
constexpr float kClockLineHeight = 0.05f;
constexpr float kClockCentreY = 0.945f;
constexpr float kLabelLineHeight = 0.023333333f;
constexpr float kLabelLineWidth = 0.275f;
constexpr uint8_t kAlignLeftMiddle = 0x21;
constexpr uint8_t kAlignCentreMiddle = 0x22;

// What a weapon pickup's body gets, like any loose object: gravity and friction.
constexpr int kPickupFalloff = 2;
constexpr float kPickupFriction = 0.5f;

TextHandle AddLabel(const std::wstring& key, float x, float y, uint8_t align) {
    const TextHandle label = graphicsManager.AddText(key);
    ScreenText& text = label->second;
    text.text.clear();
    text.x = x;
    text.y = y;
    text.lineHeight = kLabelLineHeight;
    text.lineWidth = kLabelLineWidth;
    text.visible = false;
    text.wrap = false;
    text.align = align;
    return label;
}

// Whether a definition can become a pickup: it exists and has a body to place.
bool PickupDefinitionUsable(const std::string& name) {
    const auto definition = objectManager.definitions.find(name);
    return definition != objectManager.definitions.end() && definition->second.HasPhysics() &&
           definition->second.physics.IsSet();
}

}  // namespace

std::wstring MatchTimeText(const GameTimer& clock) {
    return MatchTimeText(platform::TimeGetTime() - clock.start +
                         static_cast<uint32_t>(clock.offset));
}

std::wstring MatchTimeText(uint32_t elapsed) {
    const int64_t remaining = kMatchSeconds - static_cast<int64_t>(elapsed / 1000u);
    if (remaining <= 0) {
        return std::wstring();
    }
    const int64_t minutes = remaining / 60;
    const int64_t seconds = remaining - 60 * minutes;
    std::wstring text = std::to_wstring(minutes) + L":";
    if (seconds < 10) {
        text += L"0";
    }
    return text + std::to_wstring(seconds);
}

WorldData& WorldData::operator=(WorldData&& other) noexcept {
    if (this != &other) {
        // Effects first: destroying a stream deletes its particles from the live-object list.
        effects.clear();
        DeleteAgents();
        DeleteObjects();
        stageBounds = other.stageBounds;
        networkObjects = std::move(other.networkObjects);
        objects = std::move(other.objects);
        respawnPoints = std::move(other.respawnPoints);
        weaponSpawns = std::move(other.weaponSpawns);
        pickupCountdown = other.pickupCountdown;
        effects = std::move(other.effects);
        agentCount = other.agentCount;
        agents = other.agents;
        other.agents.fill(nullptr);
        other.agentCount = 0;
        localPlayer = other.localPlayer;
        followCamera = other.followCamera;
        scores = other.scores;
        playerLabels = other.playerLabels;
        timerLabel = other.timerLabel;
        labelsCreated = other.labelsCreated;
        matchState = other.matchState;
        matchClock = other.matchClock;
        networkElapsedMs = other.networkElapsedMs;
    }
    return *this;
}

void WorldData::initialize() {
    agentCount = 0;
    CreateLabels();
    localPlayer = -1;
    matchState = MatchState::None;
    pickupCountdown = kFirstPickupDelay;
}

void WorldData::destroy() {
    stageBounds = StageBounds();
    DeleteAgents();
    // The graphics manager has emptied its lists by now: the handles are forgotten, untouched.
    labelsCreated = false;
}

void WorldData::CreateLabels() {
    for (int i = 0; i < kMaxAgents; ++i) {
        playerLabels[i] =
            AddLabel(L"PlayerLabel" + std::to_wstring(i), kScoreLineX,
                     kScoreLineTop - kScoreLineStep * static_cast<float>(i), kAlignLeftMiddle);
        agents[i] = nullptr;
        scores[i] = 0;
    }
    timerLabel = AddLabel(L"TimerLabel", kTimerX, kClockCentreY, kAlignCentreMiddle);
    ScreenText& clock = timerLabel->second;
    clock.lineHeight = kClockLineHeight;
    clock.y = kClockCentreY + kClockLineHeight * graphicsManager.screenSize().width /
                                  graphicsManager.screenSize().height;
    labelsCreated = true;
}

Agent* WorldData::AddAgent() {
    // A ninth player would be written past every per-player array.
    if (agentCount >= kMaxAgents || agentCount < 0) {
        return nullptr;
    }
    Agent* agent = new Agent(agentCount);
    agents[agentCount] = agent;
    ++agentCount;
    return agent;
}

void WorldData::DeleteAgents() {
    for (Agent*& agent : agents) {
        delete agent;
        agent = nullptr;
    }
    agentCount = 0;
}

void WorldData::WorldStep() {
    ++worldSteps;
    // 1. Agents, with their bot brains, in player-number order.
    for (int i = 0; i < agentCount && i < kMaxAgents; ++i) {
        if (agents[i] != nullptr) {
            agents[i]->Update();
        }
    }
    // 2. Every body's position and orientation reach its draw records.
    objectManager.CopyPhysicsToGraphics(*this);
    // 3. The score lines.
    if (labelsCreated) {
        UpdateScoreLines(*this);
    }
    // 4. The clock and the end of the match, only during a match.
    if (InMatch(matchState)) {
        UpdateMatchClock();
    }
    // 5. The follow camera.
    if (followCamera != nullptr) {
        followCamera->Follow();
    }
    // 6. Effects in list order; the finished ones are then destroyed.
    for (const std::shared_ptr<Emitter>& effect : effects) {
        if (effect != nullptr) {
            effect->Update();
        }
    }
    for (auto effect = effects.begin(); effect != effects.end();) {
        if (*effect == nullptr || (*effect)->finished) {
            effect = effects.erase(effect);
        } else {
            ++effect;
        }
    }
    // 7. Weapon pickups.
    UpdateWeaponPickups();
    // The kill feed and the hit marker age with the world; the display shows them from the
    // camera of this frame.
    matchFeedback.Step();
    if (labelsCreated) {
        UpdateHudFeedback(*this);
    }
}

uint32_t WorldData::MatchElapsed() const {
    if (networkElapsedMs >= 0) {
        return static_cast<uint32_t>(networkElapsedMs);
    }
    return platform::TimeGetTime() - matchClock.start + static_cast<uint32_t>(matchClock.offset);
}

bool WorldData::TimeIsUp() const {
    // A clock that was never started (a match set up by hand) has no end.
    return InMatch(matchState) && (networkElapsedMs >= 0 || matchClock.running) &&
           MatchTimeText(MatchElapsed()).empty();
}

void WorldData::UpdateMatchClock() {
    const std::wstring text = MatchTimeText(MatchElapsed());
    if (labelsCreated) {
        ScreenText& label = timerLabel->second;
        label.text = text;
        label.font = graphicsManager.FindFont(L"ClockFont");
        label.visible = true;
    }
    // The clock stands at 5:00 until a second agent exists.
    if (agentCount < 2) {
        matchClock.start = platform::TimeGetTime();
    }
    // Time is up: the game-over screen is built once, however often this repeats.
    if (text.empty()) {
        ShowGameOver(LocalPlayerWins());
    }
}

bool WorldData::LocalPlayerWins() const {
    if (!InMatch(matchState)) {
        return true;
    }
    // Without a seated local player there is nobody to win.
    if (localPlayer < 0 || localPlayer >= agentCount || localPlayer >= kMaxAgents) {
        return false;
    }
    if (matchState == MatchState::Deathmatch) {
        // A tie for first place is a win.
        for (int i = 0; i < agentCount && i < kMaxAgents; ++i) {
            if (scores[i] > scores[localPlayer]) {
                return false;
            }
        }
        return true;
    }
    const Agent* local = agents[localPlayer];
    if (local == nullptr) {
        return false;
    }
    int64_t ownTeam = 0;
    int64_t otherTeam = 0;
    for (int i = 0; i < agentCount && i < kMaxAgents; ++i) {
        if (agents[i] == nullptr) {
            continue;
        }
        if (agents[i]->team == local->team) {
            ownTeam += scores[i];
        } else {
            otherTeam += scores[i];
        }
    }
    return ownTeam >= otherTeam;
}

void WorldData::UpdateWeaponPickups() {
    if (agentCount < 2) {
        return;
    }
    // A countdown set to 0 or below from outside (a joining machine reads it from the host's
    // datagram) comes round on this step instead of never firing again or overflowing.
    if (pickupCountdown > 1) {
        --pickupCountdown;
        return;
    }
    int k = 0;
    for (const Vector3D& point : weaponSpawns) {
        const std::string name = k % 2 == 0 ? "RifleArm" : "MGArm";
        ++k;
        // A missing definition, or one without a body, gives nothing to place: skip the point.
        if (!PickupDefinitionUsable(name)) {
            continue;
        }
        const ObjectReference spawned = objectManager.SpawnObject(*this, name);
        GameObject* arm = *spawned.element;
        if (!arm->HasPhysics() || !arm->physics.IsSet()) {
            objectManager.DetachHalves(*arm);
            objects.erase(spawned.element);
            delete arm;
            continue;
        }
        PHYObject& body = *arm->physics;
        body.state.position = point;
        // The pickup belongs to no agent.
        body.userData = nullptr;
        if (!body.gravity) {
            body.SetGravity(PGravNode());
        }
        body.gravity->falloffRate = kPickupFalloff;
        body.gravity->disabled = false;
        if (!body.friction) {
            body.SetFriction(FrictionNode());
        }
        body.friction->mew = kPickupFriction;
        body.friction->disabled = false;
    }
    pickupCountdown = kPickupInterval;
}

void WorldData::DeleteObjects() {
    for (GameObject* object : objects) {
        delete object;
    }
    objects.clear();
    for (GameObject* object : networkObjects) {
        delete object;
    }
    networkObjects.clear();
}
