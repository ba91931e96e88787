#pragma once
// The SDL window behind a platform window, for the OpenGL backend. The SDL window backend
// registers its window here when it creates it and withdraws it when it destroys it, so the
// graphics library needs nothing of the window library.
#include <string>

struct SDL_Window;

namespace platform {
class Window;
}

namespace platform::gfx {

void RegisterNativeWindow(const Window* owner, SDL_Window* native);
// The registered SDL window of the owner; null when it has none.
SDL_Window* NativeWindowOf(const Window* owner);

}  // namespace platform::gfx
