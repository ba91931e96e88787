/*
 * Ties input states to actions by handing the key configuration a pointer to an input's state, the
 * state wanted and a function to run. Most actions post a command for the local player; the rest
 * fire arms, ask for a network game or run the Escape action. Both the default keys and a rebind
 * go through RegisterBindings, which only adds, so RebindKeys empties the list first.
 */
#include "game/DefaultBindings.h"

#include <cstdint>
#include <memory>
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

// The Escape action of the last registration, kept for a rebind.
std::shared_ptr<std::function<void()>> escapeAction;

}  // namespace

void RegisterDefaultBindings(KeyConfiguration& configuration, KeyState& k,
                             std::function<void()> onEscape) {
    RegisterBindings(configuration, k, Settings::DefaultBindings(), std::move(onEscape));
}

void RegisterBindings(KeyConfiguration& configuration, KeyState& k,
                      const std::array<std::string, kBoundCommandCount>& inputs,
                      std::function<void()> onEscape) {
    // Each registration makes a new shared function, and the closures below hold it through their
    // own pointer. Replacing escapeAction later therefore leaves bindings made earlier with the
    // action they were given.
    escapeAction = std::make_shared<std::function<void()>>(std::move(onEscape));
    const std::shared_ptr<std::function<void()>> leave = escapeAction;
    // The command is fixed when the binding is made, but the local player is read when the action
    // runs, so a player number that changes later is followed.
    auto post = [](Command command) {
        return [command] { messageHandler.PostCommand(command, worldData.localPlayer); };
    };
    auto bind = [&](BoundCommand command, int32_t wanted, std::function<void()> action) {
        // The array is indexed by the command's enum value, so its order must match BoundCommand.
        // The target points at state that k gives out, so k must outlive the bindings; a null
        // target leaves the command unbound.
        const int32_t* target = BoundTarget(k, inputs[static_cast<size_t>(command)]);
        if (target != nullptr) {
            configuration.Bind(target, wanted, std::move(action));
        }
    };
    bind(BoundCommand::Fire, kKeyHeld, [] { FireReadyArms(kLocalPlayer); });
    // Walking answers from the frame a key goes down, not only once it is held.
    for (const int32_t state : {kKeyPressed, kKeyHeld}) {
        bind(BoundCommand::Forward, state, post(Command::MoveForward));
        bind(BoundCommand::Back, state, post(Command::MoveBack));
        bind(BoundCommand::Left, state, post(Command::MoveLeft));
        bind(BoundCommand::Right, state, post(Command::MoveRight));
    }
    bind(BoundCommand::PickUp, kKeyPressed, post(Command::PickUp));
    bind(BoundCommand::Join, kKeyPressed, [] { networkingManager.RequestJoin(); });
    bind(BoundCommand::Host, kKeyPressed, [] { networkingManager.RequestHost(); });
    bind(BoundCommand::Jump, kKeyPressed, post(Command::JumpPress));
    bind(BoundCommand::Jump, kKeyHeld, post(Command::JumpHold));
    bind(BoundCommand::Jump, kKeyReleased, post(Command::JumpRelease));
    bind(BoundCommand::Menu, kKeyPressed, [leave] {
        // Calling an empty std::function throws, and RebindKeys passes one when nothing was
        // registered before.
        if (*leave) {
            (*leave)();
        }
    });

    // The pad. A trigger fires from the frame it passes half way, as long as it stays there.
    auto fireArm = [](int16_t arm) { return [arm] { FireReadyArm(kLocalPlayer, arm); }; };
    for (const int32_t state : {kKeyPressed, kKeyHeld}) {
        configuration.Bind(&k.rightTriggerButton, state, fireArm(1));
        configuration.Bind(&k.leftTriggerButton, state, fireArm(2));
    }
    const int32_t* a = &k.padButtons[KeyState::kPadA];
    configuration.Bind(a, kKeyPressed, post(Command::JumpPress));
    configuration.Bind(a, kKeyHeld, post(Command::JumpHold));
    configuration.Bind(a, kKeyReleased, post(Command::JumpRelease));
    configuration.Bind(&k.padButtons[KeyState::kPadX], kKeyPressed, post(Command::PickUp));
    configuration.Bind(&k.padButtons[KeyState::kPadStart], kKeyPressed, [leave] {
        if (*leave) {
            (*leave)();
        }
    });
}

void RebindKeys(const std::array<std::string, kBoundCommandCount>& inputs) {
    // Copies the function itself, since RegisterBindings is about to replace the shared pointer it
    // is read from.
    const std::function<void()> leave = escapeAction ? *escapeAction : std::function<void()>();
    keyConfiguration.bindings.clear();
    RegisterBindings(keyConfiguration, keyState, inputs, leave);
}
