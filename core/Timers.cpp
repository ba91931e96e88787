#include "core/Timers.h"

void UpdateTimers() {}
