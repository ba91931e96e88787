// Texture routines of the match art.
#include "tools/texgen/Textures.h"

namespace assetgen {

void AddMatchKinds(TextureKinds& kinds) {
    (void)kinds;
}

}  // namespace assetgen
