#include "input/KeyConfiguration.h"

void KeyConfiguration::Update() {}

void KeyConfiguration::RegisterDefaultBindings(std::function<void()> onEscape) {
    onEscape_ = std::move(onEscape);
}

void KeyConfiguration::Clear() {
    onEscape_ = nullptr;
}
