/*
 * Matches a running frame count against a list of wanted frames and writes the back buffer to a
 * PNG on each match. The list, the count and a flag per shot sit in one state shared by the three
 * public functions: a request resets it, the per-frame call advances it, and the closing report
 * reads the flags still unset.
 */
#include "graphics/Screenshot.h"

#include <cstdio>

#include "graphics/GraphicsManager.h"
#include "platform/gfx/PngWriter.h"

namespace {

struct ScreenshotState {
    std::vector<ScreenshotShot> shots;
    std::vector<bool> taken;
    int64_t frame = 0;
};

ScreenshotState& State() {
    static ScreenshotState state;
    return state;
}

void Take(const ScreenshotShot& shot) {
    if (graphicsManager.Device() == nullptr) {
        std::fprintf(stderr, "screenshot of frame %lld: there is no graphics device\n",
                     static_cast<long long>(shot.frame));
        return;
    }
    std::vector<uint8_t> rgba;
    uint32_t width = 0;
    uint32_t height = 0;
    // The read must come first, as it fills the pixels and size the writer gets; if it fails, the
    // || skips the writer.
    if (graphicsManager.Device()->ReadBackBuffer(rgba, width, height) !=
            platform::gfx::Result::Ok ||
        !platform::gfx::WritePngRgb(shot.path, rgba, width, height)) {
        std::fprintf(stderr, "screenshot of frame %lld: could not write %s\n",
                     static_cast<long long>(shot.frame), shot.path.c_str());
    }
}

}  // namespace

void RequestScreenshots(std::vector<ScreenshotShot> shots) {
    ScreenshotState& state = State();
    // Sized before the move below takes the contents of shots, so both vectors keep one entry per
    // shot and share an index.
    state.taken.assign(shots.size(), false);
    state.shots = std::move(shots);
    state.frame = 0;
}

void TakeScreenshots() {
    ScreenshotState& state = State();
    ++state.frame;
    for (size_t i = 0; i < state.shots.size(); ++i) {
        if (!state.taken[i] && state.shots[i].frame == state.frame) {
            Take(state.shots[i]);
            // Set even when Take could not write the file: that failure is already printed, and
            // the closing report counts only frames that never came.
            state.taken[i] = true;
        }
    }
}

int ReportMissedScreenshots() {
    ScreenshotState& state = State();
    int missed = 0;
    for (size_t i = 0; i < state.shots.size(); ++i) {
        if (!state.taken[i]) {
            std::fprintf(stderr,
                         "screenshot of frame %lld not taken: the run ended after %lld frames; "
                         "%s was not written\n",
                         static_cast<long long>(state.shots[i].frame),
                         static_cast<long long>(state.frame), state.shots[i].path.c_str());
            ++missed;
        }
    }
    return missed;
}
