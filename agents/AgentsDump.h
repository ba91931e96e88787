#pragma once
// The agents' parts of the world dump, written by game/'s dump.
#include <nlohmann/json.hpp>

// The `agents` array, one object per seated agent.
nlohmann::json DumpAgents();
// The `bots` array, per seated agent its brain (null without one) and its match record.
nlohmann::json DumpBots();
