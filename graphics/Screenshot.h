#pragma once
// Screenshots of given frames (--screenshot N:PNG): after frame N is drawn its back buffer is
// written as an RGB PNG. The pixels are read only on the frames asked for.
#include <cstdint>
#include <string>
#include <vector>

struct ScreenshotShot {
    int64_t frame = 0;  // 1 is the first frame
    std::string path;
};

// Forgets earlier requests and starts counting frames from 0.
void RequestScreenshots(std::vector<ScreenshotShot> shots);
// Once per frame after it is drawn: counts the frame and writes the shots of this frame.
void TakeScreenshots();
// At the end of the run: every shot whose frame never came is reported on standard error
// (no file is written for it). Returns the number of such shots.
int ReportMissedScreenshots();
