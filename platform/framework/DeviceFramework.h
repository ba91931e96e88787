#pragma once
// The device framework the graphics manager starts: four device callbacks, its initialisation,
// its message procedure and the search for media files.
//
// The framework owns no device (the graphics manager does), so the real and the test backend
// differ only in where media are searched: the working directory, or a root a test names.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/window/Window.h"

namespace platform {

class DeviceFramework {
  public:
    // Longest full path the media search hands back, in characters.
    static constexpr size_t kMaxPath = 260;

    // Callbacks, registered before Init. They fire only when the framework itself loses or
    // resets a device, which ours never does; they are kept so the registration is real.
    void SetCallbackDeviceLost(std::function<void()> callback);
    void SetCallbackDeviceReset(std::function<bool()> callback);
    void SetCallbackDeviceCreated(std::function<bool()> callback);
    void SetCallbackDeviceDestroyed(std::function<void()> callback);

    // Initialises the framework; returns 0. Nothing is parsed from the command line here.
    long Init();
    bool Initialized() const { return initialized_; }

    // Handles a window message after the window procedure; returns 0.
    long MsgProc(WindowMessage message);

    // Turns a relative media name ("Assets\\Reticle.dds", "whiteParticle.dds") into a full path:
    // backslashes are read as slashes; the name is looked for under the search root, then under
    // its Assets/ folder. Returns 0 and sets fullPath, or a negative value when the file is not
    // found or its full path would be longer than kMaxPath characters.
    int FindMediaFile(const std::wstring& name, std::wstring& fullPath) const;

    // The folder relative names are searched from; empty means the working directory.
    void SetSearchRoot(std::filesystem::path root) { searchRoot_ = std::move(root); }

    // Back to the constructed state.
    void Reset() { *this = DeviceFramework(); }

    // Test hooks: run the stored callbacks as the framework would.
    void FireDeviceLost() const;
    bool FireDeviceReset() const;

  private:
    std::function<void()> deviceLost_;
    std::function<bool()> deviceReset_;
    std::function<bool()> deviceCreated_;
    std::function<void()> deviceDestroyed_;
    std::filesystem::path searchRoot_;
    bool initialized_ = false;
};

// The process's one framework.
DeviceFramework& Framework();

// A negative result of FindMediaFile.
constexpr int kMediaNotFound = -1;

}  // namespace platform
