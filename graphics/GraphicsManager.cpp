#include "graphics/GraphicsManager.h"

long GraphicsManager::InitializeDevice(bool windowed, platform::Window* /*window*/) {
    fullScreen = !windowed;
    return 0;
}

void GraphicsManager::destroy() {}
