/*
 * Loads one stage without a visible window and reports whether that worked. CheckStage sets up a
 * headless window and the null graphics device, runs the loader into the global managers, turns
 * exceptions into printed text and then empties those managers.
 */
#include "game/StageChecker.h"

#include <exception>

#include "core/GameException.h"
#include "graphics/GraphicsManager.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "match/WorldData.h"
#include "physics/PhysicsEngine.h"
#include "platform/window/headless_window.h"

namespace {

// Deletes the instances a load placed and empties every list it filled.
void ClearLoadedStage() {
    worldData.DeleteObjects();
    worldData.respawnPoints.clear();
    worldData.weaponSpawns.clear();
    physicsEngine.ClearBodies();
    objectManager.destroy();
    graphicsManager.destroy();
}

}  // namespace

int CheckStage(const std::string& fileName, std::ostream& out) {
    platform::HeadlessWindow window;
    // Chosen before InitializeDevice, which creates the device.
    UseNullGraphicsBackend(true);
    if (graphicsManager.InitializeDevice(true, &window) != 0) {
        out << "The null graphics device could not be created (is Graphics/tamoTestFx.fx there?)"
            << "\n";
        graphicsManager.destroy();
        return 1;
    }
    // Failure is assumed until the load and the summary are through, so the catch blocks need not
    // set it.
    int status = 1;
    try {
        GameParser parser;
        ObjectManager::initializeRoutine(parser, fileName, objectManager, worldData, true);
        out << "ok\n"
            << objectManager.definitions.size() << " definitions, " << worldData.objects.size()
            << " starting objects, " << worldData.respawnPoints.size() << " respawn points, "
            << worldData.weaponSpawns.size() << " weapon spawns\n";
        status = 0;
    } catch (const GameException& e) {
        out << e.message << "\n" << e.place << "\n";
    } catch (const std::exception& e) {
        out << e.what() << "\n";
    }
    // Reached after success and after a caught exception alike, so a half-loaded stage is cleared
    // too.
    ClearLoadedStage();
    return status;
}
