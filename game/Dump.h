#pragma once
// The world dump: one JSON object written after the frame loop ends and before shutdown, so
// scripts and tests can read the state the game ended in. Each subsystem writes its own part;
// a value that does not exist yet is null. Keys are a contract: add beside them, never rename.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// The whole dump; `frame` is the number of frames the loop ran.
nlohmann::json BuildDump(int64_t frame);
// Writes BuildDump to `path`; false (and a line on standard error) when the file cannot be
// written.
bool WriteDump(const std::string& path, int64_t frame);

// The subsystems' parts, each defined in its own folder.
// match/: frame-independent world fields (matchState, localPlayer, agentCount, scores, clock,
// objects, networkObjects, the counts, pickupCountdown, hud) written into `dump`.
void DumpWorld(nlohmann::json& dump);
// agents/: the `agents` array, one object per seated agent.
nlohmann::json DumpAgents();
// agents/: the `bots` array, per seated agent its brain (null without one) and its match record.
nlohmann::json DumpBots();
// sound/: the playing music index and plays per sound index.
nlohmann::json DumpSound();
// graphics/: the active camera and the follow camera's subject.
nlohmann::json DumpCamera();
// network/: role, gameId, sequence, clients, and the world checksum.
nlohmann::json DumpNet();
// frontend/: the active menu, the focused button, whether the title is built.
nlohmann::json DumpMenu();
