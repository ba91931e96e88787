// Texture routines of the bubble art.
#include "tools/texgen/Textures.h"

namespace assetgen {

void AddBubbleKinds(TextureKinds& kinds) {
    (void)kinds;
}

}  // namespace assetgen
