// This subsystem's part of the world dump: the camera the next frame is drawn from, and the
// player the follow camera follows.
#include "agents/Agent.h"
#include "frontend/Screens.h"
#include "graphics/GraphicsManager.h"
#include "match/FollowCamera.h"
#include "match/WorldDump.h"

namespace {

nlohmann::json Point(const CameraPoint& p) {
    return nlohmann::json::array({p.x, p.y, p.z});
}

// Which of the system's cameras is active.
const char* CameraName(const Camera* shown) {
    // Cameras are told apart by address, not by contents, so a copy of a known camera reports
    // "other". The null case is handled by the caller.
    if (shown == &graphicsManager.BuiltInCamera()) {
        return "builtIn";
    }
    if (shown == &followCamera.viewCamera) {
        return "follow";
    }
    if (shown == &screens.titleCamera) {
        return "title";
    }
    return "other";
}

}  // namespace

// Both branches write the same keys, so a reader of the dump finds every field even without an
// active camera, then as null.
nlohmann::json DumpCamera() {
    nlohmann::json out;
    const Camera* active = graphicsManager.ActiveCamera();
    if (active == nullptr) {
        out["active"] = nullptr;
        out["eye"] = nullptr;
        out["target"] = nullptr;
        out["up"] = nullptr;
        out["aspect"] = nullptr;
        out["fieldOfView"] = nullptr;
        out["near"] = nullptr;
        out["far"] = nullptr;
    } else {
        out["active"] = CameraName(active);
        out["eye"] = Point(active->eye);
        out["target"] = Point(active->target);
        out["up"] = Point(active->up);
        out["aspect"] = active->aspect;
        out["fieldOfView"] = active->fieldOfView;
        out["near"] = active->nearPlane;
        out["far"] = active->farPlane;
    }
    // Both arms are wrapped as json because a null pointer and a number share no common type. The
    // subject is reported whichever camera is active.
    out["followSubject"] = followCamera.subject == nullptr
                               ? nlohmann::json(nullptr)
                               : nlohmann::json(followCamera.subject->playerNumber);
    // Can be true with a null subject, when StartMatch finds no local agent. EndMatch clears it
    // without changing the active camera.
    out["followBodies"] = followCamera.bodiesPresent;
    return out;
}
