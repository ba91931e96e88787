#pragma once
// The frames of a replay as pictures: scaled to a chosen size, and piped as raw RGB to the
// ffmpeg program, which makes a video of them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/process/Process.h"

namespace replay {

// The frames shown per second when every frame is kept.
inline constexpr int kVideoFramesPerSecond = 60;

// Scales RGBA pixels (rows top first) of width x height to w x h by taking the nearest pixel.
std::vector<uint8_t> ScaleFrame(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                uint32_t w, uint32_t h);

// ffmpeg's arguments for raw RGB frames of w x h on its standard input, one every `every`
// frames of 60 a second, written as H.264 (yuv420p, which every player shows) to `out`. The
// output is named with the file: protocol, so no path is taken for an option or a protocol.
std::vector<std::string> VideoArguments(const std::string& out, uint32_t w, uint32_t h, int every);

class VideoOut {
  public:
    // Every `every`th frame, at w x h (0 x 0: the size of the first frame; yuv420p wants even
    // sides, so an odd side loses its last pixel).
    VideoOut(std::string out, int every, uint32_t w, uint32_t h)
        : out_(std::move(out)), every_(every), width_(w), height_(h) {}
    ~VideoOut();
    VideoOut(const VideoOut&) = delete;
    VideoOut& operator=(const VideoOut&) = delete;

    // The ffmpeg program's path, or empty when it is not installed.
    static std::string FindEncoder();

    // Frame `frame` (1 is the first) of the replay, RGBA; kept when it is an `every`th frame.
    // ffmpeg starts with the first frame kept. False once the video cannot be written (ffmpeg
    // could not start or stopped reading); the later frames are then dropped.
    bool AddFrame(int64_t frame, const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height);
    // Ends ffmpeg's input and waits for it: true when it made the video.
    bool Finish();
    int64_t FramesWritten() const { return written_; }
    // Why the video failed, empty while it has not.
    const std::string& Failure() const { return failure_; }

  private:
    std::string out_;
    int every_;
    uint32_t width_;
    uint32_t height_;
    std::unique_ptr<platform::process::ChildProcess> child_;
    int64_t written_ = 0;
    bool finished_ = false;
    std::string failure_;
};

}  // namespace replay
