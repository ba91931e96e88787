/*
 * Gathers platform events into a queue and hands them out one at a time, oldest first; message box
 * text can go to standard error instead.
 */
#include "platform/window/Window.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace platform {

bool Window::PeekMessage(WindowMessage& message) {
    // Pumped before the empty check, so events that just arrived are seen in this call.
    PumpPlatformEvents();
    if (queue_.empty()) {
        return false;
    }
    message = queue_.front();
    queue_.pop_front();
    return true;
}

void Window::ShowMessageBox(const std::wstring& title, const std::wstring& text) {
    WriteMessageBoxToStderr(title, text);
}

void WriteMessageBoxToStderr(const std::wstring& title, const std::wstring& text) {
    std::fprintf(stderr, "%s: %s\n", ToUtf8(title).c_str(), ToUtf8(text).c_str());
    std::fflush(stderr);
}

}  // namespace platform
