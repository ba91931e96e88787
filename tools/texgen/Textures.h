#pragma once
// The texture routines of the generator, one per recipe `kind`.
#include <string>

#include "tools/common/Recipe.h"

namespace assetgen {

// The DDS bytes the section describes; raises std::runtime_error for an unknown kind or a bad
// parameter.
std::string GenerateTexture(const RecipeSection& section);

}  // namespace assetgen
