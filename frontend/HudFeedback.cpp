/*
 * Draws the in-match feedback by keeping one fixed set of sprites, texts and one billboard and
 * rewriting them on each update. SetUpHudFeedback creates the records hidden and stores their
 * handles in the shared hud struct; UpdateHudFeedback then copies the state of matchFeedback and
 * the agents into them, showing or hiding records but adding none. Until setup has finished, and
 * after ForgetHudFeedback, the built flag keeps the update away from the handles. Sprites are
 * placed in units of the screen's height on both axes, texts by a fraction of the width across, so
 * x is converted with the aspect ratio.
 */
#include "frontend/HudFeedback.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "agents/Agent.h"
#include "core/Globals.h"
#include "frontend/Hud.h"
#include "graphics/Camera.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "match/MatchFeedback.h"
#include "match/WorldData.h"

namespace {

// The kill feed: lines down from the upper left corner, inside the display's frame.
constexpr float kFeedX = 0.045f;
// Height of the first line's centre as a fraction of the screen, y up. Line n sits kFeedStep lower
// each time, so the third one is at 0.87 - 2 * 0.05 = 0.77.
constexpr float kFeedTop = 0.87f;
constexpr float kFeedStep = 0.05f;
constexpr float kFeedLineHeight = 0.03f;
constexpr float kFeedLineWidth = 0.75f;
constexpr float kFeedPlateWidth = 0.46f;  // of the screen's width
// The death line: above the centre, large.
constexpr float kDeathLineX = 0.5f;
constexpr float kDeathLineY = 0.66f;
constexpr float kDeathPlateWidth = 0.5f;
constexpr float kDeathPlateHeight = 0.085f;
// The body diagram's parts (centre x and y, width, height; screen units, y up), in slot order
// head, torso, arm 1, arm 2, leg 1, leg 2, and the plate behind them.
struct Box {
    float x, y, w, h;
};
constexpr std::array<Box, kSlotCount> kBodyBoxes = {{
    {0.115f, 0.235f, 0.04f, 0.04f},
    {0.115f, 0.175f, 0.05f, 0.065f},
    {0.073f, 0.172f, 0.022f, 0.06f},
    {0.157f, 0.172f, 0.022f, 0.06f},
    {0.099f, 0.107f, 0.022f, 0.06f},
    {0.131f, 0.107f, 0.022f, 0.06f},
}};
constexpr Box kBodyPlate{0.115f, 0.17f, 0.14f, 0.2f};
// Lost parts show as empty dark slots.
constexpr std::array<float, 3> kLostPartColour{0.13f, 0.13f, 0.15f};
// Spring health: a part holds above the floor and regenerates up to the cap.
constexpr float kSpringFloor = 100.0f;
constexpr float kSpringCap = 500.0f;
// The hit marker over the aiming mark.
constexpr float kHitMarkerSize = 1.8f;
constexpr std::array<float, 3> kHitMarkerColour{1.0f, 0.35f, 0.25f};
// The markers over agents: this far above the head along the agent's up, this big on screen.
constexpr float kMarkerLift = 1.7f;
constexpr float kMarkerPlateWidth = 0.07f;
constexpr float kMarkerPlateHeight = 0.04f;
constexpr float kMarkerShapeSize = 0.026f;
constexpr float kMarkerLineHeight = 0.026f;
constexpr float kMarkerLineWidth = 0.05f;

constexpr uint8_t kLeftMiddle = 0x21;
constexpr uint8_t kCentreMiddle = 0x22;
constexpr std::array<float, 3> kPlateColour{0.0f, 0.0f, 0.0f};
constexpr Rgb kWhite{255, 255, 255};
// Own kills stand out in gold.
constexpr Rgb kOwnKillColour{255, 214, 90};

struct HudRecords {
    bool built = false;
    std::array<TextHandle, MatchFeedback::kMaxEntries> feed{};
    std::array<SpriteHandle, MatchFeedback::kMaxEntries> feedPlates{};
    TextHandle deathLine{};
    SpriteHandle deathPlate{};
    SpriteHandle bodyPlate{};
    std::array<SpriteHandle, kSlotCount> bodyParts{};
    BillboardHandle hitMarker{};
    std::array<SpriteHandle, WorldData::kMaxAgents> markerPlates{};
    std::array<SpriteHandle, WorldData::kMaxAgents> markerShapes{};
    std::array<TextHandle, WorldData::kMaxAgents> markerNumbers{};
    TextureHandle plate{};
    TextureHandle solid{};
    TextureHandle triangle{};
    TextureHandle square{};
    TextureHandle circle{};
    TextureHandle hitMarkTexture{};
};

HudRecords hud;

// The records point into the draw lists, which the graphics manager's reset empties.
const GlobalReset hudFeedbackReset(ResetStep::kHudFeedback, [] { hud = HudRecords(); });

float Aspect() {
    return graphicsManager.AspectRatio();
}

// A vertically centred text is laid out one line height below its anchor: the anchor that
// centres a line of `lineHeight` (a fraction of the screen's width) on height y.
float CentredTextY(float y, float lineHeight) {
    // The line height is a fraction of the width while y is a fraction of the height, hence the
    // aspect factor: at an aspect of 1.6 a line of 0.03 moves the anchor up by 0.048.
    return y + lineHeight * Aspect();
}

// The box gives the centre and size in screen heights, so a caller that starts from a fraction of
// the width multiplies by the aspect ratio first. The plate stays hidden until an update shows it.
SpriteHandle AddPlate(const std::wstring& key, TextureHandle texture, const Box& box,
                      const std::array<float, 3>& colour) {
    const SpriteHandle handle = graphicsManager.AddSprite(key);
    ScreenSprite& sprite = handle->second;
    sprite.texture = texture;
    sprite.position = {box.x, box.y};
    sprite.width = box.w;
    sprite.height = box.h;
    sprite.colour = colour;
    sprite.anchor = kAnchorCentreX | kAnchorCentreY;
    sprite.visible = false;
    return handle;
}

TextHandle AddLine(const std::wstring& key, const wchar_t* font, float x, float y, float height,
                   float width, uint8_t align) {
    const TextHandle handle = graphicsManager.AddText(key);
    ScreenText& text = handle->second;
    text.font = graphicsManager.FindFont(font);
    text.x = x;
    text.y = CentredTextY(y, height);
    text.lineHeight = height;
    text.lineWidth = width;
    text.align = align;
    text.wrap = false;
    text.visible = false;
    return handle;
}

// Gives null when the local player's index is negative or beyond the agents in play, and also when
// that slot itself holds null. Callers test the result before they read from it.
const Agent* LocalAgent(const WorldData& world) {
    const int local = world.localPlayer;
    if (local < 0 || local >= world.agentCount || local >= WorldData::kMaxAgents) {
        return nullptr;
    }
    return world.agents[static_cast<size_t>(local)];
}

// Entry n goes on line n, so the feed shows the entries in the order matchFeedback holds them.
// Lines past the last entry are hidden together with their plates, and entries beyond kMaxEntries
// have no line to appear on.
void UpdateFeed() {
    const auto& entries = matchFeedback.entries;
    const int count = static_cast<int>(entries.size());
    for (int line = 0; line < MatchFeedback::kMaxEntries; ++line) {
        ScreenText& text = hud.feed[static_cast<size_t>(line)]->second;
        ScreenSprite& plate = hud.feedPlates[static_cast<size_t>(line)]->second;
        if (line >= count) {
            text.visible = false;
            plate.visible = false;
            continue;
        }
        const KillFeedEntry& entry = entries[static_cast<size_t>(line)];
        text.text = entry.text;
        const Rgb full = entry.own ? kOwnKillColour : kWhite;
        // Only the text fades, and it fades towards the brightest background the plate can have.
        // The plate behind it stays at full strength until the entry is gone.
        text.colour = FadeTowards(full, kPlateWorstBackground, MatchFeedback::Fade(entry));
        text.visible = true;
        plate.visible = true;
    }
}

void UpdateDeathLine(const WorldData& world) {
    const Agent* local = LocalAgent(world);
    // All three conditions must hold, so a line still stored in matchFeedback disappears as soon
    // as the agent is no longer down. The null test has to come first because Down is called on
    // the agent.
    const bool down = local != nullptr && local->Down() && !matchFeedback.deathLine.empty();
    ScreenText& text = hud.deathLine->second;
    text.text = down ? matchFeedback.deathLine : std::wstring();
    text.colour = kWhite;
    text.visible = down;
    hud.deathPlate->second.visible = down;
}

void UpdateBodyDiagram(const WorldData& world) {
    const Agent* local = LocalAgent(world);
    hud.bodyPlate->second.visible = local != nullptr;
    // Without a local agent the loop still runs, since it is what hides the six part sprites left
    // over from the frame before.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        ScreenSprite& sprite = hud.bodyParts[static_cast<size_t>(slot)]->second;
        sprite.visible = local != nullptr;
        const GameObject* part =
            local != nullptr ? local->parts[static_cast<size_t>(slot)] : nullptr;
        // Each test guards the next access, so their order matters. A slot that is empty, or whose
        // part has no oscillator to read K from, gets the dark colour of a lost part.
        if (part != nullptr && part->HasPhysics() && part->physics.IsSet() &&
            part->physics->oscillator) {
            sprite.colour = SpringHealthColour(part->physics->oscillator->K);
        } else {
            sprite.colour = kLostPartColour;
        }
    }
}

