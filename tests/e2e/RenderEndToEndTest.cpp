// The real renderer through the binary's --screenshot: headless runs write the clear colour, a
// frame never reached writes nothing and says so, and a match under Xvfb with Mesa's software
// GL shows the starry sky, the green planetoid below it and the HUD's frame at its edge; the
// same seed and frame give the same picture. Regions are compared by their mean colour, never
// against a stored picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Private to this file: other suites of the folder may build the reader too.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <nlohmann/json.hpp>

#include "tests/e2e/RunProcess.h"

namespace fs = std::filesystem;

namespace {

struct Image {
    int width = 0, height = 0, channels = 0;
    std::vector<unsigned char> pixels;
};

struct Mean {
    double r = 0, g = 0, b = 0;
    double Brightness() const { return (r + g + b) / 3; }
};

Image ReadPng(const fs::path& path) {
    Image image;
    // Always as RGB: a screen grab of a grey picture may be stored with one channel.
    int stored = 0;
    unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &stored, 3);
    if (data != nullptr) {
        image.channels = 3;
        image.pixels.assign(data, data + image.width * image.height * image.channels);
        stbi_image_free(data);
    }
    return image;
}

// The mean colour of the rectangle [x0, x1) x [y0, y1), y down from the top.
Mean MeanOf(const Image& image, int x0, int y0, int x1, int y1) {
    Mean m;
    double n = 0;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t i = (static_cast<size_t>(y) * image.width + x) * image.channels;
            m.r += image.pixels[i];
            m.g += image.pixels[i + 1];
            m.b += image.pixels[i + 2];
            ++n;
        }
    }
    m.r /= n;
    m.g /= n;
    m.b /= n;
    return m;
}

std::string Bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RenderEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("tamo-render-e2e-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::copy(TAMO_DATA, dir_, fs::copy_options::recursive);
        // Mesa's own allocations are not ours to report; no sound card is needed.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult Headless(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"--headless"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(TAMO_BINARY, all, dir_.string());
    }
    // The game in a window on a virtual display.
    ProcessResult Windowed(const std::vector<std::string>& args) {
        std::vector<std::string> all = {"-s", "-screen 0 1024x768x24", TAMO_BINARY, "--windowed",
                                        "--uncapped"};
        all.insert(all.end(), args.begin(), args.end());
        return RunProcess(kXvfbSession, all, dir_.string(), 300);
    }

    fs::path dir_;
};

