/*
 * Appends step names to a caller-owned vector, which must outlive its registration here.
 */
#include "core/FrameTrace.h"

namespace {
std::vector<std::string>* traceSink = nullptr;
}

void SetFrameTraceSink(std::vector<std::string>* sink) {
    traceSink = sink;
}

void TraceStep(const char* name) {
    if (traceSink != nullptr) {
        traceSink->emplace_back(name);
    }
}
