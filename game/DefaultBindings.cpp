#include "game/DefaultBindings.h"

#include <cstdint>
#include <utility>

#include "agents/Weapons.h"
#include "core/MessageHandler.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "network/NetworkingManager.h"

namespace {

// Agent command codes the bindings post.
constexpr int32_t kMoveForward = 1;
constexpr int32_t kMoveBack = 2;
constexpr int32_t kMoveLeft = 3;
constexpr int32_t kMoveRight = 4;
constexpr int32_t kPickUp = 7;
constexpr int32_t kJumpPress = 9;
constexpr int32_t kJumpHold = 10;
constexpr int32_t kJumpRelease = 11;
// The fire rule's player number for the local player.
constexpr int32_t kLocalPlayer = -1;

}  // namespace

void RegisterDefaultBindings(KeyConfiguration& configuration, KeyState& k,
                             std::function<void()> onEscape) {
    auto post = [](int32_t code) { return [code] { messageHandler.PostCommand(code); }; };
    configuration.Bind(&k.mouseButtons[KeyState::kMouseLeft], kKeyHeld,
                       [] { FireReadyArms(kLocalPlayer); });
    configuration.Bind(&k.keys[dik::kW], kKeyHeld, post(kMoveForward));
    configuration.Bind(&k.keys[dik::kS], kKeyHeld, post(kMoveBack));
    configuration.Bind(&k.keys[dik::kA], kKeyHeld, post(kMoveLeft));
    configuration.Bind(&k.keys[dik::kD], kKeyHeld, post(kMoveRight));
    configuration.BindKey(dik::kE, post(kPickUp));
    configuration.BindKey(dik::k8, [] { networkingManager.joinRequested = true; });
    configuration.BindKey(dik::k9, [] { networkingManager.hostRequested = true; });
    configuration.BindKey(dik::kSpace, post(kJumpPress));
    configuration.Bind(&k.keys[dik::kSpace], kKeyHeld, post(kJumpHold));
    configuration.Bind(&k.keys[dik::kSpace], kKeyReleased, post(kJumpRelease));
    configuration.BindKey(dik::kEscape, std::move(onEscape));
}