void UpdateHitMarker(const WorldData& world) {
    Billboard& marker = hud.hitMarker->second;
    const Agent* local = LocalAgent(world);
    marker.visible = local != nullptr && matchFeedback.hitMarkerFrames > 0;
    // A visible marker implies a local agent, as the line above tests for it, so the reticle can
    // be read without another check.
    if (marker.visible) {
        marker.position = local->reticle->second.position;
    }
}

// Places one marker per agent slot from the projected point above its head. The camera pointer may
// be null, in which case the loop still runs and hides every marker.
void UpdateMarkers(const WorldData& world) {
    const Camera* camera = graphicsManager.ActiveCamera();
    const float aspect = Aspect();
    for (int i = 0; i < WorldData::kMaxAgents; ++i) {
        ScreenSprite& plate = hud.markerPlates[static_cast<size_t>(i)]->second;
        ScreenSprite& shape = hud.markerShapes[static_cast<size_t>(i)]->second;
        ScreenText& number = hud.markerNumbers[static_cast<size_t>(i)]->second;
        // Hidden first and shown again only at the end of the pass, so each early continue below
        // leaves the whole marker off the screen.
        plate.visible = shape.visible = number.visible = false;
        const Agent* agent = i < world.agentCount ? world.agents[static_cast<size_t>(i)] : nullptr;
        // The null test must precede Down. The local player's own slot is skipped, so that one
        // never gets a marker.
        if (agent == nullptr || i == world.localPlayer || agent->Down() || camera == nullptr) {
            continue;
        }
        const GameObject* head = agent->parts[kHead];
        const GameObject* torso = agent->parts[kTorso];
        // An agent that has lost its head carries the marker above its torso; with neither part
        // there is nothing to anchor it to.
        const GameObject* top = head != nullptr ? head : torso;
        if (top == nullptr || !top->HasPhysics() || !top->physics.IsSet()) {
            continue;
        }
        Vector3D up = agent->Walker().facing;
        // Written as a negated comparison so that a NaN length takes this branch as well. A zero
        // vector has no direction to normalise, and the world's y axis stands in for it.
        if (!(lengthSquared(up) > 0.0f)) {
            up = Vector3D(0.0f, 1.0f, 0.0f);
        }
        const Vector3D above = top->physics->state.position + normalized(up) * kMarkerLift;
        const std::optional<ScreenPoint> at = ProjectToScreen(*camera, above);
        // ProjectToScreen also returns points beside the view, such as x = 1.3, so the edges are
        // tested here. Only the anchor point counts: a marker near an edge may hang partly over
        // it.
        if (!at || at->x < 0.0f || at->x > 1.0f || at->y < 0.0f || at->y > 1.0f) {
            continue;
        }
        Rgb colour = kWhite;
        TextureHandle shapeTexture = hud.circle;
        // Starting values for a match without teams: a disc in the tint of the player's slot. A
        // team match replaces the shape, the tint and the number's colour below.
        std::array<float, 3> tint = DeathmatchTint(i);
        if (world.matchState == MatchState::TeamMatch) {
            const bool red = agent->team == 0;
            shapeTexture = red ? hud.triangle : hud.square;
            const TeamColours& palette = TeamColoursOf(settings.teamPalette);
            const Rgb& team = red ? palette.redText : palette.blueText;
            tint = red ? palette.redTint : palette.blueTint;
            // Only the number is lifted towards white for contrast; the shape keeps the palette's
            // tint as it is.
            colour = ReadableOn(team, kPlateWorstBackground);
        } else {
            // Tints run from 0 to 1 and the contrast functions take bytes: 0.5 becomes 127.5 and
            // rounds to 128. A tint above 1 would not fit the byte.
            const Rgb own{static_cast<uint8_t>(std::lround(tint[0] * 255.0f)),
                          static_cast<uint8_t>(std::lround(tint[1] * 255.0f)),
                          static_cast<uint8_t>(std::lround(tint[2] * 255.0f))};
            colour = ReadableOn(own, kPlateWorstBackground);
        }
        // Converts the fraction of the width into screen heights for the sprites: 0.5 at an aspect
        // of 1.6 becomes 0.8. The number below is a text and keeps at->x.
        const float sx = at->x * aspect;
        plate.position = {sx, at->y};
        plate.visible = true;
        shape.texture = shapeTexture;
        shape.colour = tint;
        // The shape's centre lies 0.07 * 0.22 = 0.0154 screen heights left of the plate's centre,
        // which leaves the right half for the number.
        shape.position = {sx - kMarkerPlateWidth * 0.22f, at->y};
        shape.visible = true;
        // The player's number, one digit: written in place of a to_wstring each frame.
        static_assert(WorldData::kMaxAgents <= 9);
        number.text.assign(1, static_cast<wchar_t>(L'1' + i));
        number.colour = colour;
        // The offset is measured in screen heights like the plate, so it is divided by the aspect
        // ratio to suit the text's x.
        number.x = at->x + kMarkerPlateWidth * 0.05f / aspect;
        number.y = CentredTextY(at->y, kMarkerLineHeight);
        number.visible = true;
    }
}

}  // namespace

