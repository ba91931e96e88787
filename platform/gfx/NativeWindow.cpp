#include "platform/gfx/NativeWindow.h"

#include <map>

namespace platform::gfx {

namespace {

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

std::string NarrowText(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace platform::gfx
