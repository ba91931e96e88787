#pragma once
// Where the picture goes in a window: the game draws a 4:3 picture (its cameras' aspect is 4:3,
// whatever the back buffer's size), and Present scales it into the largest 4:3 rectangle of the
// window, centred, with black bars beside it (wider windows) or above and below it (taller
// ones). The input maps the cursor back through the same rectangle.
#include "platform/gfx/Device.h"

namespace platform::gfx {

// The picture's rectangle in a window or drawable of width x height.
Rect LetterboxRect(int width, int height);

}  // namespace platform::gfx
