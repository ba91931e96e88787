/*
 * Stores the device callbacks, answers initialisation and window messages with a fixed 0, and
 * resolves media names to full paths on disk. The search starts from the root folder kept in the
 * object, or the working directory when that is empty, and changes the caller's path only on
 * success.
 */
#include "platform/framework/DeviceFramework.h"

#include <algorithm>
#include <system_error>

#include "platform/Utf8.h"

namespace platform {

void DeviceFramework::SetCallbackDeviceLost(std::function<void()> callback) {
    deviceLost_ = std::move(callback);
}
void DeviceFramework::SetCallbackDeviceReset(std::function<bool()> callback) {
    deviceReset_ = std::move(callback);
}
void DeviceFramework::SetCallbackDeviceCreated(std::function<bool()> callback) {
    deviceCreated_ = std::move(callback);
}
void DeviceFramework::SetCallbackDeviceDestroyed(std::function<void()> callback) {
    deviceDestroyed_ = std::move(callback);
}

long DeviceFramework::Init() {
    initialized_ = true;
    return 0;
}

long DeviceFramework::MsgProc(WindowMessage /*message*/) {
    return 0;
}

int DeviceFramework::FindMediaFile(const std::wstring& name, std::wstring& fullPath) const {
    if (name.empty()) {
        return kMediaNotFound;
    }
    std::string relative = ToUtf8(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const std::filesystem::path rel(relative);
    std::error_code error;
    const std::filesystem::path root =
        searchRoot_.empty() ? std::filesystem::current_path(error) : searchRoot_;
    if (error) {
        return kMediaNotFound;
    }
    // With root /game, "Assets\Reticle.dds" is tried as /game/Assets/Reticle.dds, then as
    // /game/Assets/Assets/Reticle.dds. A bare "whiteParticle.dds" that lies only in Assets is
    // found by the second try.
    const std::filesystem::path candidates[] = {rel.is_absolute() ? rel : root / rel,
                                                root / "Assets" / rel};
    for (const auto& candidate : candidates) {
        if (std::filesystem::is_regular_file(candidate, error)) {
            const std::wstring found =
                FromUtf8(std::filesystem::absolute(candidate, error).lexically_normal().string());
            // A path of exactly kMaxPath characters still passes; a longer one ends the search
            // without trying the next candidate.
            if (error || found.size() > kMaxPath) {
                return kMediaNotFound;
            }
            fullPath = found;
            return 0;
        }
    }
    return kMediaNotFound;
}

void DeviceFramework::FireDeviceLost() const {
    if (deviceLost_) {
        deviceLost_();
    }
}

bool DeviceFramework::FireDeviceReset() const {
    // With no callback registered, a reset counts as successful.
    return deviceReset_ ? deviceReset_() : true;
}

DeviceFramework& Framework() {
    static DeviceFramework framework;
    return framework;
}

}  // namespace platform
