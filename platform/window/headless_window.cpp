/*
 * Tracks only whether the window exists, and keeps the description given to Create for reading
 * back.
 */
#include "platform/window/headless_window.h"

namespace platform {

bool HeadlessWindow::Create(const WindowDesc& desc) {
    desc_ = desc;
    exists_ = true;
    return true;
}

void HeadlessWindow::Destroy() {
    exists_ = false;
}

std::unique_ptr<Window> CreateHeadlessWindow() {
    return std::make_unique<HeadlessWindow>();
}

}  // namespace platform
