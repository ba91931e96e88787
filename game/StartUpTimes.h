#pragma once
// The wall times of start-up, for --profile: each step of StartUp from when the program began
// running its own code, up to the first frame it presented. Read with the profiling clock (real
// time even in headless runs).
#include <cstdio>

// Starts the step `name` (and ends the one before it). Also records it in the frame trace.
void StartUpStep(const char* name);
// The same without the frame trace, for steps the trace does not list.
void MarkStartUp(const char* name);
// Ends the last step when the first frame has been presented; later calls do nothing.
void FirstFramePresented();
// "start-up: first frame presented after 187.3 ms (steady clock 1234.567890 s)" and one line
// per step with its milliseconds; nothing before the first frame.
void ReportStartUp(std::FILE* out);
// Forgets every step, so the next StartUpStep starts a new start-up.
void ResetStartUpTimes();
