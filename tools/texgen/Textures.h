#pragma once
// The texture routines of the generator, one per recipe `kind`.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tools/common/Recipe.h"
#include "tools/texgen/Image.h"

namespace assetgen {

// Recipe kinds by name: each routine returns the faces of one texture (1, or 6 for a cube map).
using TextureRoutine = std::function<std::vector<Image>(const RecipeSection&)>;
using TextureKinds = std::map<std::string, TextureRoutine>;

// The screen art of the front end, the heads-up display, the thought bubbles and the match:
// each file of routines adds its kinds to the table.
void AddMenuKinds(TextureKinds& kinds);
void AddHudKinds(TextureKinds& kinds);
void AddBubbleKinds(TextureKinds& kinds);
void AddMatchKinds(TextureKinds& kinds);

// The file the section describes: PNG when its output ends in ".png" (the first face), else DDS;
// raises std::runtime_error for an unknown kind or a bad parameter.
std::string GenerateTexture(const RecipeSection& section);

}  // namespace assetgen
