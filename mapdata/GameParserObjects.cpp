// The object sections of a stage: definitions, their graphics and physics halves, and the
// objects placed at the start of a match.
#include <cstring>

#include "core/GameException.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/StageWorld.h"
#include "physics/HeightField.h"
#include "physics/HeightFieldCache.h"
#include "platform/Utf8.h"
#include "platform/framework/DeviceFramework.h"

namespace {

// Resource file names are widened into a buffer of this many characters, its terminator
// included.
constexpr size_t kFileNameBufferSize = 256;
// The key graphics requests carry for files named by a stage.
const std::wstring kResourceName = L"name from parser";

// Guards every section analyser here: a node holding plain text has no child elements to walk, so
// it is refused before the loop. Both strings go into the exception, naming the section and the
// method that met the node.
void RequireGroup(const ParseNode& node, const char* stringError, const char* place) {
    if (node.hasChildren != 1) {
        throw GameException{stringError, place};
    }
}

// A resource file name as the graphics manager takes it.
std::wstring WidenFileName(const std::string& file) {
    // The size counts UTF-8 bytes, and text never widens to more characters than it has bytes. A
    // name of 255 bytes therefore fits the 256-character buffer with its terminator, while one of
    // 256 bytes is refused.
    if (file.size() >= kFileNameBufferSize) {
        throw GameException{"File name too long in GFXObject XML code",
                            "GameParser::AnalyzeTreeGFXObject"};
    }
    return platform::FromUtf8(file);
}

// One row ties an exact, case-sensitive definition name to the colour its look gets.
// AnalyzeTreeGameObject walks the whole table, so a new tint needs only a new row.
struct FixedColour {
    const char* name;
    float red, green, blue;
};
// Definitions whose look is tinted by name.
constexpr FixedColour kFixedColours[] = {
    {"PEgg1", 0.99609375f, 0.91015625f, 0.2578125f},
    {"PCrater1", 0.0f, 0.4765625f, 0.0f},
    {"PCrater2", 0.0f, 0.4765625f, 0.60546875f},
};

}  // namespace

// Loads each texture file once per parser table and hands out the stored handle afterwards. The
// key is the name exactly as the stage spells it, so two spellings of one file load twice.
// Ordinary textures and bump maps share this table.
TextureHandle GameParser::RequestTexture(const std::string& file) {
    const auto found = loadedTextures.find(file);
    if (found != loadedTextures.end()) {
        return found->second;
    }
    const TextureHandle texture = GfxLoadTexture(kResourceName, WidenFileName(file));
    loadedTextures.emplace(file, texture);
    return texture;
}

MeshHandle GameParser::RequestMesh(const std::string& file) {
    const auto found = loadedMeshes.find(file);
    if (found != loadedMeshes.end()) {
        return found->second;
    }
    // The name is widened only on a miss, and the table is filled only after the load returns, so
    // an exception from either step leaves no entry behind.
    const MeshHandle mesh = GfxLoadMesh(kResourceName, WidenFileName(file));
    loadedMeshes.emplace(file, mesh);
    return mesh;
}

// Builds a look by value and puts it in no list; the caller decides where it is kept. Tags may
// come in any order, a repeated tag overwrites the earlier one, and a missing tag leaves the
// GFXObject default. hasMesh tells the caller whether a mesh tag was read.
GFXObject GameParser::AnalyzeTreeGFXObject(const ParseNode& node, bool& hasMesh) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeGFXObject";
    RequireGroup(node, "Unexpected string in GFXObject XML code", kPlace);
    GFXObject look;
    hasMesh = false;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "mesh") {
            const std::string file = AnalyzeTreeString(*child);
            look.mesh = RequestMesh(file);
            look.meshFile = WidenFileName(file);
            hasMesh = true;
        } else if (name == "texture") {
            const std::string file = AnalyzeTreeString(*child);
            look.texture = RequestTexture(file);
            look.textureFile = WidenFileName(file);
        } else if (name == "bump") {
            const std::string file = AnalyzeTreeString(*child);
            GfxSetBump(look, RequestTexture(file));
            look.bumpFile = WidenFileName(file);
        } else if (name == "scale") {
            look.scaleXYZ = AnalyzeTreeVector3D(*child);
        } else {
            throw GameException{"Unexpected parameter value in GFXObject XML code", kPlace};
        }
    }
    return look;
}

