// The stage checker on the shipped stages, and its report of a stage that is not there.
#include <filesystem>
#include <sstream>

#include "game/StageChecker.h"
#include "graphics/GraphicsManager.h"
#include "tests/match/StageFixture.h"

namespace {

TEST_F(StageFixture, EveryShippedStagePassesTheChecker) {
    std::filesystem::current_path(dataDir_);
    graphicsManager.destroy();
    for (const char* stage :
         {"menu_world.xml", "test_world.xml", "ring_world.xml", "lava_world.xml"}) {
        std::ostringstream out;
        const int status = CheckStage(stage, out);
        EXPECT_EQ(status, 0) << stage << ": " << out.str();
        EXPECT_EQ(out.str().rfind("ok\n", 0), 0u) << out.str();
    }
    std::ostringstream out;
    EXPECT_EQ(CheckStage("no_such_stage.xml", out), 1);
    EXPECT_EQ(out.str(),
              "File not found. Ensure appropriate file is in the Assets/Map Data/ directory\n"
              "ObjectManager::initializeRoutine\n");
    std::filesystem::current_path(dir_);
}

// The build's caches only save time: without them every shipped stage passes the checker too.
TEST_F(StageFixture, EveryShippedStagePassesTheCheckerWithoutTheCaches) {
    const std::filesystem::path plain = LinkDataWithoutCaches(dataDir_, dir_ / "plain");
    ASSERT_FALSE(std::filesystem::exists(plain / "Assets" / "planet_egg.treebin"));
    std::filesystem::current_path(plain);
    platform::Framework().SetSearchRoot(plain);
    graphicsManager.destroy();
    for (const char* stage :
         {"menu_world.xml", "test_world.xml", "ring_world.xml", "lava_world.xml"}) {
        std::ostringstream out;
        EXPECT_EQ(CheckStage(stage, out), 0) << stage << ": " << out.str();
    }
    std::filesystem::current_path(dir_);
}

}  // namespace
