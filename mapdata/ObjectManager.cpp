#include "mapdata/ObjectManager.h"

#include <fstream>
#include <memory>

#include "core/GameException.h"
#include "core/Globals.h"
#include "mapdata/GameParser.h"
#include "mapdata/PendingRemovals.h"
#include "mapdata/StageWorld.h"
#include "math/Quaternion.h"
#include "physics/PhysicsEngine.h"

// The global instance (core/Globals.h).
ObjectManager objectManager TAMO_GLOBAL(kObjectManager);
PendingRemovalQueues pendingRemovals TAMO_GLOBAL(kPendingRemovals);

namespace {
const GlobalReset objectManagerReset(ResetStep::kObjectManager,
                                     [] { objectManager = ObjectManager(); });
const GlobalReset pendingRemovalsReset(ResetStep::kPendingRemovals,
                                       [] { pendingRemovals = PendingRemovalQueues(); });
}  // namespace

std::list<GameObject*>::iterator ObjectReference::Find() const {
    // No two records share a serial number, so the walk finds the same element either way; it
    // starts at the end, where the newest objects are (one just spawned, a fading particle).
    for (auto it = list->end(); it != list->begin();) {
        --it;
        if ((*it)->Serial() == serial) {
            return it;
        }
    }
    return list->end();
}

void ObjectManager::initializeRoutine(GameParser& parser, const std::string& stageFile,
                                      ObjectManager& objects, StageWorld& world,
                                      bool withStartingState) {
    const std::string path = "Assets/Map Data/" + stageFile;
    std::ifstream file(path);
    if (!file.is_open()) {
        throw GameException{
            "File not found. Ensure appropriate file is in the Assets/Map Data/ directory",
            "ObjectManager::initializeRoutine"};
    }
    // The tree lives only for this load; it is released (and the file closed) on every path out.
    auto root = std::make_unique<ParseNode>();
    parser.RecursiveParse(file, *root);
    GameParser::AnalyzeParsedTree(parser, *root, objects, world, withStartingState);
    objects.stageName = stageFile;
    root.reset();
    file.close();
}

GameObject* ObjectManager::CreateInstance(const std::string& name) {
    return MakeInstance(name, true);
}

GameObject* ObjectManager::CreateInstanceWithoutLook(const std::string& name) {
    return MakeInstance(name, false);
}

GameObject* ObjectManager::MakeInstance(const std::string& name, bool withLook) {
    auto instance = std::make_unique<GameObject>();
    auto found = definitions.find(name);
    if (found == definitions.end()) {
        GameObject empty;
        empty.name = name;
        found = definitions.emplace(name, empty).first;
    }
    const GameObject& definition = found->second;
    instance->name = definition.name;
    instance->ownerAgent = definition.ownerAgent;
    instance->shooter = definition.shooter;
    instance->lastHitter = definition.lastHitter;
    instance->flags = definition.flags;

    if (withLook && definition.HasGraphics() && definition.graphics.IsSet()) {
        instance->graphics = GfxAddObject(L"clone");
        *instance->graphics = *definition.graphics;
    }
    if (definition.HasBillboard() && definition.billboard.IsSet()) {
        instance->billboard = GfxAddBillboard(L"clone");
        *instance->billboard = *definition.billboard;
    }
    if (definition.HasPhysics() && definition.physics.IsSet()) {
        const BodyHandle body = physicsEngine.AddBody();
        *body = *definition.physics;
        body->engine = &physicsEngine;
        body->object = instance.get();
        instance->physics = {&physicsEngine.Bodies(), body};
    }
    // The effect bit is copied, but no effect is made: whoever needs one attaches it.
    return instance.release();
}

ObjectReference ObjectManager::Spawn(std::list<GameObject*>& list, const std::string& name,
                                     bool anyPlatforming, bool withLook) {
    GameObject* instance = MakeInstance(name, withLook);
    if (instance->physics.IsSet()) {
        PHYObject& body = *instance->physics;
        body.object = instance;
        if (body.platforming &&
            (anyPlatforming || body.platforming->kind == PlatformingNode::kLandmark)) {
            physicsEngine.AddLandmark(instance->physics.element);
        }
    }
    list.push_back(instance);
    return ObjectReference(list, std::prev(list.end()));
}