// Collects the name and halves first, then does the work that depends on more than one of them, so
// the order of the tags in the stage file doesn't matter. The halves live in the manager's lists
// and the returned record only refers to them; copying the record shares them. If a later tag
// raises an exception, halves already added stay in those lists.
GameObject GameParser::AnalyzeTreeGameObject(const ParseNode& node, ObjectManager& objects) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeGameObject";
    RequireGroup(node, "Unexpected string in GameObject XML code", kPlace);
    GameObject definition;
    bool hasMesh = false;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "name") {
            definition.name = AnalyzeTreeString(*child);
        } else if (name == "graphics") {
            bool childHasMesh = false;
            GFXObject look = AnalyzeTreeGFXObject(*child, childHasMesh);
            if (definition.HasGraphics()) {
                definition.graphics->second = look;  // a repeated half replaces the first
            } else {
                auto& halves = objects.graphicsHalves;
                halves.emplace_back(L"From Parser", look);
                // A std::list keeps its elements in place as it grows, so this reference survives
                // the halves added by later definitions.
                definition.graphics = {&halves, std::prev(halves.end())};
                definition.flags |= GameObject::kGraphics;
            }
            // Follows the latest graphics tag, since that look replaced the earlier one: a second
            // tag without a mesh turns this back to false.
            hasMesh = childHasMesh;
        } else if (name == "physics") {
            PHYObject body = AnalyzeTreePHYObject(*child);
            if (definition.HasPhysics()) {
                *definition.physics = body;
            } else {
                auto& halves = objects.physicsHalves;
                halves.push_back(body);
                definition.physics = {&halves, std::prev(halves.end())};
                definition.flags |= GameObject::kPhysics;
            }
        } else {
            throw GameException{"Unexpected parameter value in GameObject XML code", kPlace};
        }
    }

    // A declared walkable surface is sampled from the look's mesh, at the look's size.
    if (definition.HasPhysics() && definition.physics->IsLandmark()) {
        if (!definition.HasGraphics() || !hasMesh) {
            throw GameException{"A platforming node needs a graphics mesh in GameObject XML code",
                                kPlace};
        }
        const GFXObject& look = definition.graphics->second;
        const platform::gfx::MeshData& mesh = GfxMeshData(look.mesh);
        // From the cache beside the mesh file when it is current, else cast from the mesh.
        std::wstring meshPath;
        std::filesystem::path cache;
        // When the mesh file isn't found on disk, the cache path stays empty; the mesh data
        // already loaded is still passed on.
        if (platform::Framework().FindMediaFile(look.mesh->file, meshPath) >= 0) {
            cache = HeightFieldCachePath(platform::ToUtf8(meshPath));
        }
        // The surface is sampled at the x scale alone.
        objects.surfaces.push_back(LoadOrBuildHeightField(
            cache, mesh.positions, mesh.faces, kStageSurfaceResolution, look.scaleXYZ.x));
        // The body keeps a plain pointer into the surfaces list. Adding surfaces doesn't move it,
        // but ClearRegistries destroys the surface, so the pointer must not be used after that.
        definition.physics->platforming->heightField = &objects.surfaces.back();
    }
    // The collision shape is drawn at the look's size.
    if (definition.HasPhysics() && definition.physics->collision && definition.HasGraphics()) {
        // One number stands for all three axes: a look scaled (2, 3, 4) gives the shape a scale of
        // 2.
        definition.physics->collision->scale = definition.graphics->second.scaleXYZ.x;
    }
    // Runs after the tags are read because the name may follow the graphics. It writes into the
    // stored half, which MakeInstance copies, so instances made later carry the tint.
    for (const FixedColour& colour : kFixedColours) {
        if (definition.name == colour.name && definition.HasGraphics()) {
            definition.graphics->second.colour = {colour.red, colour.green, colour.blue};
        }
    }
    return definition;
}

void GameParser::AnalyzeTreePossibleObjects(const ParseNode& node, ObjectManager& objects) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreePossibleObjects";
    RequireGroup(node, "Unexpected string in PossibleObjects XML code", kPlace);
    for (const auto& child : node.children) {
        if (child->name != "object") {
            throw GameException{"Unexpected parameter value in PossibleObjects XML code", kPlace};
        }
        GameObject definition = AnalyzeTreeGameObject(*child, objects);
        // The object is analysed completely before the map changes, so a malformed one leaves an
        // earlier definition of the same name in force.
        objects.definitions.insert_or_assign(definition.name, definition);
    }
}

// Neither tag is required: without a name the string stays empty, and without a start the default
// PHYData is used.
MapObject GameParser::AnalyzeTreeMapObject(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeMapObject";
    RequireGroup(node, "Unexpected string in MapObject XML code", kPlace);
    MapObject placed;
    for (const auto& child : node.children) {
        if (child->name == "name") {
            placed.name = AnalyzeTreeString(*child);
        } else if (child->name == "start") {
            placed.start = AnalyzeTreePHYData(*child);
        } else {
            throw GameException{"Unexpected parameter value in MapObject XML code", kPlace};
        }
    }
    return placed;
}

void GameParser::AnalyzeTreeStartingState(const ParseNode& node, ObjectManager& objects,
                                          StageWorld& world) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeStartingState";
    RequireGroup(node, "Unexpected string in StartingState XML code", kPlace);
    for (const auto& child : node.children) {
        if (child->name != "object") {
            throw GameException{"Unexpected parameter value in StartingState XML code", kPlace};
        }
        // Placement looks the name up at once, so the definitions must be stored before this
        // section is analysed; an unknown name places an object without halves. Each entry is
        // parsed before it is spawned, so a malformed one adds nothing, though objects placed
        // before it remain in the world.
        objects.PlaceStartingObject(world, AnalyzeTreeMapObject(*child));
    }
}
