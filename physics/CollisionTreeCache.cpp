#include "physics/CollisionTreeCache.h"

void CollisionTreeCache::Empty() {}
