#include "game/DefaultBindings.h"

#include <cstdint>
#include <utility>

#include "agents/Weapons.h"
#include "core/MessageHandler.h"
#include "input/KeyConfiguration.h"
#include "input/KeyState.h"
#include "match/WorldData.h"
#include "network/NetworkingManager.h"

namespace {

// The fire rule's player number for the local player.
constexpr int32_t kLocalPlayer = -1;

}  // namespace

void RegisterDefaultBindings(KeyConfiguration& configuration, KeyState& k,
                             std::function<void()> onEscape) {
    auto post = [](Command command) {
        return [command] { messageHandler.PostCommand(command, worldData.localPlayer); };
    };
    configuration.Bind(&k.mouseButtons[KeyState::kMouseLeft], kKeyHeld,
                       [] { FireReadyArms(kLocalPlayer); });
    configuration.Bind(&k.keys[dik::kW], kKeyHeld, post(Command::MoveForward));
    configuration.Bind(&k.keys[dik::kS], kKeyHeld, post(Command::MoveBack));
    configuration.Bind(&k.keys[dik::kA], kKeyHeld, post(Command::MoveLeft));
    configuration.Bind(&k.keys[dik::kD], kKeyHeld, post(Command::MoveRight));
    configuration.BindKey(dik::kE, post(Command::PickUp));
    configuration.BindKey(dik::k8, [] { networkingManager.joinRequested = true; });
    configuration.BindKey(dik::k9, [] { networkingManager.hostRequested = true; });
    configuration.BindKey(dik::kSpace, post(Command::JumpPress));
    configuration.Bind(&k.keys[dik::kSpace], kKeyHeld, post(Command::JumpHold));
    configuration.Bind(&k.keys[dik::kSpace], kKeyReleased, post(Command::JumpRelease));
    configuration.BindKey(dik::kEscape, std::move(onEscape));
}
