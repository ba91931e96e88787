#pragma once
// The main window: creation, a non-blocking message pump and message boxes.
//
// The game sees two messages, Close (the user asked the window to close) and Destroy (the
// window is gone). Real backend: an SDL2 window. Test backend: no window at all, with a queue
// tests push messages into.
#include <deque>
#include <memory>
#include <string>

namespace platform {

enum class WindowMessage { Close, Destroy };

struct WindowDesc {
    std::wstring title;
    std::wstring className;
    int clientWidth = 800;
    int clientHeight = 600;
};

class Window {
  public:
    virtual ~Window() = default;

    // Creates and shows the window; false when the platform cannot create it.
    virtual bool Create(const WindowDesc& desc) = 0;
    // True while the window exists (between a successful Create and Destroy).
    virtual bool Exists() const = 0;
    // Closes the window: it disappears at once and Exists() turns false, while what a graphics
    // device holds of it stays valid until this object is destroyed. The caller delivers the
    // Destroy message itself, at once, as the platform's own destruction does.
    virtual void Destroy() = 0;

    // Takes at most one pending message, never waiting; false when none is pending.
    bool PeekMessage(WindowMessage& message);
    // Queues a message as if the platform had sent it (headless runs, tests, --frames).
    void PostMessage(WindowMessage message) { queue_.push_back(message); }

    // A modal message box; without a window (or headless) the text goes to standard error.
    virtual void ShowMessageBox(const std::wstring& title, const std::wstring& text);

  protected:
    // Moves what the platform has delivered since the last call into the queue.
    virtual void PumpPlatformEvents() {}
    void Enqueue(WindowMessage message) { queue_.push_back(message); }

  private:
    std::deque<WindowMessage> queue_;
};

std::unique_ptr<Window> CreateSdlWindow();
std::unique_ptr<Window> CreateHeadlessWindow();

// Writes a message box's text to standard error: what headless runs show instead of a box.
void WriteMessageBoxToStderr(const std::wstring& title, const std::wstring& text);

}  // namespace platform
