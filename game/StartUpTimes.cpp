/*
 * Collects time stamps for the steps of start-up and prints how long each took. Steps are appended
 * until the first frame is presented; that moment closes the last step and makes the report
 * available.
 */
#include "game/StartUpTimes.h"

#include <cstdint>
#include <vector>

#include "core/FrameTrace.h"
#include "core/Globals.h"
#include "platform/clock/Clock.h"

namespace {

struct Step {
    const char* name;
    // In clock ticks. No end is stored: a step lasts until the next one starts, or until the first
    // frame.
    int64_t start;
};

// Taken while the program's globals are built, before main: the origin of the report.
const int64_t programStart = platform::ProfilingClock().PerformanceCounter();
std::vector<Step> steps;
// Negative until a frame was presented; after that MarkStartUp ignores further steps.
int64_t firstFrame = -1;

double Milliseconds(int64_t ticks) {
    return static_cast<double>(ticks) * 1000.0 /
           static_cast<double>(platform::ProfilingClock().PerformanceFrequency());
}

}  // namespace

void StartUpStep(const char* name) {
    TraceStep(name);
    MarkStartUp(name);
}

void MarkStartUp(const char* name) {
    if (firstFrame < 0) {
        steps.push_back({name, platform::ProfilingClock().PerformanceCounter()});
    }
}

void FirstFramePresented() {
    if (firstFrame < 0) {
        firstFrame = platform::ProfilingClock().PerformanceCounter();
    }
}

void ReportStartUp(std::FILE* out) {
    if (firstFrame < 0) {
        return;
    }
    std::fprintf(out, "start-up: first frame presented after %.1f ms (steady clock %.6f s)\n",
                 Milliseconds(firstFrame - programStart), Milliseconds(firstFrame) / 1000.0);
    // Each pass prints the step before the current one. Steps starting at 10 and 30 ms with a
    // first frame at 50 ms print 10, 20 and 20 ms.
    int64_t previous = programStart;
    const char* previousName = "before start-up";
    for (const Step& step : steps) {
        std::fprintf(out, "  %-20s %8.1f ms\n", previousName, Milliseconds(step.start - previous));
        previous = step.start;
        previousName = step.name;
    }
    std::fprintf(out, "  %-20s %8.1f ms\n", previousName, Milliseconds(firstFrame - previous));
}

// programStart is kept, so a later report still counts from the program's beginning.
void ResetStartUpTimes() {
    steps.clear();
    firstFrame = -1;
}

const GlobalReset startUpTimesReset(ResetStep::kStartUpTimes, ResetStartUpTimes);
