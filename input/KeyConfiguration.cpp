#include "input/KeyConfiguration.h"

#include "input/KeyState.h"

void KeyConfiguration::initialize() {
    keyState_ = &keyState;
}

void KeyConfiguration::CreateAnalogAxes() {}

void KeyConfiguration::FillDefaultTargets() {}

void KeyConfiguration::Update() {}

void KeyConfiguration::RegisterDefaultBindings(std::function<void()> onEscape) {
    onEscape_ = std::move(onEscape);
}

void KeyConfiguration::Clear() {
    onEscape_ = nullptr;
}
