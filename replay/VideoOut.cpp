/*
 * Turns RGBA frames into a video by piping them to an ffmpeg child process. AddFrame picks the
 * frames to keep, starts the child at the first of them, and sends each one scaled and without
 * alpha. Finish waits for the child and gives the verdict. The first error stays in failure_ and
 * makes AddFrame refuse what follows, as does a call to Finish.
 */
#include "replay/VideoOut.h"

#include <utility>

namespace replay {

std::vector<uint8_t> ScaleFrame(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t height,
                                uint32_t w, uint32_t h) {
    // Zero-filled, so input that is too short still yields a blank picture of the full requested
    // size.
    std::vector<uint8_t> scaled(static_cast<size_t>(w) * h * 4);
    if (width == 0 || height == 0 || rgba.size() < static_cast<size_t>(width) * height * 4) {
        return scaled;
    }
    for (uint32_t y = 0; y < h; ++y) {
        // The 64-bit product cannot wrap, and rounding down keeps the row below height: from 4
        // rows to 2, rows 0 and 2 are taken.
        const uint32_t sy = static_cast<uint32_t>(static_cast<uint64_t>(y) * height / h);
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = static_cast<uint32_t>(static_cast<uint64_t>(x) * width / w);
            for (size_t c = 0; c < 4; ++c) {
                scaled[(static_cast<size_t>(y) * w + x) * 4 + c] =
                    rgba[(static_cast<size_t>(sy) * width + sx) * 4 + c];
            }
        }
    }
    return scaled;
}

std::vector<std::string> VideoArguments(const std::string& out, uint32_t w, uint32_t h, int every) {
    // Options before -i describe the raw input, which carries no size or rate itself. The rate
    // stays a fraction, so every 7 gives exactly 60/7.
    return {"-hide_banner", "-loglevel",
            "error",        "-y",
            "-f",           "rawvideo",
            "-pix_fmt",     "rgb24",
            "-s",           std::to_string(w) + "x" + std::to_string(h),
            "-r",           std::to_string(kVideoFramesPerSecond) + "/" + std::to_string(every),
            "-i",           "-",
            "-an",          "-c:v",
            "libx264",      "-pix_fmt",
            "yuv420p",      "file:" + out};
}

VideoOut::~VideoOut() {
    Finish();
}

std::string VideoOut::FindEncoder() {
    return platform::process::ActiveProcesses().FindProgram("ffmpeg");
}

bool VideoOut::AddFrame(int64_t frame, const std::vector<uint8_t>& rgba, uint32_t width,
                        uint32_t height) {
    if (!failure_.empty() || finished_) {
        return false;
    }
    // A skipped frame counts as success. With every_ 3, frames 3, 6 and 9 are kept.
    if (every_ < 1 || frame % every_ != 0) {
        return true;
    }
    if (!child_) {
        if (width_ == 0 || height_ == 0) {
            width_ = width;
            height_ = height;
        }
        // Clearing the lowest bit makes 641 into 640; a side of 1 becomes 0 and fails the size
        // check below.
        width_ &= ~1u;
        height_ &= ~1u;
        const std::string program = FindEncoder();
        if (program.empty()) {
            failure_ = "the ffmpeg program is not installed";
            return false;
        }
        if (width_ == 0 || height_ == 0) {
            failure_ = "the frames have no size";
            return false;
        }
        child_ = platform::process::ActiveProcesses().Start(
            program, VideoArguments(out_, width_, height_, every_));
        if (!child_) {
            failure_ = "ffmpeg could not be started";
            return false;
        }
    }
    // Later frames may differ in size, but ffmpeg splits its input by a fixed byte count.
    const std::vector<uint8_t> scaled = ScaleFrame(rgba, width, height, width_, height_);
    std::vector<uint8_t> rgb(static_cast<size_t>(width_) * height_ * 3);
    for (size_t p = 0, q = 0; q < rgb.size(); p += 4, q += 3) {
        rgb[q] = scaled[p];
        rgb[q + 1] = scaled[p + 1];
        rgb[q + 2] = scaled[p + 2];
    }
    if (!child_->Write(rgb.data(), rgb.size())) {
        failure_ = "ffmpeg stopped reading the frames";
        return false;
    }
    ++written_;
    return true;
}

bool VideoOut::Finish() {
    if (finished_) {
        return failure_.empty();
    }
    // Set before waiting, so the destructor's call after an explicit Finish does not wait again.
    finished_ = true;
    if (!child_) {
        if (failure_.empty() && written_ == 0) {
            failure_ = "no frame was written";
        }
        return false;
    }
    const int status = child_->Wait();
    if (status != 0 && failure_.empty()) {
        failure_ = "ffmpeg ended with status " + std::to_string(status);
    }
    return failure_.empty();
}

}  // namespace replay
