#pragma once
#include <ostream>
#include <string>

// Loads "Assets/Map Data/" + fileName with its starting state through the real loader, on the
// null graphics device so that every mesh and texture the stage names is really read. Prints
// "ok" and a one-line summary (definitions, starting objects, respawn points, weapon spawns),
// or the error: a GameException's message on one line and its place on the next, any other
// exception's message. Returns the exit status: 0 when the stage loaded, 1 when it did not.
// Leaves the object manager, the world's lists, the physics bodies and the graphics manager
// empty afterwards.
int CheckStage(const std::string& fileName, std::ostream& out);