std::array<float, 3> SpringHealthColour(float k) {
    // Position of k between floor and cap, clamped below so that values outside the range keep the
    // end colours. K = 200 gives t = 0.25 and the colour 1, 0.425, 0.1; K = 400 gives t = 0.75 and
    // 0.5, 0.85, 0.1. Both branches meet at 1, 0.85, 0.1 when t is 0.5, so the colour does not
    // jump.
    float t = (k - kSpringFloor) / (kSpringCap - kSpringFloor);
    t = std::clamp(t, 0.0f, 1.0f);
    // Red to yellow over the lower half, yellow to green over the upper half.
    if (t < 0.5f) {
        return {1.0f, 2.0f * t * 0.85f, 0.1f};
    }
    return {2.0f * (1.0f - t), 0.85f, 0.1f};
}

// Splits the vector from the eye to the point into parts along the camera's side, up and forward
// directions, then divides the first two by half the view's extent at that depth. With a field of
// view of 90 degrees and a depth of 10, half the height is 10, so a point 5 above the axis lands
// at y = 0.75. Points outside the picture give values below 0 or above 1.
std::optional<ScreenPoint> ProjectToScreen(const Camera& view, const Vector3D& point) {
    const Vector3D eye(view.eye.x, view.eye.y, view.eye.z);
    const Vector3D target(view.target.x, view.target.y, view.target.z);
    const Vector3D upHint(view.up.x, view.up.y, view.up.z);
    const Vector3D forward = target - eye;
    const Vector3D side = cross(forward, upHint);
    // Without this test an eye placed on its target, or an up vector parallel to the view, would
    // leave a zero vector to normalise.
    if (!(lengthSquared(forward) > 0.0f) || !(lengthSquared(side) > 0.0f)) {
        return std::nullopt;
    }
    const Vector3D f = normalized(forward);
    const Vector3D s = normalized(side);
    // The camera's up hint need not be at right angles to the view. This cross product of two
    // perpendicular unit vectors is, and it already has length 1.
    const Vector3D u = cross(s, f);
    const Vector3D relative = point - eye;
    const float depth = dot(relative, f);
    // The near plane is the limit rather than zero, which also keeps the divisions below away from
    // tiny depths. A NaN depth is rejected too.
    if (!(depth > view.nearPlane)) {
        return std::nullopt;
    }
    const float halfHeight = std::tan(view.fieldOfView / 2.0f) * depth;
    const float halfWidth = halfHeight * view.aspect;
    if (!(halfHeight > 0.0f)) {
        return std::nullopt;
    }
    ScreenPoint screen;
    screen.x = 0.5f + 0.5f * dot(relative, s) / halfWidth;
    screen.y = 0.5f + 0.5f * dot(relative, u) / halfHeight;
    return screen;
}

