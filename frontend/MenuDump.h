#pragma once
// The front end's part of the world dump, written by game/'s dump.
#include <nlohmann/json.hpp>

// The active menu, the focused button, whether the title is built.
nlohmann::json DumpMenu();
