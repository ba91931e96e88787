#pragma once
// A record of the spine's calls, for tests that check their order. Off unless a sink is set.
#include <string>
#include <vector>

void SetFrameTraceSink(std::vector<std::string>* sink);
void TraceStep(const char* name);
