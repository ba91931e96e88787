#include "graphics/Renderer.h"

#include "graphics/GraphicsManager.h"

namespace gfx = platform::gfx;

namespace {

// Back buffer clear: alpha 0xCC over black, depth 1, stencil 0.
constexpr uint32_t kClearColor = 0xCC000000;

}  // namespace

void GraphicsManager::Render() {
    // 1. A lost device is reset once it can be; until it is ready again no frame is drawn.
    if (deviceLost && device != nullptr) {
        if (device->TestCooperativeLevel() == gfx::Result::DeviceNotReset) {
            OnResetDevice();
        }
        if (device->TestCooperativeLevel() != gfx::Result::Ok) {
            return;
        }
    }
    // 2, 3.
    if (device == nullptr) {
        return;
    }
    if (activeCamera != nullptr) {
        activeCamera->update();
    } else {
        activeCamera = &builtInCamera;
    }
    queue.camera = activeCamera;

    // 5, 6.
    device->SetRenderState(gfx::RenderState::ZEnable, 1);
    device->Clear(gfx::kClearTarget | gfx::kClearZBuffer, kClearColor, 1.0f, 0);
    if (device->BeginScene() == gfx::Result::Ok) {
        // 18. The texts, in list order.
        for (auto& [key, text] : texts) {
            if (!text.visible || text.text.empty() || !text.font || text.font->font == nullptr) {
                continue;
            }
            const TextPlacement placement = PlaceScreenText(text, screenWidth, screenHeight);
            text.font->font->DrawText(text.text, placement.rect, placement.format, text.Argb());
        }
        // 19.
        device->EndScene();
    }
    // 20, 21.
    if (device->Present() == gfx::Result::DeviceLost) {
        OnLostDevice();
    }
    queue.opaque.clear();
    queue.translucent.clear();
    queue.billboards.clear();
}

void RenderFrame() {
    graphicsManager.Render();
}