TEST_F(RenderEndToEnd, HeadlessScreenshotIsAn800By600RgbPngOfTheClearColour) {
    const ProcessResult run =
        Headless({"--frames", "5", "--screenshot", "3:shot.png", "--screenshot", "5:last.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    for (const char* name : {"shot.png", "last.png"}) {
        const std::string bytes = Bytes(dir_ / name);
        ASSERT_GE(bytes.size(), 8u) << name;
        EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        const Image image = ReadPng(dir_ / name);
        EXPECT_EQ(image.width, 800);
        EXPECT_EQ(image.height, 600);
        EXPECT_EQ(image.channels, 3);
        // The null device's back buffer holds the clear colour: black (its alpha is dropped).
        size_t lit = 0;
        for (unsigned char v : image.pixels) {
            lit += v != 0 ? 1 : 0;
        }
        EXPECT_EQ(lit, 0u) << name;
    }
}

TEST_F(RenderEndToEnd, AFrameNeverReachedWritesNoFileAndSaysSo) {
    const ProcessResult run =
        Headless({"--frames", "3", "--screenshot", "2:early.png", "--screenshot", "10:late.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    EXPECT_TRUE(fs::exists(dir_ / "early.png"));
    EXPECT_FALSE(fs::exists(dir_ / "late.png"));
    EXPECT_NE(run.output.find("screenshot of frame 10 not taken"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("late.png"), std::string::npos);
    EXPECT_EQ(run.output.find("frame 2 not taken"), std::string::npos);
}

TEST_F(RenderEndToEnd, TheDumpShowsTheFollowCameraOfAMatchAndTheTitleCameraWithout) {
    ProcessResult run =
        Headless({"--match", "dm", "--seed", "4", "--frames", "120", "--dump", "match.json"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    nlohmann::json dump = nlohmann::json::parse(Bytes(dir_ / "match.json"));
    const nlohmann::json& camera = dump.at("camera");
    EXPECT_EQ(camera.at("active"), "follow");
    EXPECT_EQ(camera.at("near").get<float>(), 2.0f);
    EXPECT_EQ(camera.at("far").get<float>(), 200.0f);
    EXPECT_EQ(camera.at("fieldOfView").get<float>(), 1.0f);
    EXPECT_EQ(camera.at("aspect").get<float>(), 1.3333334f);
    EXPECT_EQ(camera.at("followSubject"), 0);
    // Two seconds in, the eye has come down from where it started and trails the local agent
    // within a few follow distances.
    const auto eye = camera.at("eye").get<std::vector<float>>();
    const auto& agent = dump.at("agents").at(0).at("position");
    ASSERT_EQ(eye.size(), 3u);
    const float dx = eye[0] - agent.at(0).get<float>();
    const float dy = eye[1] - agent.at(1).get<float>();
    const float dz = eye[2] - agent.at(2).get<float>();
    EXPECT_LT(std::sqrt(dx * dx + dy * dy + dz * dz), 40.0f);
    EXPECT_NE(eye[1], 70.0f);

    // The logo screen ends at frame 240; the title menu follows with its own camera.
    run = Headless({"--frames", "300", "--dump", "title.json"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    dump = nlohmann::json::parse(Bytes(dir_ / "title.json"));
    EXPECT_EQ(dump.at("camera").at("active"), "title");
    EXPECT_TRUE(dump.at("camera").at("followSubject").is_null());
}

// Positions of the local agent and the camera's eye and target in a dump.
struct Placement {
    float agent[3], eye[3], target[3];
};

Placement PlacementOf(const nlohmann::json& dump) {
    Placement p{};
    for (int i = 0; i < 3; ++i) {
        p.agent[i] = dump.at("agents").at(0).at("position").at(i).get<float>();
        p.eye[i] = dump.at("camera").at("eye").at(i).get<float>();
        p.target[i] = dump.at("camera").at("target").at(i).get<float>();
    }
    return p;
}

float Distance(const float a[3], const float b[3]) {
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

TEST_F(RenderEndToEnd, TheCameraTrailsTheLocalAgentOnAScriptedWalk) {
    std::ofstream(dir_ / "walk.txt") << "30 key down W\n200 key up W\n";
    const std::vector<std::string> common = {"--match", "dm", "--seed", "4", "--frames", "240"};
    std::vector<std::string> walk = common;
    walk.insert(walk.end(), {"--script", "walk.txt", "--dump", "walk.json"});
    std::vector<std::string> stand = common;
    stand.insert(stand.end(), {"--dump", "stand.json"});
    ASSERT_EQ(Headless(walk).exitStatus, 0);
    ASSERT_EQ(Headless(stand).exitStatus, 0);
    const Placement walked = PlacementOf(nlohmann::json::parse(Bytes(dir_ / "walk.json")));
    const Placement stood = PlacementOf(nlohmann::json::parse(Bytes(dir_ / "stand.json")));
    // The walk carried the agent away from where it would have stood ...
    ASSERT_GT(Distance(walked.agent, stood.agent), 3.0f);
    // ... and the eye came after it: close behind (7 units plus the spring's lag), on the side
    // the agent walked away from, looking at the reticle 20 units ahead.
    EXPECT_LT(Distance(walked.eye, walked.agent), 12.0f);
    float behind = 0;
    for (int i = 0; i < 3; ++i) {
        behind += (walked.agent[i] - walked.eye[i]) * (walked.agent[i] - stood.agent[i]);
    }
    EXPECT_GT(behind, 0.0f);
    EXPECT_GT(Distance(walked.target, walked.agent), 10.0f);
    EXPECT_GT(Distance(walked.eye, stood.eye), 3.0f);
}

TEST_F(RenderEndToEnd, AMatchShowsTheSkyThePlanetoidAndTheHudFrameAndRepeatsExactly) {
    const std::vector<std::string> args = {"--match",  "dm", "--seed",       "7",
                                           "--frames", "60", "--screenshot", "60:first.png"};
    ProcessResult run = Windowed(args);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const Image image = ReadPng(dir_ / "first.png");
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    ASSERT_EQ(image.channels, 3);

    // The spring camera comes down from above the stage: the upper left is deep space, dark
    // and bluish, with stars in it.
    const Mean sky = MeanOf(image, 100, 100, 300, 300);
    EXPECT_LT(sky.Brightness(), 60);
    EXPECT_GE(sky.b, sky.r);
    int stars = 0;
    for (int y = 100; y < 300; ++y) {
        for (int x = 100; x < 300; ++x) {
            const size_t i = (static_cast<size_t>(y) * 800 + x) * 3;
            stars += image.pixels[i] > 160 && image.pixels[i + 1] > 160 ? 1 : 0;
        }
    }
    EXPECT_GT(stars, 10);
    // The mossy planetoid the local player starts on fills the lower right, lit and green.
    const Mean planetoid = MeanOf(image, 450, 430, 650, 560);
    EXPECT_GT(planetoid.g, planetoid.r + 20);
    EXPECT_GT(planetoid.g, planetoid.b + 20);
    EXPECT_GT(planetoid.Brightness(), sky.Brightness() + 10);
    // The HUD's teal frame runs down the left edge, drawn over everything.
    const Mean frame = MeanOf(image, 0, 150, 6, 450);
    EXPECT_GT(frame.g, frame.r + 40);
    EXPECT_GT(frame.b, frame.r + 40);

    // The same seed and frame give the same picture. In a window the match clock runs on
    // real time, so its label (top centre) may read a second apart between two runs; every other
    // pixel is the same.
    std::vector<std::string> again = args;
    again.back() = "60:second.png";
    run = Windowed(again);
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const Image second = ReadPng(dir_ / "second.png");
    ASSERT_EQ(second.pixels.size(), image.pixels.size());
    size_t differing = 0;
    for (int y = 0; y < 600; ++y) {
        for (int x = 0; x < 800; ++x) {
            const bool clock = x >= 300 && x < 500 && y < 80;
            const size_t i = (static_cast<size_t>(y) * 800 + x) * 3;
            differing += !clock && (image.pixels[i] != second.pixels[i] ||
                                    image.pixels[i + 1] != second.pixels[i + 1] ||
                                    image.pixels[i + 2] != second.pixels[i + 2])
                             ? 1
                             : 0;
        }
    }
    EXPECT_EQ(differing, 0u);
    if (Bytes(dir_ / "first.png") != Bytes(dir_ / "second.png")) {
        std::printf("note: the two files differ only in the clock label\n");
    }
}

// Full screen on a 1280x800 virtual display: the window covers the display and the 4:3 picture
// sits between black bars; the title's full-screen button takes it to an 800x600 window and
// back. A shell beside the game watches the window's geometry and saves the whole screen each
// time the geometry has held for a second, from the first time the window covers the display.
constexpr const char* kToggleScript =
    "300 key down RIGHT\n301 key up RIGHT\n"     // team match
    "310 key down RIGHT\n311 key up RIGHT\n"     // network game
    "320 key down RIGHT\n321 key up RIGHT\n"     // full screen
    "400 key down RETURN\n401 key up RETURN\n"   // to a window
    "800 key down RETURN\n801 key up RETURN\n";  // full screen again

constexpr const char* kWatchScreen = R"(
HOME="$PWD/home" "$1" --broadcast 127.255.255.255 --script toggle.txt --frames 1200 \
    >game.log 2>&1 &
game=$!
last=""; seen=""; same=0; n=0; i=0
while [ $i -lt 900 ] && [ $n -lt 3 ] && kill -0 $game 2>/dev/null; do
    g=$(xwininfo -name "Tamo Framework" 2>/dev/null | awk '/-geometry/ {print $2}')
    if [ -n "$g" ] && [ "$g" = "$seen" ]; then same=$((same + 1)); else seen=$g; same=0; fi
    # Counting starts when the window first covers the display ($2): a busy machine may show
    # the new window at its first size for a while before the device takes it full screen.
    if [ $same -eq 10 ] && [ "$g" != "$last" ] && { [ $n -gt 0 ] || [ "$g" = "$2" ]; }; then
        n=$((n + 1)); last=$g
        import -window root "state$n.png"
        echo "$g" >>states.txt
    fi
    sleep 0.1; i=$((i + 1))
done
wait $game
)";

TEST_F(RenderEndToEnd, FullScreenFitsTheDisplayLetterboxedAndTheButtonTogglesBothWays) {
    if (!fs::exists("/usr/bin/xwininfo") || !fs::exists("/usr/bin/import")) {
        GTEST_SKIP() << "xwininfo (x11-utils) or import (imagemagick) is missing";
    }
    fs::create_directories(dir_ / "home/.config/tamo");
    std::ofstream(dir_ / "home/.config/tamo/Config.txt") << "1";  // full screen
    std::ofstream(dir_ / "toggle.txt") << kToggleScript;
    std::ofstream(dir_ / "watch.sh") << kWatchScreen;
    const ProcessResult run = RunProcess(
        kXvfbSession,
        {"-s", "-screen 0 1280x800x24", "/bin/sh", "watch.sh", TAMO_BINARY, "1280x800+0+0"},
        dir_.string(), 300);
    ASSERT_EQ(run.exitStatus, 0) << run.output << Bytes(dir_ / "game.log");
    EXPECT_EQ(Bytes(dir_ / "states.txt"), "1280x800+0+0\n800x600+0+0\n1280x800+0+0\n")
        << Bytes(dir_ / "game.log");
    for (const char* state : {"state1.png", "state3.png"}) {
        SCOPED_TRACE(state);
        const Image screen = ReadPng(dir_ / state);
        ASSERT_EQ(screen.width, 1280);
        ASSERT_EQ(screen.height, 800);
        // The 4:3 picture is 1067 wide: bars of 106 pixels left and right, black.
        EXPECT_LT(MeanOf(screen, 0, 0, 100, 800).Brightness(), 0.5);
        EXPECT_LT(MeanOf(screen, 1180, 0, 1280, 800).Brightness(), 0.5);
    }
    // Between them the picture. Only the title is certain to be up by then: at start-up a busy
    // machine may still show the logo screen's black first frames.
    EXPECT_GT(MeanOf(ReadPng(dir_ / "state3.png"), 120, 0, 1160, 800).Brightness(), 3.0);
    // The title menu, shown full screen again, reaches from the top of the display to its
    // bottom: no part left out, none stretched off screen.
    const Image title = ReadPng(dir_ / "state3.png");
    ASSERT_EQ(title.height, 800);
    EXPECT_GT(MeanOf(title, 120, 0, 1160, 100).Brightness(), 3.0);
    EXPECT_GT(MeanOf(title, 120, 700, 1160, 800).Brightness(), 3.0);
    const Image windowed = ReadPng(dir_ / "state2.png");
    ASSERT_EQ(windowed.width, 1280);
    // In the window the picture fills it to its left edge: no bars.
    EXPECT_GT(MeanOf(windowed, 0, 0, 100, 600).Brightness(), 3.0);
}

// The bounding box of the pixels in [x0, x1) x [y0, y1) whose every channel exceeds `level`;
// empty (width 0) when none does.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};
Box BrightBox(const Image& image, int x0, int y0, int x1, int y1, int level) {
    Box box{x1, y1, -1, -1};
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const size_t i = (static_cast<size_t>(y) * image.width + x) * image.channels;
            if (image.pixels[i] > level && image.pixels[i + 1] > level &&
                image.pixels[i + 2] > level) {
                box.left = std::min(box.left, x);
                box.top = std::min(box.top, y);
                box.right = std::max(box.right, x);
                box.bottom = std::max(box.bottom, y);
            }
        }
    }
    if (box.right < 0) {
        return Box{};
    }
    return box;
}

TEST_F(RenderEndToEnd, TheClockStandsAtLeastTwentyPixelsTallInItsTabAndTheScoresFourteen) {
    const ProcessResult run =
        Windowed({"--match", "dm", "--seed", "7", "--frames", "90", "--screenshot", "90:hud.png"});
    ASSERT_EQ(run.exitStatus, 0) << run.output;
    const Image image = ReadPng(dir_ / "hud.png");
    ASSERT_EQ(image.width, 800);
    ASSERT_EQ(image.height, 600);
    // The clock's tab spans x 330 to 470 at the top, down to y 64; the digits are white.
    const Box clock = BrightBox(image, 330, 4, 470, 64, 140);
    EXPECT_GE(clock.Height(), 20) << clock.top << " to " << clock.bottom;
    EXPECT_GE(clock.Width(), 40);
    // The local player's score line, "Player #1: 0", in the panel at the upper right: from the
    // capital's top to the descender.
    const Box score = BrightBox(image, 643, 6, 790, 34, 140);
    EXPECT_GE(score.Height(), 14) << score.top << " to " << score.bottom;
}

}  // namespace
