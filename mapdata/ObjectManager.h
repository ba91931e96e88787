#pragma once
#include <list>
#include <map>
#include <string>

#include "core/Initializer.h"
#include "mapdata/GameObject.h"
#include "mapdata/GraphicsHalf.h"
#include "mapdata/MapObject.h"
#include "physics/HeightField.h"
#include "physics/PHYObject.h"

class GameParser;
class StageWorld;

// Object definitions by name, and the live world objects made from them.
//
// A stage load (initializeRoutine) fills the definitions; game code then makes instances by
// name (CreateInstance, SpawnObject, SpawnNetworkObject), copies body positions to the looks
// once a frame (CopyPhysicsToGraphics) and removes instances only through the pending-removal
// queue (FlushPendingRemovals).
class ObjectManager : public Initializer {
  public:
    // Does nothing: the registries start empty.
    void initialize() override {}
    // Empties the four registries.
    void destroy() override;

    // The stage file loaded last (its name inside "Assets/Map Data/"); the network game sends it
    // to joining machines.
    std::string stageName;

    // Loads "Assets/Map Data/" + stageFile end to end: reads the markup into a tree, analyses it
    // into definitions (and, with withStartingState, starting objects) and records the stage in
    // objects' stageName. Raises GameException when the file is missing or
    // malformed; definitions and points stored before the error stay.
    static void initializeRoutine(GameParser& parser, const std::string& stageFile,
                                  ObjectManager& objects, StageWorld& world,
                                  bool withStartingState);

    // A new instance of the definition name, in no list; the caller owns it. Its halves are
    // fresh copies of the definition's in the graphics manager's and the physics engine's
    // lists. An unknown name yields an instance without halves and leaves an empty definition
    // under that name.
    GameObject* CreateInstance(const std::string& name);
    // The same without the definition's look (the record keeps the look's presence bit, the
    // reference stays unset): for callers that would erase the look at once.
    GameObject* CreateInstanceWithoutLook(const std::string& name);
    // An instance appended to the world's live-object list; a declared walkable surface joins
    // the engine's landmark list.
    ObjectReference SpawnObject(StageWorld& world, const std::string& name);
    // SpawnObject for a particle, drawn as a billboard only: made through
    // CreateInstanceWithoutLook.
    ObjectReference SpawnParticle(StageWorld& world, const std::string& name);
    // The same for the network-object list; the platforming node joins the landmark list
    // whatever its kind.
    ObjectReference SpawnNetworkObject(StageWorld& world, const std::string& name);
    // Spawns a stage's starting object and gives its body the start state (the mass stays the
    // definition's). An object without a body ignores the start state.
    void PlaceStartingObject(StageWorld& world, const MapObject& mapObject);
    // Erases each present half from its owner's list and clears its bit; the record stays.
    void DetachHalves(GameObject& object);
    // For every live object with a body: its look takes the body's position and orientation,
    // its billboard the body's position.
    void CopyPhysicsToGraphics(StageWorld& world);

    // Removes every queued object from the world, in queue order: its look, body, billboard and
    // effect, then the record and its list element. Entries whose object has gone are skipped.
    void FlushPendingRemovals();
    // Empties the four registries (the same as destroy).
    void ClearRegistries();

    // The definitions of every stage loaded so far; a later definition of a name replaces it.
    std::map<std::string, GameObject> definitions;
    // The halves the definitions refer to; replaced definitions leave theirs here until destroy.
    std::list<GraphicsEntry> graphicsHalves;
    std::list<PHYObject> physicsHalves;
    // Walkable surfaces sampled from meshes for declared platforming nodes.
    std::list<HeightField> surfaces;

  private:
    GameObject* MakeInstance(const std::string& name, bool withLook);
    ObjectReference Spawn(std::list<GameObject*>& list, const std::string& name,
                          bool anyPlatforming, bool withLook = true);
};

extern ObjectManager objectManager;
