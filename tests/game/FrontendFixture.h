#pragma once
// The game started headless in a fresh working directory whose files are links to the staged
// data, so tests may replace single files (the placement file, a stage); the game keeps its
// configuration and error log in its home/ folder. Keys are pressed by writing their edge states
// and driving the active menu, as the frame loop would after polling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/GameFlow.h"
#include "core/Globals.h"
#include "core/UserDirs.h"
#include "frontend/Screens.h"
#include "game/Game.h"
#include "graphics/GraphicsManager.h"
#include "input/KeyState.h"
#include "match/MatchControl.h"
#include "platform/clock/Clock.h"
#include "platform/gfx/null_device.h"
#include "platform/window/headless_window.h"

class StartedGame : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetGlobals();
        platform::gfx::ResetNullBackend();
        previous_ = std::filesystem::current_path();
        dir_ =
            std::filesystem::temp_directory_path() / ("tamo-frontend-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::filesystem::path data(TAMO_STAGED_DATA);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            const std::filesystem::path target = dir_ / entry.path().lexically_relative(data);
            if (entry.is_directory()) {
                std::filesystem::create_directories(target);
            } else {
                std::filesystem::create_symlink(std::filesystem::absolute(entry.path()), target);
            }
        }
        std::filesystem::current_path(dir_);
        // The configuration and the error log go to home/, never to the data.
        ChooseUserDirs((dir_ / "home").string());
        auto clock = std::make_unique<platform::VirtualClock>();
        clock_ = clock.get();
        platform::SetActiveClock(std::move(clock));
    }

    void TearDown() override {
        // A match still running ends first, so its camera bodies go while the engine has them.
        EndMatch();
        ResetGlobals();
        platform::gfx::ResetNullBackend();
        platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
        ChooseUserDirs("");
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // Start-up as the program runs it, headless, optionally with an input script.
    void Start(const std::string& script = {}) {
        GameOptions options;
        options.headless = true;
        options.script = script;
        StartUp(options, window_);
    }

    // Replaces a data file of the working directory (a link to the staged one) by this text.
    static void WriteDataFile(const std::string& path, const std::string& text) {
        std::filesystem::remove(path);
        std::ofstream(path) << text;
    }

    // A key goes down, the active menu is driven, and the key is let go again.
    static void Press(int key) {
        keyState.keys[static_cast<size_t>(key)] = kKeyPressed;
        DriveActiveMenu();
        keyState.keys[static_cast<size_t>(key)] = kKeyUp;
    }

    // One drive of the active menu followed by the frame loop's close step.
    static void DriveActiveMenu() {
        ASSERT_NE(gameFlow.activeMenu, nullptr);
        gameFlow.activeMenu->Drive();
        if (gameFlow.Requested(FlowRequest::CloseMenu)) {
            CloseTitleScene();
            gameFlow.activeMenu = nullptr;
            gameFlow.Cancel(FlowRequest::CloseMenu);
        }
    }

    // Focuses the named title button and lets a drive settle the highlight.
    static void Focus(Menu& menu, const std::string& name) {
        const auto position = menu.Find(name);
        ASSERT_TRUE(position.has_value()) << name;
        menu.SetCurrent(position);
        menu.Drive();
    }

    // Drives the logo screen until the title menu is asked for (at most `limit` drives).
    static void RunLogoOut(int limit = 300) {
        for (int i = 0; i < limit && !gameFlow.Requested(FlowRequest::ShowTitle); ++i) {
            screens.logoScreen.Drive();
        }
        ASSERT_TRUE(gameFlow.Requested(FlowRequest::ShowTitle));
        gameFlow.Cancel(FlowRequest::ShowTitle);
        ShowTitleMenu();
    }

    // The number of screen sprites with this key.
    static int SpriteCount(const std::wstring& key) {
        int count = 0;
        for (const auto& [spriteKey, sprite] : graphicsManager.Sprites()) {
            count += spriteKey == key ? 1 : 0;
        }
        return count;
    }

    // The texture entry of this name, or null.
    static const TextureEntry* Texture(const std::wstring& name) {
        for (const TextureEntry& entry : graphicsManager.Textures()) {
            if (entry.name == name) {
                return &entry;
            }
        }
        return nullptr;
    }

    platform::VirtualClock* clock_ = nullptr;
    std::filesystem::path previous_;
    std::filesystem::path dir_;
    platform::HeadlessWindow window_;
};
