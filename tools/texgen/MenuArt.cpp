// Texture routines of the menu art.
#include "tools/texgen/Textures.h"

namespace assetgen {

void AddMenuKinds(TextureKinds& kinds) {
    (void)kinds;
}

}  // namespace assetgen
