#include "platform/window/sdl_window.h"

#include <cstdlib>

#include "platform/Utf8.h"
#include "platform/gfx/NativeWindow.h"

namespace platform {

SdlWindow::~SdlWindow() {
    if (window_ != nullptr) {
        gfx::RegisterNativeWindow(this, nullptr);
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
    if (videoStarted_) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
}

bool SdlWindow::Create(const WindowDesc& desc) {
    // The X11 class name is read from the environment when SDL creates its first window.
    const std::string className = ToUtf8(desc.className);
    setenv("SDL_VIDEO_X11_WMCLASS", className.c_str(), 1);
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (!videoStarted_) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            return false;
        }
        videoStarted_ = true;
    }
    // Without a display SDL falls back to drivers that show nothing; that is no window to a
    // player, unless SDL_VIDEODRIVER asked for such a driver on purpose.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") &&
        (requested == nullptr || driver != requested)) {
        return false;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    const std::string title = ToUtf8(desc.title);
    window_ = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               desc.clientWidth, desc.clientHeight,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) {
        gfx::RegisterNativeWindow(this, window_);
    }
    return window_ != nullptr;
}

void SdlWindow::Destroy() {
    // The window is hidden now and freed with this object, after the graphics device that
    // draws into it has been released at shutdown.
    if (window_ != nullptr && !closed_) {
        SDL_HideWindow(window_);
        closed_ = true;
    }
}

void SdlWindow::ShowMessageBox(const std::wstring& title, const std::wstring& text) {
    const std::string t = ToUtf8(title);
    const std::string m = ToUtf8(text);
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), window_) != 0) {
        WriteMessageBoxToStderr(title, text);
    }
}

void SdlWindow::PumpPlatformEvents() {
    if (!videoStarted_) {
        return;
    }
    SDL_PumpEvents();
    // Only window messages travel through this queue; keyboard, mouse and pad are read as
    // state by the input backend, so their events are dropped here to keep the queue short.
    SDL_Event events[64];
    int count = 0;
    while ((count = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_QUIT, SDL_WINDOWEVENT)) > 0) {
        for (int i = 0; i < count; ++i) {
            if (events[i].type == SDL_QUIT) {
                Enqueue(WindowMessage::Destroy);
            } else if (events[i].type == SDL_WINDOWEVENT &&
                       events[i].window.event == SDL_WINDOWEVENT_CLOSE) {
                Enqueue(WindowMessage::Close);
            }
        }
    }
    SDL_FlushEvents(SDL_SYSWMEVENT, SDL_LASTEVENT);
}

std::unique_ptr<Window> CreateSdlWindow() {
    return std::make_unique<SdlWindow>();
}

}  // namespace platform
