#pragma once
// A world on the null graphics device and a hand-driven clock: the labels and fonts exist,
// definitions can be made without a stage file, and every test starts from the constructed
// globals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/Globals.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameObject.h"
#include "mapdata/ObjectManager.h"
#include "match/ObjectTimers.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/clock/Clock.h"
#include "platform/window/headless_window.h"

class WorldFixture : public ::testing::Test {
  protected:
    // Milliseconds the clock starts at; a test may move the start near the 32-bit wrap.
    static constexpr uint32_t kStartMs = 1000000;

    void SetUp() override {
        ResetGlobals();
        previous_ = std::filesystem::current_path();
        // The device reads its effect file and the preloads from the staged data, read only.
        std::filesystem::current_path(TAMO_STAGED_DATA);
        auto clock = std::make_unique<platform::VirtualClock>(kStartMs, false);
        clock_ = clock.get();
        platform::SetActiveClock(std::move(clock));
        platform::WindowDesc desc;
        ASSERT_TRUE(window_.Create(desc));
        UseNullGraphicsBackend(true);
        ASSERT_EQ(graphicsManager.InitializeDevice(true, &window_), 0);
        graphicsManager.PreloadSharedResources();
        worldData.initialize();
    }

    void TearDown() override {
        ClearTimers();
        worldData.effects.clear();
        worldData.DeleteAgents();
        worldData.DeleteObjects();
        ResetGlobals();
        platform::SetActiveClock(std::make_unique<platform::SteadyClock>());
        std::filesystem::current_path(previous_);
    }

    // A definition with a body (and a look unless told otherwise), as a stage would give it.
    static void DefineObject(const std::string& name, bool withLook = true) {
        GameObject definition;
        definition.name = name;
        objectManager.physicsHalves.emplace_back();
        objectManager.physicsHalves.back().state.mass = 1.5f;
        definition.physics = {&objectManager.physicsHalves,
                              std::prev(objectManager.physicsHalves.end())};
        definition.flags = GameObject::kPhysics;
        if (withLook) {
            objectManager.graphicsHalves.emplace_back(std::wstring(L"look"), GFXObject());
            definition.graphics = {&objectManager.graphicsHalves,
                                   std::prev(objectManager.graphicsHalves.end())};
            definition.flags |= GameObject::kGraphics;
        }
        objectManager.definitions[name] = definition;
    }
    // A definition without any halves.
    static void DefineEmptyObject(const std::string& name) {
        GameObject definition;
        definition.name = name;
        objectManager.definitions[name] = definition;
    }

    static std::wstring LabelText(int label) { return worldData.playerLabels[label]->second.text; }
    static bool LabelVisible(int label) { return worldData.playerLabels[label]->second.visible; }

    platform::VirtualClock* clock_ = nullptr;
    platform::HeadlessWindow window_;
    std::filesystem::path previous_;
};
