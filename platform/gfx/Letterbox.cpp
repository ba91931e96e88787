/*
 * Fits a centred 4:3 rectangle into a window, multiplying in 64 bits so that large sizes do not
 * overflow.
 */
#include "platform/gfx/Letterbox.h"

#include <cstdint>

namespace platform::gfx {

Rect LetterboxRect(int width, int height) {
    int w = width;
    int h = height;
    // For 1920x1080, 5760 > 4320, so w = 1440 and left = 240.
    if (static_cast<int64_t>(width) * 3 > static_cast<int64_t>(height) * 4) {
        w = static_cast<int>(static_cast<int64_t>(height) * 4 / 3);
    } else {
        h = static_cast<int>(static_cast<int64_t>(width) * 3 / 4);
    }
    const int left = (width - w) / 2;
    const int top = (height - h) / 2;
    return Rect{left, top, left + w, top + h};
}

}  // namespace platform::gfx
