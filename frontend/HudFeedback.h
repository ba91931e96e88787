#pragma once
// The heads-up display's feedback during a match, beside the score lines: the kill feed in the
// upper left corner, the line shown while the local player is down, the body diagram of the
// local player's six parts in the lower left corner (each coloured by its spring health, empty
// when lost), the hit marker over the aiming mark, and a marker over every other agent with its
// player number and a team shape (red a triangle, blue a square, no team a disc).
//
// SetUpHud builds the records once the agents exist; the world step calls UpdateHudFeedback
// every frame after the follow camera; the match end empties the draw lists and calls
// ForgetHudFeedback. Texts are drawn on dark plates in colours that keep their contrast.
#include <array>
#include <optional>

#include "frontend/HudContrast.h"
#include "math/Vector3D.h"

class Agent;
class Camera;
class WorldData;

void SetUpHudFeedback();
void UpdateHudFeedback(WorldData& world);
void ForgetHudFeedback();

// A part's colour in the body diagram by its spring constant: red at the floor (100), through
// yellow, to green at the cap (500) and above.
std::array<float, 3> SpringHealthColour(float k);

// Where a world point shows on the screen of the camera, as a fraction of the screen's width
// (x, from the left) and height (y, from the bottom); none behind the eye.
struct ScreenPoint {
    float x = 0;
    float y = 0;
};
std::optional<ScreenPoint> ProjectToScreen(const Camera& view, const Vector3D& point);
