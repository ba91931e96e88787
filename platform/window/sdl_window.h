#pragma once
// Real backend of the window: an SDL2 window with an OpenGL-capable surface.
#include <SDL.h>

#include "platform/window/Window.h"

namespace platform {

class SdlWindow final : public Window {
  public:
    SdlWindow() = default;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;
    ~SdlWindow() override;

    bool Create(const WindowDesc& desc) override;
    bool Exists() const override { return window_ != nullptr && !closed_; }
    void Destroy() override;
    void ShowMessageBox(const std::wstring& title, const std::wstring& text) override;

    // The SDL window, for the graphics and input backends; it outlives Destroy until this
    // object goes.
    SDL_Window* Handle() const { return window_; }

  protected:
    void PumpPlatformEvents() override;

  private:
    SDL_Window* window_ = nullptr;
    bool videoStarted_ = false;
    bool closed_ = false;
};

}  // namespace platform
