// Texture routines of the hud art.
#include "tools/texgen/Textures.h"

namespace assetgen {

void AddHudKinds(TextureKinds& kinds) {
    (void)kinds;
}

}  // namespace assetgen
