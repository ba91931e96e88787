#include "mapdata/ObjectManager.h"

void ObjectManager::FlushPendingRemovals() {}
void ObjectManager::ClearRegistries() {}
