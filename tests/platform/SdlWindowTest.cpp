#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/sdl_window.h"

// SDL's video drivers leak inside system libraries that are unloaded before the leak check
// could name them, so this suite runs without it.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

// SDL's off-screen driver gives a real SDL window without a display.
class SdlWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("SDL_VIDEODRIVER", "offscreen", 1); }
    void TearDown() override { unsetenv("SDL_VIDEODRIVER"); }
};

TEST_F(SdlWindowTest, OpensWithTitleAndClientSizeAndMapsCloseAndQuit) {
    platform::SdlWindow window;
    ASSERT_TRUE(window.Create(platform::WindowDesc{L"Tamo Framework", L"TamoFRAMEWORK"}))
        << SDL_GetError();
    EXPECT_STREQ(SDL_GetWindowTitle(window.Handle()), "Tamo Framework");
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window.Handle(), &w, &h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    EXPECT_STREQ(std::getenv("SDL_VIDEO_X11_WMCLASS"), "TamoFRAMEWORK");

    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = SDL_GetWindowID(window.Handle());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    ASSERT_EQ(SDL_PushEvent(&quit), 1);

    // One message per call, in the order they arrived.
    platform::WindowMessage message;
    ASSERT_TRUE(window.PeekMessage(message));
    EXPECT_EQ(message, platform::WindowMessage::Close);
    ASSERT_TRUE(window.PeekMessage(message));
    EXPECT_EQ(message, platform::WindowMessage::Destroy);
    EXPECT_FALSE(window.PeekMessage(message));

    window.Destroy();
    EXPECT_FALSE(window.Exists());
    EXPECT_NE(window.Handle(), nullptr);  // kept for the device until the object goes
}

TEST(SdlWindowWithoutDisplay, RefusesADriverThatShowsNothing) {
    // With no display and no driver asked for, SDL would pick an invisible driver.
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    {
        platform::SdlWindow window;
        EXPECT_FALSE(window.Create(platform::WindowDesc{L"Tamo Framework", L"TamoFRAMEWORK"}));
        EXPECT_FALSE(window.Exists());
    }
    if (!saved.empty()) {
        setenv("DISPLAY", saved.c_str(), 1);
    }
}

}  // namespace
