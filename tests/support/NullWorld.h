#pragma once
// The managers a match needs, started on the test backends in start-up's order: the null
// graphics device with the shared resources preloaded, the world data, the null audio system
// and physics. Tests and benchmarks run from the staged data directory call it after resetting
// the globals.
#include "graphics/GraphicsManager.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"
#include "sound/SoundManager.h"

// False when the window or the device cannot be made.
inline bool StartNullWorld(platform::HeadlessWindow& window) {
    platform::WindowDesc desc;
    if (!window.Create(desc)) {
        return false;
    }
    UseNullGraphicsBackend(true);
    if (graphicsManager.InitializeDevice(true, &window) != 0) {
        return false;
    }
    graphicsManager.PreloadSharedResources();
    worldData.initialize();
    UseNullAudioBackend(true);
    soundManager.Start();
    physicsEngine.initialize();
    return true;
}
