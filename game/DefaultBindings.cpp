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
    // Walking answers from the frame a key goes down, not only once it is held.
    for (const auto& [key, command] :
         {std::pair{dik::kW, Command::MoveForward}, std::pair{dik::kS, Command::MoveBack},
          std::pair{dik::kA, Command::MoveLeft}, std::pair{dik::kD, Command::MoveRight}}) {
        configuration.Bind(&k.keys[key], kKeyPressed, post(command));
        configuration.Bind(&k.keys[key], kKeyHeld, post(command));
    }
    configuration.BindKey(dik::kE, post(Command::PickUp));
    configuration.BindKey(dik::k8, [] { networkingManager.joinRequested = true; });
    configuration.BindKey(dik::k9, [] { networkingManager.hostRequested = true; });
    configuration.BindKey(dik::kSpace, post(Command::JumpPress));
    configuration.Bind(&k.keys[dik::kSpace], kKeyHeld, post(Command::JumpHold));
    configuration.Bind(&k.keys[dik::kSpace], kKeyReleased, post(Command::JumpRelease));
    configuration.BindKey(dik::kEscape, std::move(onEscape));
}
