#pragma once
// A fresh world for stage loads: globals reset, a temporary working directory holding
// "Assets/Map Data/", the null graphics device, and media looked up in the staged data.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/GameException.h"
#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/PendingRemovals.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/framework/DeviceFramework.h"
#include "platform/window/headless_window.h"

class StageFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* data = std::getenv("TAMO_DATA_DIR");
        ASSERT_NE(data, nullptr) << "TAMO_DATA_DIR is not set";
        dataDir_ = data;
        previous_ = std::filesystem::current_path();
        dir_ =
            std::filesystem::temp_directory_path() / ("tamo-mapdata-" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Assets" / "Map Data");
        std::filesystem::current_path(dir_);
        ResetGlobals();
        platform::Framework().Reset();
        platform::Framework().SetSearchRoot(dataDir_);
        UseNullGraphicsBackend(true);
        ASSERT_EQ(graphicsManager.InitializeDevice(true, &window_), 0);
    }
    void TearDown() override {
        worldData.DeleteObjects();
        pendingRemovals.entries.clear();
        physicsEngine.ClearBodies();
        objectManager.destroy();
        graphicsManager.destroy();
        ResetGlobals();
        platform::Framework().Reset();
        std::filesystem::current_path(previous_);
        std::filesystem::remove_all(dir_);
    }

    // A view of the staged data without its height-field, mesh and tree caches: every other entry
    // linked in.
    static std::filesystem::path LinkDataWithoutCaches(const std::filesystem::path& data,
                                                       const std::filesystem::path& view) {
        std::filesystem::create_directories(view / "Assets");
        for (const auto& entry : std::filesystem::directory_iterator(data)) {
            if (entry.path().filename() != "Assets") {
                std::filesystem::create_symlink(entry.path(), view / entry.path().filename());
            }
        }
        for (const auto& entry : std::filesystem::directory_iterator(data / "Assets")) {
            const std::filesystem::path extension = entry.path().extension();
            if (extension != ".field" && extension != ".mesh" && extension != ".treebin") {
                std::filesystem::create_symlink(entry.path(),
                                                view / "Assets" / entry.path().filename());
            }
        }
        return view;
    }

    // Writes a stage file under "Assets/Map Data/".
    static void WriteStage(const std::string& name, const std::string& text) {
        std::ofstream(std::filesystem::path("Assets/Map Data") / name) << text;
    }
    // Writes a file under "Assets/", where collision trees are read from.
    static void WriteAsset(const std::string& name, const std::string& text) {
        std::ofstream(std::filesystem::path("Assets") / name) << text;
    }
    // Loads a stage through the real loader.
    static void Load(const std::string& name, bool withStartingState = true) {
        GameParser parser;
        ObjectManager::initializeRoutine(parser, name, objectManager, worldData, withStartingState);
    }
    // "message|place" of the GameException a load raises, or "no error".
    static std::string LoadError(const std::string& text, bool withStartingState = true) {
        WriteStage("case.xml", text);
        try {
            Load("case.xml", withStartingState);
        } catch (const GameException& e) {
            return std::string(e.message) + "|" + e.place;
        }
        return "no error";
    }

    std::filesystem::path dataDir_;
    std::filesystem::path previous_;
    std::filesystem::path dir_;
    platform::HeadlessWindow window_;
};
