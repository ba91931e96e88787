#include "core/Profiler.h"

void CHWProfile::Report() {}
void CHWProfile::Reset() {}
