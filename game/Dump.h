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
