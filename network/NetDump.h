#pragma once
// The network's part of the world dump, written by game/'s dump.
#include <nlohmann/json.hpp>

// Role, gameId, sequence, clients, and the world checksum.
nlohmann::json DumpNet();
