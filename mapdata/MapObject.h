#pragma once
#include <string>

#include "physics/PHYObject.h"

// An object present when a match starts: the definition to instantiate and its initial state.
struct MapObject {
    std::string name;
    PHYData start;
};
