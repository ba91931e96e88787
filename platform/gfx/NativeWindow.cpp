/*
 * Keeps one map from platform window to SDL window; registering null removes the entry, after
 * which lookups return null.
 */
#include "platform/gfx/NativeWindow.h"

#include <map>

namespace platform::gfx {

namespace {

// Built on first use, so it exists whenever it is called.
std::map<const Window*, SDL_Window*>& Registry() {
    static std::map<const Window*, SDL_Window*> registry;
    return registry;
}

}  // namespace

void RegisterNativeWindow(const Window* owner, SDL_Window* native) {
    if (native == nullptr) {
        Registry().erase(owner);
    } else {
        Registry()[owner] = native;
    }
}

SDL_Window* NativeWindowOf(const Window* owner) {
    const auto it = Registry().find(owner);
    return it == Registry().end() ? nullptr : it->second;
}

}  // namespace platform::gfx
