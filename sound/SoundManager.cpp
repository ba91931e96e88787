#include "sound/SoundManager.h"

void SoundManager::Start() {}
void SoundManager::Shutdown() {}
void SoundManager::Update() {}
void SoundManager::PlayMusic(int /*index*/) {}
