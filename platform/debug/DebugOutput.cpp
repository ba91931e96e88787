/*
 * Sends wide text to one replaceable output held for the whole process, which starts out as
 * standard error.
 */
#include "platform/debug/DebugOutput.h"

#include <cstdio>

#include "platform/Utf8.h"

namespace platform {

void StderrDebugOutput::Write(std::wstring_view text) {
    const std::string bytes = ToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stderr);
    std::fflush(stderr);
}

namespace {
std::unique_ptr<DebugOutput>& Slot() {
    // Built on first use, so the slot holds an output even before anyone sets one.
    static std::unique_ptr<DebugOutput> output = std::make_unique<StderrDebugOutput>();
    return output;
}
}  // namespace

DebugOutput& ActiveDebugOutput() {
    return *Slot();
}

void SetActiveDebugOutput(std::unique_ptr<DebugOutput> output) {
    Slot() = std::move(output);
}

void OutputDebugText(std::wstring_view text) {
    ActiveDebugOutput().Write(text);
}

}  // namespace platform
