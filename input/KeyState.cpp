#include "input/KeyState.h"

void KeyState::initialize() {}
void KeyState::destroy() {}
void KeyState::PollKeyboard() {}
void KeyState::PollMouse() {}
void KeyState::PollPads() {}
void KeyState::Release() {}
