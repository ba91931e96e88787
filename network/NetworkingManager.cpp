#include "network/NetworkingManager.h"

void NetworkingManager::ClearState() {
    stageName.clear();
}
void NetworkingManager::Step() {}
