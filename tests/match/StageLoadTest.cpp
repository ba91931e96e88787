/*
 * Checks how a stage text becomes game state: most tests build a small stage, write it and any
 * tree file to the test folder, call Load and then inspect the shared managers. A load fills
 * objectManager.definitions, and spawning copies a definition into worldData.objects,
 * physicsEngine.Bodies() and graphicsManager.Objects(), so those lists have to agree after each
 * spawn, flush or detach. Failures are compared as a message joined to a place. The last two tests
 * load shipped stages from the data folder and therefore change the working directory and put it
 * back at the end. Files a stage names are read during Load and must exist before it.
 */
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "network/NetworkingManager.h"
#include "physics/CollisionTreeCache.h"
#include "physics/HeightFieldCache.h"
#include "platform/Utf8.h"
#include "platform/gfx/x_mesh_loader.h"
#include "tests/match/StageFixture.h"
#include "tests/support/GraphicsManagerProbe.h"

namespace {

// A stage of three sections around the given definitions and starting objects.
std::string Stage(const std::string& parameters, const std::string& definitions,
                  const std::string& starting = "") {
    // The order of the three sections is part of the format: the error cases that call them p, d
    // and s still expect each section's own message, so a section is known by its place. An empty
    // starting argument still writes the third element, which keeps the section count at three.
    return "<Stage><MapParameters>" + parameters + "</MapParameters><PossibleObjects>" +
           definitions + "</PossibleObjects><StartingState>" + starting +
           "</StartingState></Stage>";
}

// The quotation marks belong to the name's value; a name without them is an error, as the "name
// without marks" case shows. The body is pasted in unchanged, so a look and a body can be joined
// with + to give a definition both halves.
std::string Definition(const std::string& name, const std::string& body) {
    return "<object><name>\"" + name + "\"</name>" + body + "</object>";
}

// The scale of 0.5 is also what the tests expect as the collision scale of any body defined next
// to this look.
const std::string kBallLook =
    "<graphics><mesh>\"Assets/ball.x\"</mesh><texture>\"Assets/CoordinateSphere.dds\"</texture>"
    "<scale>0.5 0.5 0.5</scale></graphics>";
// The half-space y < 0: one plane between an outside and an inside leaf.
const std::string kHalfSpaceTree =
    "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1 0 -0.5 0.0001\n"
    "<OUTSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> OUTSIDE <END_NODE>\n"
    "<INSIDE> <BEGIN_NODE> <LEAF> TRUE <CLASSIFICATION> INSIDE <END_NODE> <END_NODE>\n";

// Has no platforming node, which is what makes its objects rollers. The mass of 2 and the radius
// of 1.5 are the values later tests look for in copies and after a start state.
const std::string kBallBody =
    "<physics><worldData><mass>2</mass></worldData>"
    "<collision><boundingSphere><radius>1.5</radius></boundingSphere></collision></physics>";

TEST_F(StageFixture, LoadsParametersPointsAndDefaults) {
    // Ball sets both halves. Bare has no look and leaves its gravity, oscillator and friction
    // nodes empty and its sphere without a radius, so what is read back from those is the parser's
    // defaults.
    WriteStage("a.xml",
               Stage("<minVals>-1 -2 -3</minVals><maxVals>4 5 6</maxVals>"
                     "<resolution>7.9</resolution>"
                     "<respawnPoints><point>1 1 1</point><point>2 2 2</point></respawnPoints>"
                     "<weaponSpawns><point>3 3 3</point></weaponSpawns>"
                     "<respawnPoints><point>4 4 4</point></respawnPoints>",
                     Definition("Ball", kBallLook + kBallBody) +
                         Definition("Bare",
                                    "<physics><collision><boundingSphere><center>1 2 "
                                    "3</center></boundingSphere></collision>"
                                    "<pGravity></pGravity><shOscillator>"
                                    "</shOscillator><friction></friction></physics>")));
    Load("a.xml");
    EXPECT_EQ(worldData.stageBounds.minVals, Vector3D(-1, -2, -3));
    EXPECT_EQ(worldData.stageBounds.maxVals, Vector3D(4, 5, 6));
    // The resolution is read as an integer, so 7.9 is cut to 7 and not rounded to 8.
    EXPECT_EQ(worldData.stageBounds.resolution, 7);
    // A repeated list child appends.
    ASSERT_EQ(worldData.respawnPoints.size(), 3u);
    // The two respawnPoints lists hold two points and one, which gives three in the order of the
    // text; a second list that replaced the first would leave only (4, 4, 4).
    EXPECT_EQ(worldData.respawnPoints.back(), Vector3D(4, 4, 4));
    ASSERT_EQ(worldData.weaponSpawns.size(), 1u);
    EXPECT_EQ(objectManager.stageName, "a.xml");

    const GameObject& ball = objectManager.definitions.at("Ball");
    EXPECT_EQ(ball.flags, GameObject::kGraphics | GameObject::kPhysics);
    EXPECT_EQ(ball.graphics->first, L"From Parser");
    EXPECT_EQ(ball.graphics->second.scaleXYZ, Vector3D(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(ball.graphics->second.meshFile, L"Assets/ball.x");
    ASSERT_TRUE(ball.graphics->second.mesh);
    EXPECT_EQ(ball.physics->state.mass, 2.0f);
    // The collision scale follows the look's x scale; a colliding body without its own
    // platforming node rolls.
    ASSERT_TRUE(ball.physics->collision);
    EXPECT_EQ(ball.physics->collision->scale, 0.5f);
    // The radius keeps the 1.5 of the text although the scale is 0.5: the two are stored side by
    // side, and the scale is not multiplied in at load.
    EXPECT_EQ(ball.physics->collision->sphere->radius, 1.5f);
    ASSERT_TRUE(ball.physics->platforming);
    EXPECT_EQ(ball.physics->platforming->kind, PlatformingNode::kRoller);

    const GameObject& bare = objectManager.definitions.at("Bare");
    EXPECT_EQ(bare.flags, GameObject::kPhysics);
    const PHYObject& body = *bare.physics;
    // Bare has no worldData, so position, orientation and mass are the values a body starts with:
    // the origin, no rotation and a mass of zero.
    EXPECT_EQ(body.state.position, Vector3D(0, 0, 0));
    EXPECT_EQ(body.state.angularPosition, Quaternion::IDENTITY);
    EXPECT_EQ(body.state.mass, 0.0f);
    EXPECT_EQ(body.collision->sphere->center, Vector3D(1, 2, 3));
    EXPECT_EQ(body.collision->sphere->radius, GameParser::kDefaultRadius);
    EXPECT_EQ(body.collision->scale, 1.0f);  // no look: the scale stays
    EXPECT_EQ(body.gravity->falloffRate, 2);
    // Compared exactly with a double literal. 0.000667 has no exact float form, so this would fail
    // if G were narrowed to float on the way.
    EXPECT_EQ(body.gravity->G, 0.000667);
    EXPECT_EQ(body.oscillator->K, GameParser::kDefaultK);
    EXPECT_EQ(body.oscillator->damping, GameParser::kDefaultDamping);
    EXPECT_EQ(body.friction->mew, 0.0f);
}

TEST_F(StageFixture, DeclaredPlatformingGetsASurfaceAndFixedColoursApply) {
    const std::string planetLook =
        "<graphics><mesh>\"Assets/planet_crater1.x\"</mesh><scale>10 10 10</scale></graphics>";
    // Two spheres with different tasks: the platforming radius of 15 is expected back as written
    // despite the look's scale of 10, and the collision sphere stands beside a tree named without
    // its folder.
    const std::string planetBody =
        "<physics><worldData><mass>1000</mass></worldData>"
        "<platforming><boundingSphere><radius>15</radius></boundingSphere></platforming>"
        "<collision><boundingSphere><radius>1.2</radius></boundingSphere>"
        "<collisionTree>\"planet_crater1.tree\"</collisionTree></collision>"
        "<pGravity><falloffRate>3.9</falloffRate></pGravity></physics>";
    // All four definitions draw the same mesh, but only PCrater1 has a platforming node, which is
    // why a single surface is expected below while four colours are checked.
    WriteStage("p.xml",
               Stage("", Definition("PCrater1", planetLook + planetBody) +
                             Definition("PCrater2", planetLook) + Definition("PEgg1", planetLook) +
                             Definition("POther", planetLook)));
    // Has to be on disk before Load, because a definition's tree is read while the stage loads and
    // a tree that can't be opened ends the load.
    WriteAsset("planet_crater1.tree", kHalfSpaceTree);
    Load("p.xml");
    const GameObject& planet = objectManager.definitions.at("PCrater1");
    const PlatformingNode& node = *planet.physics->platforming;
    // A declared platforming node makes a landmark; compare Ball in the test above, which declares
    // none and becomes a roller.
    EXPECT_EQ(node.kind, PlatformingNode::kLandmark);
    EXPECT_EQ(node.boundingSphere.radius, 15.0f);
    ASSERT_NE(node.heightField, nullptr);
    ASSERT_EQ(objectManager.surfaces.size(), 1u);
    // The node points at the field held in objectManager.surfaces and has no copy of its own, so
    // the field must stay at the same address for as long as the node uses it.
    EXPECT_EQ(node.heightField, &objectManager.surfaces.front());
    // The surface of a planetoid of radius about 1, drawn ten times larger.
    const float h = node.heightField->Lookup(0.3f, 0.2f);
    // A radius of about 1 times the scale of 10 gives roughly 10, and the two bounds let the
    // sampled height differ from that by 3 either way.
    EXPECT_GT(h, 7.0f);
    EXPECT_LT(h, 13.0f);
    // The named tree is read from "Assets/" during the load.
    const CollisionNode& collision = *planet.physics->collision;
    EXPECT_EQ(collision.treeFile, "planet_crater1.tree");
    ASSERT_NE(collision.tree, nullptr);
    ASSERT_FALSE(collision.tree->IsLeaf());
    // The plane line of the tree text is "0 1 0 -0.5 0.0001": the second number arrives as b and
    // the fourth as d.
    EXPECT_EQ(collision.tree->plane.b, 1.0f);
    EXPECT_EQ(collision.tree->plane.d, -0.5f);
    EXPECT_EQ(collision.tree->outside->classification, CollisionTreeNode::kOutsideLeaf);
    EXPECT_EQ(collision.tree->inside->classification, CollisionTreeNode::kInsideLeaf);
    // The look's scale of 10 is kept in the node while the plane's d above is still -0.5, so the
    // tree stays in the units of its file and whoever uses it has to apply the scale.
    EXPECT_EQ(collision.scale, 10.0f);
    // A spawned planetoid collides through its own copy of the tree.
    const ObjectReference spawned = objectManager.SpawnObject(worldData, "PCrater1");
    const CollisionNode& copy = *spawned->physics->collision;
    ASSERT_NE(copy.tree, nullptr);
    // Equal contents at a different address: sharing the definition's tree would tie the instance
    // to the lifetime of the definition.
    EXPECT_NE(copy.tree.get(), collision.tree.get());
    EXPECT_EQ(copy.tree->plane.d, -0.5f);
    EXPECT_EQ(copy.scale, 10.0f);
    EXPECT_EQ(planet.physics->gravity->falloffRate, 3);  // read as an integer, like atoi
    // One mesh file named four times is requested once in this load.
    EXPECT_EQ(graphicsManager.Meshes().size(), 1u);
    // The count is 1 and not 4, since the three later definitions find the mesh already requested
    // within this load.
    EXPECT_EQ(graphicsManager.Meshes().front().referenceCount, 1);
    EXPECT_EQ(graphicsManager.Meshes().front().name, L"name from parser");

    using Colour = std::array<float, 3>;
    // The components are whole 256ths, such as 122/256 = 0.4765625, which a float holds exactly,
    // so plain equality works. The outer parentheses keep the commas inside the braces from being
    // taken as separators between macro arguments.
    EXPECT_EQ(planet.graphics->second.colour, (Colour{0.0f, 0.4765625f, 0.0f}));
    EXPECT_EQ(objectManager.definitions.at("PCrater2").graphics->second.colour,
              (Colour{0.0f, 0.4765625f, 0.60546875f}));
    EXPECT_EQ(objectManager.definitions.at("PEgg1").graphics->second.colour,
              (Colour{0.99609375f, 0.91015625f, 0.2578125f}));
    // Same look as the others but a name without a fixed colour, so the colour stays at zero. The
    // colour therefore depends on the definition's name and not on its mesh.
    EXPECT_EQ(objectManager.definitions.at("POther").graphics->second.colour,
              (Colour{0.0f, 0.0f, 0.0f}));
}

// One stage text that must fail. The error is the exception's message and its place joined by '|',
// the form in which LoadError returns it, and what only labels a failed check. In the cases made
// by family, text is at first just a fragment and becomes a whole stage in the loop at the end of
// ErrorCases.
struct ErrorCase {
    const char* what;
    std::string text;
    std::string error;
};

// Wraps inner in the named elements, outermost first. In("physics/pGravity", "text") gives
// <physics><pGravity>text</pGravity></physics>, and an empty path returns inner unchanged because
// the loop never runs.
std::string In(const std::string& path, const std::string& inner) {
    // path is a list of nested element names separated by '/'.
    std::string open, close;
    std::string rest = path;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string name = rest.substr(0, slash);
        open += "<" + name + ">";
        // Put in front of what is there, so the tags close in the reverse of the order in which
        // they opened.
        close = "</" + name + ">" + close;
        // The last name has no slash after it. npos + 1 wraps round to 0, so without this test
        // substr would hand back the whole rest again and the loop would never end.
        rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    }
    return open + inner + close;
}
// Leaves the other two sections empty, so an error can only come from the single definition X.
std::string Obj(const std::string& inner) {
    return Stage("", "<object><name>\"X\"</name>" + inner + "</object>");
}

// The first part of the table is written out by hand; the second is generated, two cases for each
// group, because those readers all report stray text and unknown children with the same wording
// around their own element and method name.
std::vector<ErrorCase> ErrorCases() {
    const std::string P = "GameParser::";
    // Makes the two standard failures of one reader: bare text where child elements belong, and a
    // child with an unknown name. The wrap path leads to the element that this reader handles, so
    // every element above it must be valid or an outer reader would raise its own error first.
    auto family = [&](const char* element, const char* method, const std::string& wrap) {
        return std::vector<ErrorCase>{
            {element, wrap == "" ? "" : In(wrap, "text"),
             std::string("Unexpected string in ") + element + " XML code|" + P + method},
            {element, wrap == "" ? "" : In(wrap, "<bogus>1</bogus>"),
             std::string("Unexpected parameter value in ") + element + " XML code|" + P + method}};
    };
    // Each text is meant to break one rule only: the MapData root has three sections, so the
    // section count can't be what fails. Some messages name the shared reader and not the element:
    // weaponSpawns is expected to report RespawnPoints, and falloffRate is refused by the float
    // reader although its value ends up as an integer.
    std::vector<ErrorCase> cases = {
        {"root named MapData", "<MapData><a></a><b></b><c></c></MapData>",
         "Unexpected first value type|GameParser::AnalyzeParsedTree"},
        {"two sections with the starting state", "<Stage><a></a><b></b></Stage>",
         "Stage file has fewer sections than the load needs|GameParser::AnalyzeParsedTree"},
        {"text root", "<Stage>1</Stage>",
         "Stage file has fewer sections than the load needs|GameParser::AnalyzeParsedTree"},
        {"MapParameters text", "<Stage><p>1</p><d></d><s></s></Stage>",
         "Unexpected string in MapParameters XML code|GameParser::AnalyzeTreeMapParameters"},
        {"MapParameters child", Stage("<bogus>1</bogus>", ""),
         "Unexpected parameter value in MapParameters XML code|"
         "GameParser::AnalyzeTreeMapParameters"},
        {"respawn text", Stage("<respawnPoints>1</respawnPoints>", ""),
         "Unexpected string in RespawnPoints XML code|GameParser::AnalyzeTreeRespawnPoints"},
        {"weapon spawn child", Stage("<weaponSpawns><pt>1 2 3</pt></weaponSpawns>", ""),
         "Unexpected parameter value in RespawnPoints XML code|"
         "GameParser::AnalyzeTreeRespawnPoints"},
        {"point too short", Stage("<respawnPoints><point>1 2</point></respawnPoints>", ""),
         "Not enough values found in Vector3D XML code|GameParser::AnalyzeTreeVector3D"},
        {"minVals group", Stage("<minVals><x>1</x></minVals>", ""),
         "Unexpected parameters found in Vector3D XML code|GameParser::AnalyzeTreeVector3D"},
        {"PossibleObjects text", "<Stage><p></p><d>1</d><s></s></Stage>",
         "Unexpected string in PossibleObjects XML code|GameParser::AnalyzeTreePossibleObjects"},
        {"PossibleObjects child", Stage("", "<thing></thing>"),
         "Unexpected parameter value in PossibleObjects XML code|"
         "GameParser::AnalyzeTreePossibleObjects"},
        {"StartingState text", "<Stage><p></p><d></d><s>1</s></Stage>",
         "Unexpected string in StartingState XML code|GameParser::AnalyzeTreeStartingState"},
        {"StartingState child", Stage("", "", "<thing></thing>"),
         "Unexpected parameter value in StartingState XML code|"
         "GameParser::AnalyzeTreeStartingState"},
        {"MapObject text", Stage("", "", "<object>1</object>"),
         "Unexpected string in MapObject XML code|GameParser::AnalyzeTreeMapObject"},
        {"MapObject child", Stage("", "", "<object><where>1</where></object>"),
         "Unexpected parameter value in MapObject XML code|GameParser::AnalyzeTreeMapObject"},
        {"GameObject text", Stage("", "<object>1</object>"),
         "Unexpected string in GameObject XML code|GameParser::AnalyzeTreeGameObject"},
        {"GameObject child", Obj("<sound>1</sound>"),
         "Unexpected parameter value in GameObject XML code|GameParser::AnalyzeTreeGameObject"},
        {"name without marks", Stage("", "<object><name>PEgg1</name></object>"),
         "Unknown string format found in string XML code|GameParser::AnalyzeTreeString"},
        {"falloffRate group", Obj(In("physics/pGravity/falloffRate", "<x>1</x>")),
         "Unexpected parameters found in float XML code|GameParser::AnalyzeTreeFloat"},
        {"mass group", Obj(In("physics/worldData/mass", "<x>1</x>")),
         "Unexpected parameters found in float XML code|GameParser::AnalyzeTreeFloat"},
        {"angularPosition short", Obj(In("physics/worldData/angularPosition", "1 0 0")),
         "Not enough values found in Quaternion XML code|GameParser::AnalyzeTreeQuaternion"},
        {"platforming without a look", Obj(In("physics/platforming/boundingSphere/radius", "3")),
         "A platforming node needs a graphics mesh in GameObject XML code|"
         "GameParser::AnalyzeTreeGameObject"},
    };
    // Each row holds the name used in the message, the method that raises it and the path to its
    // element. The message name is not the tag: a fault inside <graphics> is reported as
    // GFXObject.
    const std::vector<std::pair<const char*, std::pair<const char*, std::string>>> groups = {
        {"GFXObject", {"AnalyzeTreeGFXObject", "graphics"}},
        {"PHYObject", {"AnalyzeTreePHYObject", "physics"}},
        {"PHYData", {"AnalyzeTreePHYData", "physics/worldData"}},
        {"CollisionNode", {"AnalyzeTreeCollisionNode", "physics/collision"}},
        {"BoundingSphere", {"AnalyzeTreeBoundingSphere", "physics/collision/boundingSphere"}},
        {"PGravNode", {"AnalyzeTreePGravNode", "physics/pGravity"}},
        {"SHONode", {"AnalyzeTreeSHONode", "physics/shOscillator"}},
        {"PlatformingNode", {"AnalyzeTreePlatformingNode", "physics/platforming"}},
        {"FrictionNode", {"AnalyzeTreeFrictionNode", "physics/friction"}},
    };
    for (const auto& [element, where] : groups) {
        // Taken by value because the next line rewrites the text; the element name is used for
        // both cases of a pair, so a failure is told apart by the text printed with it.
        for (ErrorCase c : family(element, where.first, where.second)) {
            // Only now does the fragment become a loadable stage; without this step the error
            // would come from the root and not from the reader under test.
            c.text = Obj(c.text);
            cases.push_back(c);
        }
    }
    return cases;
}

TEST_F(StageFixture, EachErrorFamilyRaisesItsMessageAndPlace) {
    for (const ErrorCase& c : ErrorCases()) {
        // A text that loads without complaint also fails here, since LoadError then returns "no
        // error", which matches none of the expected strings.
        EXPECT_EQ(LoadError(c.text), c.error) << c.what << ": " << c.text;
    }
    // The title's background stage has two sections and loads without a starting state.
    EXPECT_EQ(LoadError("<Stage><p></p><d></d></Stage>", false), "no error");
    // Going without a starting state lowers the needed number of sections from three to two, not
    // to none, so a single section is still refused.
    EXPECT_EQ(LoadError("<Stage><p></p></Stage>", false),
              "Stage file has fewer sections than the load needs|GameParser::AnalyzeParsedTree");
}

TEST_F(StageFixture, AMissingFileAndABadResourceFail) {
    try {
        Load("absent.xml");
        FAIL() << "no exception";
    } catch (const GameException& e) {
        // message and place are C strings, so they are compared by content; EXPECT_EQ would
        // compare the two addresses.
        EXPECT_STREQ(e.message,
                     "File not found. Ensure appropriate file is in the Assets/Map Data/ "
                     "directory");
        EXPECT_STREQ(e.place, "ObjectManager::initializeRoutine");
    }
    WriteStage("m.xml", Stage("", Definition("X",
                                             "<graphics><mesh>\"Assets/none.x\"</mesh>"
                                             "</graphics>")));
    // The stage itself is well formed and it is the mesh it names that can't be loaded. The
    // failure is a std::runtime_error, so code that catches only GameException around a load may
    // miss it.
    EXPECT_THROW(Load("m.xml"), std::runtime_error);
}

// A tree file that cannot be read ends the load with the tree reader's own error, not the
// game's; the definitions stored before it stay.
TEST_F(StageFixture, AnUnreadableCollisionTreeEndsTheLoadWithTheReadersError) {
    struct Case {
        const char* what;
        const char* treeName;  // as the stage names it
        const char* contents;  // written to "Assets/rock.tree"; null: no file
        const char* message;
    };
    constexpr const char* kFormat = "Improper formatting error when building Collision tree";
    // The malformed text has neither TRUE nor FALSE after its leaf mark, and the cut one ends
    // after two of the five numbers that a plane line carries in kHalfSpaceTree. Both must give
    // the same format message, as must a path that opens but is no tree file.
    for (const Case& c :
         {Case{"missing", "rock.tree", nullptr, "Could not open the file for reading"},
          Case{"malformed", "rock.tree", "<BEGIN_NODE> <LEAF> MAYBE", kFormat},
          Case{"cut short", "rock.tree", "<BEGIN_NODE> <LEAF> FALSE <BEGIN_PLANE> 0 1", kFormat},
          // An empty name is the folder "Assets/" itself.
          Case{"a folder", "", nullptr, kFormat}}) {
        // Clears what the round before wrote, so a case with null contents really finds no file.
        // Removing a file that isn't there is not an error, which is what lets the first round
        // pass.
        std::filesystem::remove("Assets/rock.tree");
        if (c.contents != nullptr) {
            WriteAsset("rock.tree", c.contents);
        }
        // Definitions outlive a load, so the stage is unloaded first; otherwise a First stored in
        // an earlier round could satisfy the check below.
        objectManager.destroy();
        const std::string rock = std::string("<physics><collision><collisionTree>\"") + c.treeName +
                                 "\"</collisionTree></collision></physics>";
        // The order matters: First is complete before Rock fails, so it shows that definitions are
        // stored one at a time and are not rolled back.
        WriteStage("t.xml", Stage("", Definition("First", kBallBody) + Definition("Rock", rock)));
        try {
            Load("t.xml");
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const GameException& e) {
            // The handler for the game's type stands before the one for std::runtime_error, so a
            // GameException is reported here even if the two types are related; handlers are tried
            // in order.
            ADD_FAILURE() << c.what << ": raised as the game's own error: " << e.message;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(objectManager.definitions.count("First"), 1u) << c.what;
        // A definition is stored only after its tree has been read, so no half-filled Rock stays
        // behind under that name.
        EXPECT_EQ(objectManager.definitions.count("Rock"), 0u) << c.what;
    }
}

TEST_F(StageFixture, DefinitionsAreReplacedByNameAcrossLoads) {
    // An unknown name gives an instance without halves and an empty definition.
    GameObject* ghost = objectManager.CreateInstance("RifleArm");
    // CreateInstance does not fail on a name that was never defined. The lookup leaves an empty
    // definition behind, so a count of 1 for a name does not prove that a stage declared it.
    EXPECT_EQ(ghost->flags, 0);
    EXPECT_EQ(ghost->name, "RifleArm");
    // The instance was not spawned into the world, so the caller owns it and has to delete it.
    delete ghost;
    ASSERT_EQ(objectManager.definitions.count("RifleArm"), 1u);
    EXPECT_EQ(objectManager.definitions.at("RifleArm").flags, 0);

    // RifleArm appears twice, first with a body only and then with a look as well, so its flags
    // tell which of the two was kept. It also has to take the place of the empty definition made
    // above.
    WriteStage("one.xml",
               Stage("", Definition("RifleArm", kBallBody) + Definition("Keep", kBallBody) +
                             Definition("RifleArm", kBallLook + kBallBody)));
    Load("one.xml");
    // The later of two definitions in one file is the one stored.
    EXPECT_EQ(objectManager.definitions.at("RifleArm").flags,
              GameObject::kGraphics | GameObject::kPhysics);
    WriteStage("two.xml", Stage("", Definition("RifleArm", kBallBody)));
    Load("two.xml");
    // The graphics flag from the first file is gone: a new definition replaces the old one as a
    // whole and the halves are not merged.
    EXPECT_EQ(objectManager.definitions.at("RifleArm").flags, GameObject::kPhysics);
    // Keep isn't mentioned in the second file and is still there, so loading adds to the
    // definitions and removes none. Code that wants a fresh set has to unload first.
    EXPECT_EQ(objectManager.definitions.count("Keep"), 1u);
}

TEST_F(StageFixture, InstancesAreIndependentCopies) {
    WriteStage("i.xml", Stage("", Definition("RifleArm", kBallLook + kBallBody)));
    Load("i.xml");
    const ObjectReference a = objectManager.SpawnObject(worldData, "RifleArm");
    const ObjectReference b = objectManager.SpawnObject(worldData, "RifleArm");
    EXPECT_EQ(a->name, "RifleArm");
    EXPECT_EQ(b->name, "RifleArm");
    ASSERT_TRUE(a->physics.IsSet());
    EXPECT_NE(&*a->physics, &*b->physics);
    // The body points back at the record it belongs to. A copy that kept the definition's pointer
    // would lead from the body to the wrong object.
    EXPECT_EQ(a->physics->object, &*a);
    // A reference to a half carries the list that holds the half, here the engine's own, which is
    // how a half can be found again for removal.
    EXPECT_EQ(a->physics.list, &physicsEngine.Bodies());
    EXPECT_EQ(a->graphics.list, &graphicsManager.Objects());
    EXPECT_EQ(a->graphics->first, L"From Parser");
    a->physics->state.position = Vector3D(5, 0, 0);
    // The sphere is reached through a pointer, so copying the body member by member would leave a,
    // b and the definition sharing one radius. The three checks below need a copy that goes down
    // to the sphere.
    a->physics->collision->sphere->radius = 9;
    EXPECT_EQ(b->physics->state.position, Vector3D(0, 0, 0));
    EXPECT_EQ(b->physics->collision->sphere->radius, 1.5f);
    EXPECT_EQ(objectManager.definitions.at("RifleArm").physics->collision->sphere->radius, 1.5f);
    // Two spawns give two bodies: the definition has a body of its own, but that one is not in the
    // engine's list and takes no part in the simulation.
    EXPECT_EQ(physicsEngine.Bodies().size(), 2u);
    EXPECT_EQ(graphicsManager.Objects().size(), 2u);
    // The per-frame copy moves only the look of the moved body: its position, its orientation
    // (as axis and angle) and the position of a billboard it carries.
    const float half = std::sqrt(0.5f);
    // The arguments are x, y, z, w. A turn of 90 degrees uses the half angle of 45, whose sine and
    // cosine are both sqrt(0.5), about 0.7071, so y and w are equal.
    a->physics->state.angularPosition = Quaternion(0, half, 0, half);  // a quarter turn about y
    a->billboard = GfxAddBillboard(L"test");
    // The test attaches the billboard itself and so has to set the matching flag too; the flags
    // and the references are separate and neither follows from the other.
    a->flags |= GameObject::kBillboard;
    objectManager.CopyPhysicsToGraphics(worldData);
    EXPECT_EQ(a->graphics->second.position, Vector3D(5, 0, 0));
    const Vector4D rotation = a->graphics->second.rotation;
    EXPECT_NEAR(rotation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(rotation.y, 1.0f, 1e-5f);
    EXPECT_NEAR(rotation.z, 0.0f, 1e-5f);
    // acos(-1) is pi, so the expected angle is pi / 2 in radians, the quarter turn set above. The
    // tolerance is there because the conversion from a quaternion rounds.
    EXPECT_NEAR(rotation.w, std::acos(-1.0f) / 2, 1e-5f);
    EXPECT_EQ(a->billboard->second.position, Vector3D(5, 0, 0));
    EXPECT_EQ(b->graphics->second.position, Vector3D(0, 0, 0));
    EXPECT_EQ(b->graphics->second.rotation.w, 0.0f);
}

TEST_F(StageFixture, AParticleIsSpawnedLikeAnObjectButWithoutItsLook) {
    WriteStage("p.xml", Stage("", Definition("Ball", kBallLook + kBallBody)));
    Load("p.xml");
    const ObjectReference object = objectManager.SpawnObject(worldData, "Ball");
    // Counted after the ordinary object was spawned, so any growth from here on could only be the
    // particle's.
    const size_t looks = graphicsManager.Objects().size();
    const ObjectReference particle = objectManager.SpawnParticle(worldData, "Ball");
    // No look is made, so none is left in the graphics list; the rest is SpawnObject's.
    EXPECT_EQ(graphicsManager.Objects().size(), looks);
    EXPECT_FALSE(particle->graphics.IsSet());
    // The flags equal those of an object that has its look, so they don't tell that the particle
    // has none. Code that is about to use the look has to ask graphics.IsSet().
    EXPECT_EQ(particle->flags, object->flags);
    EXPECT_EQ(particle->name, "Ball");
    ASSERT_TRUE(particle->physics.IsSet());
    EXPECT_EQ(particle->physics.list, &physicsEngine.Bodies());
    EXPECT_EQ(particle->physics->object, &*particle);
    EXPECT_EQ(&*particle->physics, &physicsEngine.Bodies().back());
    EXPECT_EQ(particle->physics->collision->sphere->radius,
              object->physics->collision->sphere->radius);
    // Particles go into the same world list as other objects and are appended at its end, so a
    // walk over worldData.objects meets them as well.
    EXPECT_EQ(worldData.objects.back(), &*particle);
    EXPECT_TRUE(object->graphics.IsSet());
}

TEST_F(StageFixture, ARunThatDrawsNothingCopiesPositionsButWorksOutNoOrientation) {
    WriteStage("i.xml", Stage("", Definition("RifleArm", kBallLook + kBallBody)));
    Load("i.xml");
    const ObjectReference a = objectManager.SpawnObject(worldData, "RifleArm");
    const float half = std::sqrt(0.5f);
    a->physics->state.position = Vector3D(5, 0, 0);
    a->physics->state.angularPosition = Quaternion(half, 0, 0, half);  // a quarter turn about x
    // The switch belongs to the shared graphics manager, so it is turned back on right after the
    // copy and before any check.
    graphicsManager.SetDrawScene(false);
    objectManager.CopyPhysicsToGraphics(worldData);
    graphicsManager.SetDrawScene(true);
    EXPECT_EQ(a->graphics->second.position, Vector3D(5, 0, 0));
    // The body has been turned, yet the look's angle is still zero: with drawing off, only the
    // position was copied. Whatever reads the look's rotation in such a run sees an old value.
    EXPECT_EQ(a->graphics->second.rotation.w, 0.0f);
    // Drawing again, the next copy brings the orientation up to date.
    objectManager.CopyPhysicsToGraphics(worldData);
    EXPECT_NEAR(a->graphics->second.rotation.x, 1.0f, 1e-5f);
    EXPECT_NEAR(a->graphics->second.rotation.w, std::acos(-1.0f) / 2, 1e-5f);
}

TEST_F(StageFixture, StartingObjectsTakeTheirStartStateButKeepTheirMass) {
    // Ball is given a value for each field of its state, including a mass of 99 that must be
    // ignored. Look has no body, so its position of 7 7 7 has nothing to be written to.
    WriteStage("s.xml",
               Stage("", Definition("Ball", kBallLook + kBallBody) + Definition("Look", kBallLook),
                     "<object><name>\"Ball\"</name><start><position>1 2 3</position>"
                     "<velocity>4 5 6</velocity><angularPosition>0 1 0 0</angularPosition>"
                     "<angularVelocity>0 1 0 2</angularVelocity><mass>99</mass></start></object>"
                     "<object><name>\"Look\"</name><start><position>7 7 7</position></start>"
                     "</object>"));
    Load("s.xml");
    ASSERT_EQ(worldData.objects.size(), 2u);
    const GameObject& ball = *worldData.objects.front();
    const PHYData& state = ball.physics->state;
    EXPECT_EQ(state.position, Vector3D(1, 2, 3));
    EXPECT_EQ(state.velocity, Vector3D(4, 5, 6));
    // The text gives w first: "0 1 0 0" is w = 0 and x = 1, and the constructor takes w last. The
    // angular velocity below is a plain four-vector and keeps the order of its text.
    EXPECT_EQ(state.angularPosition, Quaternion(1, 0, 0, 0));
    EXPECT_EQ(state.angularVelocity, Vector4D(0, 1, 0, 2));
    // The mass is still the 2 of the definition, not the 99 of the start state.
    EXPECT_EQ(state.mass, 2.0f);
    // Without a body the start state has nowhere to go.
    const GameObject& look = *worldData.objects.back();
    EXPECT_EQ(look.flags, GameObject::kGraphics);
    EXPECT_EQ(look.graphics->second.position, Vector3D(0, 0, 0));
}

TEST_F(StageFixture, FlushRemovesQueuedObjectsInOrderAndIgnoresGoneOnes) {
    WriteStage("r.xml", Stage("", Definition("Ball", kBallLook + kBallBody)));
    Load("r.xml");
    std::vector<ObjectReference> refs;
    for (int i = 0; i < 4; ++i) {
        refs.push_back(objectManager.SpawnObject(worldData, "Ball"));
        // The x coordinate serves as a label: the objects stand at 0, 1, 2 and 3, so those left
        // after the flush can be recognised by position.
        refs.back()->physics->state.position = Vector3D(static_cast<float>(i), 0, 0);
    }
    pendingRemovals.Queue(refs[2]);
    pendingRemovals.Queue(refs[0]);
    pendingRemovals.Queue(refs[2]);  // queued twice: the second entry finds it gone
    objectManager.FlushPendingRemovals();
    EXPECT_TRUE(pendingRemovals.entries.empty());
    ASSERT_EQ(worldData.objects.size(), 2u);
    // Objects 2 and 0 were queued, so 1 and 3 remain, still in the order in which they were
    // spawned.
    EXPECT_EQ(worldData.objects.front()->physics->state.position, Vector3D(1, 0, 0));
    EXPECT_EQ(worldData.objects.back()->physics->state.position, Vector3D(3, 0, 0));
    EXPECT_FALSE(refs[0].IsListed());
    EXPECT_TRUE(refs[1].IsListed());
    // The flush takes the body and the look out of their managers along with the record; a body
    // left behind would go on being simulated without an object.
    EXPECT_EQ(physicsEngine.Bodies().size(), 2u);
    EXPECT_EQ(graphicsManager.Objects().size(), 2u);
    // An entry whose object left in an earlier flush is ignored, even after new objects came.
    const ObjectReference fresh = objectManager.SpawnObject(worldData, "Ball");
    pendingRemovals.Queue(refs[0]);
    objectManager.FlushPendingRemovals();
    // Two survivors and the new one make three. The memory of refs[0] may by now belong to another
    // object, so a stale entry must not be matched to whatever lives there.
    EXPECT_EQ(worldData.objects.size(), 3u);
    EXPECT_TRUE(fresh.IsListed());
}

TEST_F(StageFixture, DetachHalvesEmptiesTheOwnerListsAndKeepsTheRecord) {
    WriteStage("d.xml", Stage("", Definition("Ball", kBallLook + kBallBody)));
    Load("d.xml");
    const ObjectReference ball = objectManager.SpawnObject(worldData, "Ball");
    objectManager.DetachHalves(*ball);
    EXPECT_EQ(ball->flags, 0);
    EXPECT_TRUE(physicsEngine.Bodies().empty());
    EXPECT_TRUE(graphicsManager.Objects().empty());
    // Detaching removes the body and the look but leaves the record in the world, so references to
    // it stay good until a flush removes it.
    EXPECT_TRUE(ball.IsListed());
    // A flush of the detached record touches no half.
    pendingRemovals.Queue(ball);
    objectManager.FlushPendingRemovals();
    EXPECT_TRUE(worldData.objects.empty());
}

TEST_F(StageFixture, DeclaredSurfacesJoinTheLandmarksWhenSpawned) {
    const std::string look =
        "<graphics><mesh>\"Assets/platform.x\"</mesh><scale>4 4 4</scale></graphics>";
    WriteStage("l.xml", Stage("", Definition("Pad", look + "<physics><platforming><boundingSphere>"
                                                           "<radius>6</radius></boundingSphere>"
                                                           "</platforming></physics>") +
                                      Definition("Ball", kBallLook + kBallBody)));
    Load("l.xml");
    // The returned reference can be dropped, because the world's list is what holds the object.
    objectManager.SpawnObject(worldData, "Ball");  // a roller: not a landmark
    EXPECT_TRUE(physicsEngine.Lists().landmarks.empty());
    const ObjectReference pad = objectManager.SpawnObject(worldData, "Pad");
    ASSERT_EQ(physicsEngine.Lists().landmarks.size(), 1u);
    // The landmark entry refers to the very body of the spawned pad, not to a copy, so moving the
    // pad moves the landmark.
    EXPECT_EQ(&*physicsEngine.Lists().landmarks.front(), &*pad->physics);
    // The network list takes any platforming node.
    objectManager.SpawnNetworkObject(worldData, "Ball");
    // Ball is a roller, which SpawnObject kept out of the list a moment ago, but the network spawn
    // adds it: one pad and one ball make two. Code that walks the landmarks can therefore meet
    // rollers.
    EXPECT_EQ(physicsEngine.Lists().landmarks.size(), 2u);
    EXPECT_EQ(worldData.networkObjects.size(), 1u);
}

// Whatever the bytes of a stage, a load ends in a clean load or an error.
TEST_F(StageFixture, SurvivesRandomMutationsOfAStage) {
    // Uses many kinds of node at once, so that edits at random places reach many of the readers.
    const std::string seed = Stage(
        "<minVals>-1 -2 -3</minVals><resolution>3</resolution>"
        "<respawnPoints><point>1 1 1</point></respawnPoints>",
        Definition("Ball", kBallLook + kBallBody) +
            Definition("Spring",
                       "<physics><worldData><angularPosition>1 0 0 0</angularPosition>"
                       "<angularVelocity>0 1 0 1</angularVelocity></worldData>"
                       "<collision><collisionTree>\"t.tree\"</collisionTree></collision>"
                       "<shOscillator><K>2</K><damping>1</damping><anchorPt>1 2 3"
                       "</anchorPt></shOscillator><pGravity><falloffRate>2"
                       "</falloffRate></pGravity><friction><mew>1</mew></friction>"
                       "</physics>"),
        "<object><name>\"Ball\"</name><start><position>1 2 3</position></start></object>");
    WriteAsset("t.tree", kHalfSpaceTree);
    const std::string alphabet = "<>/ \n\t\"ab01.-e";
    // A fixed seed gives the same sequence of edits on every run, so a failing round can be
    // repeated. Any change to the seed text or to the order of the draws changes all rounds after
    // it.
    std::mt19937 rng(777);
    int loaded = 0, failed = 0;
    for (int round = 0; round < 400; ++round) {
        std::string text = seed;
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            // The range includes text.size(), which is a valid place for insert and erase but not
            // for overwriting; the first case tests for that.
            const size_t at = rng() % (text.size() + 1);
            switch (rng() % 3) {
                case 0:
                    if (at < text.size()) {
                        // Any byte value can come up, including zero and bytes that are not valid
                        // text.
                        text[at] = static_cast<char>(rng() % 256);
                    }
                    break;
                case 1:
                    text.insert(at, 1, alphabet[rng() % alphabet.size()]);
                    break;
                default:
                    // Removes zero to seven characters; erase stops at the end of the text by
                    // itself. A length of zero leaves the text as it was.
                    text.erase(at, rng() % 8);
                    break;
            }
        }
        WriteStage("fuzz.xml", text);
        try {
            Load("fuzz.xml");
            ++loaded;
        } catch (const GameException&) {
            ++failed;
        } catch (const std::exception&) {
            ++failed;  // a resource name mutated into a missing file
        }
        // A load that failed part way may already have made objects, so the cleanup runs after
        // both outcomes. The list holds plain pointers, so it is cleared straight after the
        // deletes and before the next round can use it.
        for (GameObject* object : worldData.objects) {
            delete object;
        }
        worldData.objects.clear();
        physicsEngine.ClearBodies();
    }
    // With only one kind of outcome the rounds would show little: all failures could mean that the
    // seed itself is broken. A crash or a hang needs no check, as it stops the test.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(failed, 0);
}

// Walkers stand on the sampled surfaces, but bodies bounce off the trees: every planetoid and
// platform of a playable stage must carry the tree of its mesh.
TEST_F(StageFixture, ShippedPlanetoidsAndPlatformsCollideThroughTheirTrees) {
    // Stages name their files relative to the working directory, as in "Assets/", so the shipped
    // ones load only from the data folder.
    std::filesystem::current_path(dataDir_);
    for (const char* stage : {"test_world.xml", "ring_world.xml", "lava_world.xml"}) {
        objectManager.destroy();
        Load(stage);
        int landmarks = 0;
        for (const auto& [name, definition] : objectManager.definitions) {
            // Rollers and definitions without a body are passed over. HasPhysics() has to be asked
            // first, because the second test goes through the body.
            if (!definition.HasPhysics() || !definition.physics->IsLandmark()) {
                continue;
            }
            ++landmarks;
            const CollisionNode* collision = definition.physics->collision.get();
            // Fatal, unlike the check after it, because the lines below read through this pointer.
            ASSERT_NE(collision, nullptr) << stage << ": " << name;
            EXPECT_NE(collision->tree, nullptr) << stage << ": " << name << " has no tree";
            // The tree is the one compiled from the mesh the definition draws.
            std::wstring mesh = definition.graphics->second.meshFile;
            // Swaps the last ".x" for ".tree", so "Assets/planet_crater1.x" becomes
            // "Assets/planet_crater1.tree". rfind makes sure it is the ending that is replaced and
            // not an earlier match.
            mesh.replace(mesh.rfind(L".x"), 2, L".tree");
            // The collision node names its tree without the folder and in UTF-8, while the mesh
            // name is wide and includes the folder, so the folder is added and the text widened
            // before they can be compared.
            EXPECT_EQ(L"Assets/" + platform::FromUtf8(collision->treeFile), mesh)
                << stage << ": " << name;
        }
        // Guards against passing with nothing checked, since the loop skips every definition that
        // isn't a landmark.
        EXPECT_GE(landmarks, 4) << stage;
    }
    std::filesystem::current_path(dir_);
}

std::vector<HeightField> LoadedSurfaces() {
    // Returns copies, so the samples can still be compared after the stage they came from has been
    // unloaded.
    return {objectManager.surfaces.begin(), objectManager.surfaces.end()};
}

bool SameSamples(const HeightField& a, const HeightField& b) {
    // Compares bits, not values: memcmp tells 0.0 from -0.0 and accepts equal NaN patterns, where
    // == does the opposite. The row counts and, below, the row lengths are compared first, so no
    // read goes past the shorter field.
    if (a.width != b.width || a.height != b.height || a.rows.size() != b.rows.size() ||
        std::memcmp(&a.scale, &b.scale, sizeof(float)) != 0) {
        return false;
    }
    for (size_t j = 0; j < a.rows.size(); ++j) {
        if (a.rows[j].size() != b.rows[j].size() ||
            std::memcmp(a.rows[j].data(), b.rows[j].data(), a.rows[j].size() * sizeof(float)) !=
                0) {
            return false;
        }
    }
    return true;
}

// Same shape, same leaves, and the same bits in every plane.
bool SameTree(const CollisionTreeNode& a, const CollisionTreeNode& b) {
    if (a.IsLeaf() != b.IsLeaf() || a.classification != b.classification ||
        std::memcmp(&a.plane, &b.plane, sizeof(Plane)) != 0) {
        return false;
    }
    // The leaf test above has already shown that both nodes are of the same kind, so once a is
    // known not to be a leaf, both have two children to follow.
    return a.IsLeaf() || (SameTree(*a.outside, *b.outside) && SameTree(*a.inside, *b.inside));
}

// A copy of every collision tree the loaded definitions hold, by tree file.
std::map<std::string, std::unique_ptr<CollisionTreeNode>> LoadedTrees() {
    std::map<std::string, std::unique_ptr<CollisionTreeNode>> trees;
    for (const auto& [name, definition] : objectManager.definitions) {
        if (definition.HasPhysics() && definition.physics->collision != nullptr &&
            definition.physics->collision->tree != nullptr) {
            // emplace keeps the first entry for a file, so definitions that share a tree file add
            // one tree. The copies are needed because unloading the stage ends the originals.
            trees.emplace(definition.physics->collision->treeFile,
                          CopyCollisionTree(definition.physics->collision->tree.get()));
        }
    }
    return trees;
}

// The meshes the graphics manager holds by file; then the stage is unloaded and the meshes freed,
// so the next load reads them again.
std::map<std::wstring, platform::gfx::MeshData> TakeLoadedMeshes() {
    // Filled before anything is cleared: the map owns its mesh data, while the entries it is taken
    // from are gone by the time it is returned.
    std::map<std::wstring, platform::gfx::MeshData> meshes;
    for (const MeshEntry& entry : GraphicsManagerProbe(graphicsManager).meshes) {
        meshes.emplace(entry.file, entry.mesh->Data());
    }
    worldData.DeleteObjects();
    // Queued removals refer to the objects just deleted, so they are dropped and not left for a
    // later flush.
    pendingRemovals.entries.clear();
    physicsEngine.ClearBodies();
    objectManager.destroy();
    graphicsManager.EmptyObjects();
    // Together with the tree cache below, this is what forces the next load to go to the files. If
    // either kept its contents, the second load of a stage would be compared with the results of
    // the first.
    GraphicsManagerProbe(graphicsManager).meshes.clear();
    collisionTreeCache.Empty();
    return meshes;
}

template <typename T>
bool SameBytes(const std::vector<T>& a, const std::vector<T>& b) {
    // The empty test keeps memcmp from being called with the null pointers that empty vectors may
    // return. Comparing raw bytes is only right for element types without padding.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

bool SameMesh(const platform::gfx::MeshData& a, const platform::gfx::MeshData& b) {
    if (a.materials.size() != b.materials.size()) {
        return false;
    }
    for (size_t k = 0; k < a.materials.size(); ++k) {
        const platform::gfx::MeshMaterial& x = a.materials[k];
        const platform::gfx::MeshMaterial& y = b.materials[k];
        // sizeof is applied to the members themselves, which gives the size of the data only while
        // they are fixed arrays; if one became a vector, it would give the size of its handle.
        if (std::memcmp(x.diffuse.data(), y.diffuse.data(), sizeof x.diffuse) != 0 ||
            std::memcmp(&x.power, &y.power, sizeof x.power) != 0 ||
            std::memcmp(x.specular.data(), y.specular.data(), sizeof x.specular) != 0 ||
            std::memcmp(x.emissive.data(), y.emissive.data(), sizeof x.emissive) != 0 ||
            x.textureFile != y.textureFile) {
            return false;
        }
    }
    return SameBytes(a.positions, b.positions) && SameBytes(a.normals, b.normals) &&
           SameBytes(a.texCoords, b.texCoords) && SameBytes(a.faces, b.faces) &&
           SameBytes(a.faceSubsets, b.faceSubsets);
}

// The shipped stages load the same meshes, collision trees and surfaces, bit for bit, from the
// build's caches as from the text files alone; a load does read a current cache rather than
// parsing the text or casting the rays.
TEST_F(StageFixture, ShippedStagesLoadTheSameMeshesTreesAndSurfacesWithAndWithoutTheCaches) {
    const std::filesystem::path plain = LinkDataWithoutCaches(dataDir_, dir_ / "plain");
    for (const char* stage : {"test_world.xml", "ring_world.xml", "lava_world.xml"}) {
        // Called for its effect and not its result: it drops what earlier loads left in memory, so
        // the first load of this round reads from disk too.
        TakeLoadedMeshes();
        std::filesystem::current_path(dataDir_);
        // The working directory and the search root always move together here; if only one moved,
        // part of a load could still take its files from the other folder and the comparison would
        // mean nothing.
        platform::Framework().SetSearchRoot(dataDir_);
        Load(stage);
        const std::vector<HeightField> cached = LoadedSurfaces();
        const auto cachedTrees = LoadedTrees();
        // Has to come after the surfaces and trees were copied, because taking the meshes also
        // unloads the stage.
        const auto cachedMeshes = TakeLoadedMeshes();
        std::filesystem::current_path(plain);
        platform::Framework().SetSearchRoot(plain);
        Load(stage);
        const std::vector<HeightField> built = LoadedSurfaces();
        const auto parsedTrees = LoadedTrees();
        const auto parsedMeshes = TakeLoadedMeshes();
        ASSERT_GE(cached.size(), 4u) << stage;
        ASSERT_EQ(cached.size(), built.size()) << stage;
        for (size_t k = 0; k < cached.size(); ++k) {
            // Surfaces have no name to match by and are paired by index, so this also requires
            // both loads to build them in the same order.
            EXPECT_TRUE(SameSamples(cached[k], built[k])) << stage << ": surface " << k;
        }
        ASSERT_GE(cachedMeshes.size(), 4u) << stage;
        ASSERT_EQ(cachedMeshes.size(), parsedMeshes.size()) << stage;
        for (const auto& [file, mesh] : cachedMeshes) {
            // Fatal, because at() on the next line would throw for a file that the other load
            // didn't have.
            ASSERT_TRUE(parsedMeshes.count(file)) << stage;
            EXPECT_TRUE(SameMesh(mesh, parsedMeshes.at(file)))
                << stage << ": mesh " << platform::ToUtf8(file);
        }
        ASSERT_GE(cachedTrees.size(), 4u) << stage;
        ASSERT_EQ(cachedTrees.size(), parsedTrees.size()) << stage;
        for (const auto& [file, tree] : cachedTrees) {
            ASSERT_TRUE(parsedTrees.count(file)) << stage;
            EXPECT_TRUE(SameTree(*tree, *parsedTrees.at(file))) << stage << ": tree " << file;
        }
    }

    // A current cache with other samples in the view is what the load returns.
    const platform::gfx::MeshData mesh =
        platform::gfx::LoadXMeshFile((dataDir_ / "Assets" / "planet_egg.x").string());
    HeightField marked = BuildHeightField(mesh, kStageSurfaceResolution);
    // A sample that the mesh can't be expected to produce. 1234.5 is exact in a float, so the
    // search below can use ==.
    marked.rows[3][5] = 1234.5f;
    // The hash is made from the real mesh and the stage resolution, so the cache counts as current
    // in spite of the changed sample. It goes into the plain folder, which the last round of the
    // loop left as the working directory.
    ASSERT_TRUE(WriteHeightFieldCache(
        plain / "Assets" / "planet_egg.field", marked,
        HeightFieldSourceHash(mesh.positions, mesh.faces, kStageSurfaceResolution)));
    objectManager.destroy();
    Load("test_world.xml");
    bool found = false;
    for (const HeightField& field : objectManager.surfaces) {
        found = found || field.rows[3][5] == 1234.5f;
    }
    EXPECT_TRUE(found);

    // Likewise a current tree copy with another plane; a damaged or stale one falls back to the
    // text.
    std::ifstream treeFile(plain / "Assets" / "planet_egg.tree");
    // The hash of a tree covers its whole text, so the file is read complete, white space
    // included; one more newline is enough to make a copy stale, as the last case shows.
    const std::string treeText{std::istreambuf_iterator<char>(treeFile),
                               std::istreambuf_iterator<char>()};
    std::istringstream treeIn(treeText);
    const auto parsedTree = ReadCollisionTree(treeIn);
    // The change is made on a copy, so parsedTree stays as the text has it and can be the
    // reference for both fallback cases.
    auto markedTree = CopyCollisionTree(parsedTree.get());
    markedTree->plane.d = 1234.5f;
    const std::filesystem::path copy = plain / "Assets" / "planet_egg.treebin";
    ASSERT_TRUE(WriteCollisionTreeBinary(copy, *markedTree, CollisionTreeSourceHash(treeText)));
    // Unloads everything before each load, so every call reads the tree file again. The tree is
    // moved out of a temporary map, which is valid because the result is a unique_ptr returned by
    // value, built before the map is destroyed.
    const auto eggTree = [] {
        TakeLoadedMeshes();
        Load("test_world.xml");
        return std::move(LoadedTrees().at("planet_egg.tree"));
    };
    EXPECT_EQ(eggTree()->plane.d, 1234.5f);
    // Cutting three bytes off the end leaves the hash of the text unchanged, so the copy has to be
    // refused for being incomplete and not for being stale.
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) - 3);
    EXPECT_TRUE(SameTree(*eggTree(), *parsedTree));
    // A whole copy of another text is stale.
    ASSERT_TRUE(
        WriteCollisionTreeBinary(copy, *markedTree, CollisionTreeSourceHash(treeText + "\n")));
    EXPECT_TRUE(SameTree(*eggTree(), *parsedTree));
    std::filesystem::current_path(dir_);
}

}  // namespace
