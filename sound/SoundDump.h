#pragma once
// The sound manager's part of the world dump, written by game/'s dump.
#include <nlohmann/json.hpp>

// The playing music index and plays per sound index.
nlohmann::json DumpSound();
