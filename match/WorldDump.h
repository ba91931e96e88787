#pragma once
// The match's parts of the world dump, written by game/'s dump.
#include <nlohmann/json.hpp>

// Frame-independent world fields (matchState, localPlayer, agentCount, scores, clock, objects,
// networkObjects, the counts, pickupCountdown, hud) written into `dump`.
void DumpWorld(nlohmann::json& dump);
// The active camera and the follow camera's subject.
nlohmann::json DumpCamera();
