#pragma once
#include "core/Initializer.h"

namespace platform {
class Window;
}

// The one graphics object: device, effect, resource registries and draw lists.
class GraphicsManager : public Initializer {
  public:
    void initialize() override {}
    void destroy() override;

    // Creates the device in the main window; 0 on success, kFail after a failure.
    long InitializeDevice(bool windowed, platform::Window* window);

    static constexpr long kFail = static_cast<long>(0x80004005);

    bool fullScreen = false;
};

extern GraphicsManager graphicsManager;
