#pragma once
// SIGINT and SIGTERM as a request to close the main window, so that an interrupted or killed
// run ends the way a closed window does: the frame finishes and the normal shutdown follows.
//
// Install once at start; the frame loop takes the request where it pumps window messages.

namespace platform {

// Catches SIGINT and SIGTERM. A second signal after the first ends the process at once, so a
// run that no longer reaches the end of a frame can still be stopped.
void InstallTerminationSignals();
// True once after a caught signal; the request is consumed.
bool TakeTerminationRequest();
// Acts as if a signal had arrived (tests).
void RequestTermination();

}  // namespace platform
