#pragma once
#include <cstdint>
#include <istream>
#include <list>
#include <map>
#include <string>

#include "mapdata/GameObject.h"
#include "mapdata/GraphicsHalf.h"
#include "mapdata/MapObject.h"
#include "mapdata/ParseNode.h"
#include "math/Quaternion.h"
#include "math/Vector3D.h"
#include "math/Vector4D.h"
#include "physics/Components.h"
#include "physics/PHYObject.h"

class ObjectManager;
class StageWorld;

// Carries one stage load: created on the caller's stack for that load and passed to every step.
// The reader turns the markup into a tree of ParseNodes; the analysers turn the tree into object
// definitions, starting objects and the stage's points and bounds.
class GameParser {
  public:
    // Reads one element into node. Returns true, consuming nothing, when the stream stands at a
    // closing tag instead (the end of the enclosing element's children); false after reading an
    // element. Raises GameException on a closing tag that does not match its opening tag, when
    // the input ends inside an element, and when elements nest deeper than kMaxDepth.
    bool RecursiveParse(std::istream& in, ParseNode& node);

    // Turns a whole parsed stage into definitions in objects and points and bounds in world;
    // the third section (the starting objects) is read only when withStartingState is set.
    static void AnalyzeParsedTree(GameParser& parser, const ParseNode& root, ObjectManager& objects,
                                  StageWorld& world, bool withStartingState);

    // Sections of a stage. Each raises GameException on text where a group belongs, on a child
    // it does not know, and on any error of its children.
    void AnalyzeTreeMapParameters(const ParseNode& node, StageWorld& world);
    void AnalyzeTreeRespawnPoints(const ParseNode& node, std::list<Vector3D>& points);
    void AnalyzeTreePossibleObjects(const ParseNode& node, ObjectManager& objects);
    void AnalyzeTreeStartingState(const ParseNode& node, ObjectManager& objects, StageWorld& world);

    // One definition; its graphics and physics halves go into the object manager's lists.
    // Afterwards a declared platforming node gets a surface sampled from the look's mesh, the
    // collision scale follows the look's x scale, and three planetoids get their fixed colours.
    GameObject AnalyzeTreeGameObject(const ParseNode& node, ObjectManager& objects);
    // The look; sets hasMesh when it names a mesh. Each file is requested from the graphics
    // manager once per load.
    GFXObject AnalyzeTreeGFXObject(const ParseNode& node, bool& hasMesh);
    static MapObject AnalyzeTreeMapObject(const ParseNode& node);

    // Physics records, each returned by value for the caller to copy into place. A body with a
    // collision node but no platforming node of its own gets a rolling one.
    PHYObject AnalyzeTreePHYObject(const ParseNode& node);
    static PHYData AnalyzeTreePHYData(const ParseNode& node);
    // Reads the named collision tree from "Assets/" through the tree cache; a tree that cannot
    // be read raises the reader's std::runtime_error.
    static CollisionNode AnalyzeTreeCollisionNode(const ParseNode& node);
    static PGravNode AnalyzeTreePGravNode(const ParseNode& node);
    static SHONode AnalyzeTreeSHONode(const ParseNode& node);
    // Always a landmark (a declared walkable surface).
    static PlatformingNode AnalyzeTreePlatformingNode(const ParseNode& node);
    static FrictionNode AnalyzeTreeFrictionNode(const ParseNode& node);
    static BoundingSphere AnalyzeTreeBoundingSphere(const ParseNode& node);

    // Values a stage may leave out: a unit sphere, and an oscillator that exerts no force.
    static constexpr float kDefaultRadius = 1.0f;
    static constexpr float kDefaultDamping = 0.0f;
    static constexpr float kDefaultK = 0.0f;

    // Value readers. Number lists are split on single spaces; extra numbers are ignored, too
    // few raise an error. A string is the text between a leading and a trailing double
    // quotation mark, with nothing after the closing mark.
    static float AnalyzeTreeFloat(const ParseNode& node);
    // A float truncated toward zero (held inside the int32 range).
    static int32_t AnalyzeTreeInteger(const ParseNode& node);
    static Vector3D AnalyzeTreeVector3D(const ParseNode& node);
    // Written w x y z.
    static Quaternion AnalyzeTreeQuaternion(const ParseNode& node);
    // Written x y z w.
    static Vector4D AnalyzeTreeVector4D(const ParseNode& node);
    static std::string AnalyzeTreeString(const ParseNode& node);

    // Nesting deeper than this is refused rather than recursed into, so that no input can
    // exhaust the stack. Stage files nest about seven levels.
    static constexpr int kMaxDepth = 256;

    // Files this load has already requested from the graphics manager, by file name.
    std::map<std::string, TextureHandle> loadedTextures;
    std::map<std::string, MeshHandle> loadedMeshes;

  private:
    TextureHandle RequestTexture(const std::string& file);
    MeshHandle RequestMesh(const std::string& file);

    int depth_ = 0;
};