// Starts from empty records and overwrites each handle without following the old ones. The
// graphics manager must be ready, since textures, fonts and the aspect ratio are read from it
// here.
void SetUpHudFeedback() {
    hud = HudRecords();
    hud.plate = graphicsManager.LoadTexture(L"HudPlate", L"Assets/HudPlate.dds");
    hud.solid = graphicsManager.LoadTexture(L"HudSolid", L"Assets/HudSolid.dds");
    hud.triangle = graphicsManager.LoadTexture(L"ShapeTriangle", L"Assets/ShapeTriangle.dds");
    hud.square = graphicsManager.LoadTexture(L"ShapeSquare", L"Assets/ShapeSquare.dds");
    hud.circle = graphicsManager.LoadTexture(L"ShapeCircle", L"Assets/ShapeCircle.dds");
    hud.hitMarkTexture = graphicsManager.LoadTexture(L"HitMarker", L"Assets/HitMarker.dds");
    const float aspect = Aspect();

    for (int line = 0; line < MatchFeedback::kMaxEntries; ++line) {
        const float y = kFeedTop - kFeedStep * static_cast<float>(line);
        // The plate begins 0.012 of the width left of the text and spans 0.46, so it covers 0.033
        // to 0.493 across the screen. Its height of nine tenths of a step leaves a gap of 0.005
        // between lines.
        const Box box{(kFeedX - 0.012f + kFeedPlateWidth / 2.0f) * aspect, y,
                      kFeedPlateWidth * aspect, kFeedStep * 0.9f};
        hud.feedPlates[static_cast<size_t>(line)] =
            AddPlate(L"KillFeedPlate" + std::to_wstring(line), hud.plate, box, kPlateColour);
    }
    for (int line = 0; line < MatchFeedback::kMaxEntries; ++line) {
        const float y = kFeedTop - kFeedStep * static_cast<float>(line);
        hud.feed[static_cast<size_t>(line)] =
            AddLine(L"KillFeed" + std::to_wstring(line), L"MarkerFont", kFeedX, y, kFeedLineHeight,
                    kFeedLineWidth, kLeftMiddle);
    }
    hud.deathPlate =
        AddPlate(L"DeathLinePlate", hud.plate,
                 {kDeathLineX * aspect, kDeathLineY, kDeathPlateWidth * aspect, kDeathPlateHeight},
                 kPlateColour);
    hud.deathLine = AddLine(L"DeathLine", L"ScoreFont2", kDeathLineX, kDeathLineY, 0.04f,
                            kDeathPlateWidth * aspect, kCentreMiddle);

    hud.bodyPlate = AddPlate(L"BodyPlate", hud.plate, kBodyPlate, kPlateColour);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        hud.bodyParts[static_cast<size_t>(slot)] =
            AddPlate(L"BodyPart" + std::to_wstring(slot), hud.solid,
                     kBodyBoxes[static_cast<size_t>(slot)], kLostPartColour);
    }

    hud.hitMarker = graphicsManager.AddBillboard(L"hitMarker");
    Billboard& marker = hud.hitMarker->second;
    marker.texture = hud.hitMarkTexture;
    marker.width = marker.height = kHitMarkerSize;
    marker.colour = kHitMarkerColour;
    marker.visible = false;

    for (int i = 0; i < WorldData::kMaxAgents; ++i) {
        // Plate, shape and number start at the origin; UpdateMarkers gives them a position before
        // it makes them visible.
        hud.markerPlates[static_cast<size_t>(i)] =
            AddPlate(L"MarkerPlate" + std::to_wstring(i), hud.plate,
                     {0, 0, kMarkerPlateWidth, kMarkerPlateHeight}, kPlateColour);
        hud.markerShapes[static_cast<size_t>(i)] =
            AddPlate(L"MarkerShape" + std::to_wstring(i), hud.circle,
                     {0, 0, kMarkerShapeSize, kMarkerShapeSize}, {1, 1, 1});
        hud.markerNumbers[static_cast<size_t>(i)] =
            AddLine(L"MarkerNumber" + std::to_wstring(i), L"MarkerFont", 0, 0, kMarkerLineHeight,
                    kMarkerLineWidth, kLeftMiddle);
    }
    hud.built = true;
}

void UpdateHudFeedback(WorldData& world) {
    if (!hud.built) {
        return;
    }
    UpdateFeed();
    UpdateDeathLine(world);
    UpdateBodyDiagram(world);
    UpdateHitMarker(world);
    UpdateMarkers(world);
}

void ForgetHudFeedback() {
    // The match end has emptied (or is about to empty) every draw list: the handles are
    // dropped without being touched.
    hud.built = false;
}