ObjectReference ObjectManager::SpawnObject(StageWorld& world, const std::string& name) {
    return Spawn(world.objects, name, false);
}

ObjectReference ObjectManager::SpawnParticle(StageWorld& world, const std::string& name) {
    return Spawn(world.objects, name, false, false);
}

ObjectReference ObjectManager::SpawnNetworkObject(StageWorld& world, const std::string& name) {
    return Spawn(world.networkObjects, name, true);
}

void ObjectManager::PlaceStartingObject(StageWorld& world, const MapObject& mapObject) {
    const ObjectReference placed = SpawnObject(world, mapObject.name);
    if (!placed->physics.IsSet()) {
        return;
    }
    PHYData& state = placed->physics->state;
    state.position = mapObject.start.position;
    state.velocity = mapObject.start.velocity;
    state.angularPosition = mapObject.start.angularPosition;
    state.angularVelocity = mapObject.start.angularVelocity;
}

namespace {

// Erases a body: through the engine when it is one of the engine's, so the landmark list and
// the walkers standing on it let go of it too.
void EraseBody(ListReference<PHYObject>& body) {
    if (!body.IsSet()) {
        return;
    }
    if (body.list == &physicsEngine.Bodies()) {
        physicsEngine.RemoveBody(body.element);
        body = {};
    } else {
        body.Erase();
    }
}

}  // namespace

void ObjectManager::DetachHalves(GameObject& object) {
    if (object.HasGraphics()) {
        object.graphics.Erase();
        object.flags &= static_cast<uint8_t>(~GameObject::kGraphics);
    }
    if (object.HasPhysics()) {
        EraseBody(object.physics);
        object.flags &= static_cast<uint8_t>(~GameObject::kPhysics);
    }
    if (object.HasBillboard()) {
        object.billboard.Erase();
        object.flags &= static_cast<uint8_t>(~GameObject::kBillboard);
    }
    if (object.HasEffect()) {
        object.effect.Erase();
        object.flags &= static_cast<uint8_t>(~GameObject::kEffect);
    }
}

void ObjectManager::CopyPhysicsToGraphics(StageWorld& world) {
    // Only the renderer reads the orientation as axis and angle: a run that draws nothing (a
    // headless game) skips working it out for every object each frame.
    const bool rotations = graphicsManager.DrawsScene();
    for (GameObject* object : world.objects) {
        if (!object->HasPhysics() || !object->physics.IsSet()) {
            continue;
        }
        const PHYData& state = object->physics->state;
        // Copied as three floats read once, not through a vector assignment per record.
        const float x = state.position.x;
        const float y = state.position.y;
        const float z = state.position.z;
        if (object->HasGraphics() && object->graphics.IsSet()) {
            GFXObject& look = object->graphics->second;
            look.position.x = x;
            look.position.y = y;
            look.position.z = z;
            if (rotations) {
                look.rotation = toAxisAngle(state.angularPosition);
            }
        }
        if (object->HasBillboard() && object->billboard.IsSet()) {
            Vector3D& at = object->billboard->second.position;
            at.x = x;
            at.y = y;
            at.z = z;
        }
    }
}

void ObjectManager::FlushPendingRemovals() {
    auto& queue = pendingRemovals.entries;
    while (!queue.empty()) {
        const ObjectReference entry = queue.front();
        queue.pop_front();
        if (entry.list == nullptr) {
            continue;
        }
        // An object queued twice, or left over from an ended match, is no longer listed.
        const auto element = entry.Find();
        if (element == entry.list->end()) {
            continue;
        }
        GameObject* object = *element;
        if (object->HasGraphics()) {
            object->graphics.Erase();
        }
        if (object->HasPhysics()) {
            EraseBody(object->physics);
        }
        if (object->HasBillboard()) {
            object->billboard.Erase();
        }
        if (object->HasEffect()) {
            object->effect.Erase();
        }
        delete object;
        entry.list->erase(element);
    }
}

void ObjectManager::ClearRegistries() {
    definitions.clear();
    graphicsHalves.clear();
    physicsHalves.clear();
    surfaces.clear();
}

void ObjectManager::destroy() {
    ClearRegistries();
}
