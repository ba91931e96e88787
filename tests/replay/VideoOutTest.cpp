// The video of a replay through the test process backend: ffmpeg is started once, with its
// arguments as a vector, and given exactly the kept frames at the chosen size as raw RGB.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/process/recording_processes.h"
#include "replay/VideoOut.h"

namespace {

using platform::process::RecordingProcesses;

// A frame whose pixel (x, y) is (x, y, frame, 255).
std::vector<uint8_t> Frame(uint32_t width, uint32_t height, uint8_t frame) {
    std::vector<uint8_t> rgba;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y), frame, 255});
        }
    }
    return rgba;
}

class VideoOutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto processes = std::make_unique<RecordingProcesses>();
        recorder_ = processes.get();
        log_ = processes->Log();
        platform::process::SetActiveProcesses(std::move(processes));
    }
    void TearDown() override {
        platform::process::SetActiveProcesses(platform::process::CreatePosixProcesses());
    }

    RecordingProcesses* recorder_ = nullptr;
    std::shared_ptr<std::vector<RecordingProcesses::Started>> log_;
};

TEST_F(VideoOutTest, EveryNthFrameGoesToFfmpegAtTheChosenSize) {
    recorder_->AddProgram("ffmpeg", "/opt/bin/ffmpeg");
    struct Case {
        int every;
        uint32_t w, h;        // asked for (0: the frame's own)
        uint32_t outW, outH;  // given to ffmpeg
        int64_t kept;         // of frames 1 to 20
    };
    const std::vector<Case> cases = {
        {1, 0, 0, 64, 48, 20},
        {3, 32, 16, 32, 16, 6},
        {7, 33, 17, 32, 16, 2},  // yuv420p wants even sides
    };
    for (const Case& c : cases) {
        log_->clear();
        {
            replay::VideoOut video("/tmp/out dir/a; rm -rf x.mp4", c.every, c.w, c.h);
            for (int64_t frame = 1; frame <= 20; ++frame) {
                EXPECT_TRUE(
                    video.AddFrame(frame, Frame(64, 48, static_cast<uint8_t>(frame)), 64, 48));
            }
            EXPECT_TRUE(video.Finish()) << video.Failure();
            EXPECT_EQ(video.FramesWritten(), c.kept);
        }
        ASSERT_EQ(log_->size(), 1u) << "every " << c.every;
        const RecordingProcesses::Started& started = log_->front();
        EXPECT_EQ(started.program, "/opt/bin/ffmpeg");
        EXPECT_TRUE(started.waited);
        const std::string size = std::to_string(c.outW) + "x" + std::to_string(c.outH);
        EXPECT_EQ(started.args,
                  replay::VideoArguments("/tmp/out dir/a; rm -rf x.mp4", c.outW, c.outH, c.every));
        // The arguments as ffmpeg reads them: raw RGB of that size and rate on its input.
        const std::vector<std::string>& a = started.args;
        const auto after = [&](const std::string& option) {
            for (size_t k = 0; k + 1 < a.size(); ++k) {
                if (a[k] == option) {
                    return a[k + 1];
                }
            }
            return std::string();
        };
        EXPECT_EQ(after("-f"), "rawvideo");
        EXPECT_EQ(after("-s"), size);
        EXPECT_EQ(after("-r"), "60/" + std::to_string(c.every));
        EXPECT_EQ(after("-i"), "-");
        EXPECT_EQ(after("-c:v"), "libx264");
        // The output is one argument, the whole path behind the file: protocol.
        EXPECT_EQ(a.back(), "file:/tmp/out dir/a; rm -rf x.mp4");
        const size_t frameBytes = size_t{c.outW} * c.outH * 3;
        ASSERT_EQ(started.writes.size(), static_cast<size_t>(c.kept));
        for (size_t length : started.writes) {
            EXPECT_EQ(length, frameBytes);
        }
        ASSERT_EQ(started.input.size(), frameBytes * static_cast<size_t>(c.kept));
        // The k-th frame written is frame every * k, its pixels taken from the nearest source.
        for (int64_t k = 0; k < c.kept; ++k) {
            const uint8_t* frame = started.input.data() + frameBytes * static_cast<size_t>(k);
            const uint32_t x = c.outW - 1;
            const uint32_t y = c.outH - 1;
            const uint8_t* pixel = frame + (size_t{y} * c.outW + x) * 3;
            EXPECT_EQ(pixel[0], x * 64 / c.outW);
            EXPECT_EQ(pixel[1], y * 48 / c.outH);
            EXPECT_EQ(pixel[2], c.every * (k + 1));
        }
    }
}

TEST_F(VideoOutTest, AVideoThatCannotBeMadeSaysWhyAndTakesNoMoreFrames) {
    const std::vector<uint8_t> frame = Frame(16, 16, 1);
    {
        // No ffmpeg: nothing is started.
        replay::VideoOut video("out.mp4", 1, 0, 0);
        EXPECT_FALSE(video.AddFrame(1, frame, 16, 16));
        EXPECT_FALSE(video.Finish());
        EXPECT_NE(video.Failure().find("ffmpeg program is not installed"), std::string::npos);
        EXPECT_TRUE(log_->empty());
    }
    recorder_->AddProgram("ffmpeg", "/usr/bin/ffmpeg");
    {
        // ffmpeg stops reading after two frames.
        recorder_->SetReadLimit(2 * 16 * 16 * 3);
        replay::VideoOut video("out.mp4", 1, 0, 0);
        EXPECT_TRUE(video.AddFrame(1, frame, 16, 16));
        EXPECT_TRUE(video.AddFrame(2, frame, 16, 16));
        EXPECT_FALSE(video.AddFrame(3, frame, 16, 16));
        EXPECT_FALSE(video.AddFrame(4, frame, 16, 16));
        EXPECT_FALSE(video.Finish());
        EXPECT_EQ(video.FramesWritten(), 2);
        EXPECT_NE(video.Failure().find("stopped reading"), std::string::npos);
        ASSERT_EQ(log_->size(), 1u);
        EXPECT_EQ(log_->front().writes.size(), 2u);
    }
    {
        // ffmpeg takes every frame but fails.
        recorder_->SetReadLimit(-1);
        recorder_->SetExitStatus(1);
        replay::VideoOut video("out.mp4", 1, 0, 0);
        EXPECT_TRUE(video.AddFrame(1, frame, 16, 16));
        EXPECT_FALSE(video.Finish());
        EXPECT_EQ(video.Failure(), "ffmpeg ended with status 1");
    }
}

}  // namespace
