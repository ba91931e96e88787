/*
 * Turns the ParseNode tree left by RecursiveParse into typed values: stage bounds, spawn points
 * and physics records. AnalyzeParsedTree hands the root's children to section analysers by
 * position; below that, a group analyser picks a reader by child name and passes the child down
 * until a leaf reader converts its text. Physics records start from defaults and come back by
 * value, while the stage sections write straight into the world and the object manager. A
 * GameException stops the load where it stands, and nothing already stored is rolled back here.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/GameException.h"
#include "mapdata/GameParser.h"
#include "mapdata/ObjectManager.h"
#include "mapdata/StageWorld.h"

namespace {

// A group's children may come in any order and number; these raise the group's two errors.
void RequireGroup(const ParseNode& node, const char* stringError, const char* place) {
    // RecursiveParse sets hasChildren to 1 for an element with nothing between its tags, so an
    // empty group passes, its caller's loop runs zero times and the defaults stand. Only an
    // element holding text is refused.
    if (node.hasChildren != 1) {
        throw GameException{stringError, place};
    }
}

// Number lists are copied into a buffer of this many characters, its terminator included.
constexpr size_t kNumberBufferSize = 2048;

// Splits text on the space character only, as strtok with the delimiter " " would: runs of
// spaces separate tokens and yield no empty ones; tabs and line breaks stay inside tokens.
// Reads at most count numbers into out and returns how many it found.
template <size_t N>
size_t ReadNumberList(const std::string& text, float (&out)[N], const char* tooLong,
                      const char* place) {
    // The terminator needs a place too, so 2047 characters is the longest text accepted; a longer
    // one is refused rather than cut.
    if (text.size() >= kNumberBufferSize) {
        throw GameException{tooLong, place};
    }
    char buffer[kNumberBufferSize];
    // The extra byte is the terminator, which the scanning loops below rely on to stop.
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    size_t found = 0;
    char* cursor = buffer;
    // Stops at N numbers, leaving the rest of the text unread. With N = 3 the text "1  2 3 4"
    // gives 1, 2, 3 and returns 3; "1 2" returns 2 and leaves out[2] unset, so callers must check
    // the count before they use the array.
    while (found < N) {
        while (*cursor == ' ') {
            ++cursor;
        }
        if (*cursor == '\0') {
            break;
        }
        char* token = cursor;
        while (*cursor != ' ' && *cursor != '\0') {
            ++cursor;
        }
        // Ends the token so that atof cannot run on into the next one: given a token that is a
        // lone line break, it would skip the following space as well and return the number after
        // it. At the end of the text the cursor stays on the terminator, so the next round breaks
        // out.
        if (*cursor == ' ') {
            *cursor++ = '\0';
        }
        // atof takes the number a token starts with and gives 0 when there is none, so a malformed
        // token still counts as found: "1 x 3" reads as 1, 0, 3, and "2<tab>5" is one token that
        // reads as 2.
        out[found++] = static_cast<float>(std::atof(token));
    }
    return found;
}

// A double truncated toward zero and held inside the int32 range (out-of-range and NaN values
// would otherwise be undefined to convert).
int32_t TruncateToInt(double value) {
    // Must come before the range tests: every ordered comparison with NaN is false, so it would
    // pass both and reach the cast.
    if (std::isnan(value)) {
        return 0;
    }
    // Both limits are exact as doubles, so what gets past these two tests fits the cast:
    // 2147483647.5 is held at 2147483647, while 3.9 becomes 3 and -3.9 becomes -3.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// An integer as atoi reads it (leading blanks, an optional sign, digits), held inside the int32
// range instead of overflowing.
int32_t ReadInteger(const std::string& text) {
    // strtoll itself stops at the long long limits when the digits overflow, so the tests below
    // hold even an absurdly long number at the right end of the range. Text without leading digits
    // gives 0.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

// Text that does not start with a number reads as 0 and anything after the number is ignored,
// without an error. An element with nothing between its tags does raise one, because the parser
// marks it as having children.
float GameParser::AnalyzeTreeFloat(const ParseNode& node) {
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in float XML code",
                            "GameParser::AnalyzeTreeFloat"};
    }
    return static_cast<float>(std::atof(node.value.c_str()));
}

// Goes through atof, so fractions and exponents are understood: "2.9" gives 2 and "1e3" gives
// 1000. ReadInteger would stop at the letter and give 1. The error carries the same text and place
// as the one from AnalyzeTreeFloat.
int32_t GameParser::AnalyzeTreeInteger(const ParseNode& node) {
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in float XML code",
                            "GameParser::AnalyzeTreeFloat"};
    }
    return TruncateToInt(std::atof(node.value.c_str()));
}

Vector3D GameParser::AnalyzeTreeVector3D(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeVector3D";
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in Vector3D XML code", kPlace};
    }
    // Left uninitialised: the count check below throws before an element that was not filled could
    // be read.
    float v[3];
    if (ReadNumberList(node.value, v, "Too many characters found in Vector3D XML code", kPlace) <
        3) {
        throw GameException{"Not enough values found in Vector3D XML code", kPlace};
    }
    return Vector3D(v[0], v[1], v[2]);
}

// The first number of the text goes to the last constructor argument: "0.5 1 2 3" becomes
// Quaternion(1, 2, 3, 0.5).
Quaternion GameParser::AnalyzeTreeQuaternion(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeQuaternion";
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in Quaternion XML code", kPlace};
    }
    float q[4];
    if (ReadNumberList(node.value, q, "Too many characters found in Quaternion XML code", kPlace) <
        4) {
        throw GameException{"Not enough values found in Quaternion XML code", kPlace};
    }
    // The file writes w first.
    return Quaternion(q[1], q[2], q[3], q[0]);
}

// Keeps the order of the text, unlike AnalyzeTreeQuaternion, so the two cannot stand in for each
// other although both take four numbers.
Vector4D GameParser::AnalyzeTreeVector4D(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeVector4D";
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in Vector4D XML code", kPlace};
    }
    float v[4];
    if (ReadNumberList(node.value, v, "Too many characters found in Vector4D XML code", kPlace) <
        4) {
        throw GameException{"Not enough values found in Vector4D XML code", kPlace};
    }
    return Vector4D(v[0], v[1], v[2], v[3]);
}

// The parser keeps trailing whitespace in a value, so a line break between the closing mark and
// the closing tag raises the error below. Leading whitespace was already skipped and does no harm.
std::string GameParser::AnalyzeTreeString(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeString";
    if (node.hasChildren) {
        throw GameException{"Unexpected parameters found in string XML code", kPlace};
    }
    const std::string& text = node.value;
    // Both marks must be there, so a lone mark is malformed too; nothing may follow the closing
    // mark, not even a blank.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        throw GameException{"Unknown string format found in string XML code", kPlace};
    }
    // Drops one mark at each end: the six characters "tree" with their marks give substr(1, 4).
    // Two marks with nothing between them give an empty string, and marks inside the text are
    // kept.
    return text.substr(1, text.size() - 2);
}

// Appends without clearing, so several groups in one stage add up, and points read before a bad
// child stay in the list. It fills the weapon spawns as well, whose errors therefore name
// RespawnPoints too.
void GameParser::AnalyzeTreeRespawnPoints(const ParseNode& node, std::list<Vector3D>& points) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeRespawnPoints";
    RequireGroup(node, "Unexpected string in RespawnPoints XML code", kPlace);
    for (const auto& child : node.children) {
        if (child->name != "point") {
            throw GameException{"Unexpected parameter value in RespawnPoints XML code", kPlace};
        }
        points.push_back(AnalyzeTreeVector3D(*child));
    }
}

void GameParser::AnalyzeTreeMapParameters(const ParseNode& node, StageWorld& world) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeMapParameters";
    RequireGroup(node, "Unexpected string in MapParameters XML code", kPlace);
    // Collected locally and stored only after the loop, so an error leaves the world's previous
    // bounds whole. A value the stage omits takes the StageBounds default rather than the previous
    // stage's value; one given twice keeps the last.
    StageBounds bounds;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "minVals") {
            bounds.minVals = AnalyzeTreeVector3D(*child);
        } else if (name == "maxVals") {
            bounds.maxVals = AnalyzeTreeVector3D(*child);
        } else if (name == "resolution") {
            bounds.resolution = AnalyzeTreeInteger(*child);
        } else if (name == "respawnPoints") {
            AnalyzeTreeRespawnPoints(*child, world.respawnPoints);
        } else if (name == "weaponSpawns") {
            AnalyzeTreeRespawnPoints(*child, world.weaponSpawns);
        } else {
            throw GameException{"Unexpected parameter value in MapParameters XML code", kPlace};
        }
    }
    world.stageBounds = bounds;
}

void GameParser::AnalyzeParsedTree(GameParser& parser, const ParseNode& root,
                                   ObjectManager& objects, StageWorld& world,
                                   bool withStartingState) {
    constexpr const char* kPlace = "GameParser::AnalyzeParsedTree";
    if (root.name == "MapData") {
        throw GameException{"Unexpected first value type", kPlace};
    }
    // The third section is demanded only when it will be read, so a file with two sections still
    // serves a load without starting state.
    const size_t sections = withStartingState ? 3 : 2;
    if (root.hasChildren != 1 || root.children.size() < sections) {
        throw GameException{"Stage file has fewer sections than the load needs", kPlace};
    }
    // The point readers only append, so without this the previous stage's points would remain. It
    // comes after the section check, so a file that is too short leaves the world as it was.
    world.respawnPoints.clear();
    world.weaponSpawns.clear();
    // Sections are taken by position, whatever their names; further children are ignored.
    parser.AnalyzeTreeMapParameters(*root.children[0], world);
    // Runs before the starting state, which is handed the same object manager and so finds this
    // stage's definitions already in it.
    parser.AnalyzeTreePossibleObjects(*root.children[1], objects);
    if (withStartingState) {
        parser.AnalyzeTreeStartingState(*root.children[2], objects, world);
    }
}

// Physics records.

BoundingSphere GameParser::AnalyzeTreeBoundingSphere(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeBoundingSphere";
    RequireGroup(node, "Unexpected string in BoundingSphere XML code", kPlace);
    // Either child may be left out: a group with only a center keeps radius 1, and one with only a
    // radius keeps the default center.
    BoundingSphere sphere(Vector3D(), kDefaultRadius);
    for (const auto& child : node.children) {
        if (child->name == "center") {
            sphere.center = AnalyzeTreeVector3D(*child);
        } else if (child->name == "radius") {
            sphere.radius = AnalyzeTreeFloat(*child);
        } else {
            throw GameException{"Unexpected parameter value in BoundingSphere XML code", kPlace};
        }
    }
    return sphere;
}

PHYData GameParser::AnalyzeTreePHYData(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreePHYData";
    RequireGroup(node, "Unexpected string in PHYData XML code", kPlace);
    // Fields the stage does not mention keep the values PHYData constructs them with.
    PHYData data;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "position") {
            data.position = AnalyzeTreeVector3D(*child);
        } else if (name == "velocity") {
            data.velocity = AnalyzeTreeVector3D(*child);
        } else if (name == "angularPosition") {
            // The two angular values differ in order: "1 0 0 0" here puts the 1 in w, whereas in
            // angularVelocity it puts the 1 in x.
            data.angularPosition = AnalyzeTreeQuaternion(*child);
        } else if (name == "angularVelocity") {
            data.angularVelocity = AnalyzeTreeVector4D(*child);
        } else if (name == "mass") {
            data.mass = AnalyzeTreeFloat(*child);
        } else {
            throw GameException{"Unexpected parameter value in PHYData XML code", kPlace};
        }
    }
    return data;
}

CollisionNode GameParser::AnalyzeTreeCollisionNode(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeCollisionNode";
    RequireGroup(node, "Unexpected string in CollisionNode XML code", kPlace);
    CollisionNode collision;
    for (const auto& child : node.children) {
        if (child->name == "boundingSphere") {
            // Allocated only when the stage declares a sphere; a second boundingSphere replaces
            // the first.
            collision.sphere = std::make_unique<BoundingSphere>(AnalyzeTreeBoundingSphere(*child));
        } else if (child->name == "collisionTree") {
            // Read from "Assets/" + this name through the tree cache; a missing or malformed
            // file raises the reader's own error, which ends the load unchanged.
            collision.LoadTree(AnalyzeTreeString(*child));
        } else {
            throw GameException{"Unexpected parameter value in CollisionNode XML code", kPlace};
        }
    }
    return collision;
}

PGravNode GameParser::AnalyzeTreePGravNode(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreePGravNode";
    RequireGroup(node, "Unexpected string in PGravNode XML code", kPlace);
    PGravNode gravity;  // strength 0.000667, which the file cannot set
    // Stands when the group is empty; a falloffRate child overwrites it.
    gravity.falloffRate = 2;
    for (const auto& child : node.children) {
        if (child->name != "falloffRate") {
            throw GameException{"Unexpected parameter value in PGravNode XML code", kPlace};
        }
        // Checked here because ReadInteger sees only the text and could not tell a group from a
        // number.
        if (child->hasChildren) {
            throw GameException{"Unexpected parameters found in float XML code",
                                "GameParser::AnalyzeTreeFloat"};
        }
        // Reads whole digits only: "3.7" gives 3, and "1e1" gives 1, not 10.
        gravity.falloffRate = ReadInteger(child->value);
    }
    return gravity;
}

SHONode GameParser::AnalyzeTreeSHONode(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeSHONode";
    RequireGroup(node, "Unexpected string in SHONode XML code", kPlace);
    SHONode oscillator;
    // Set before the loop so that the children can override them in any order. A node that names
    // only an anchorPt keeps both at 0 and exerts no force.
    oscillator.damping = kDefaultDamping;
    oscillator.K = kDefaultK;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "damping") {
            oscillator.damping = AnalyzeTreeFloat(*child);
        } else if (name == "K") {
            oscillator.K = AnalyzeTreeFloat(*child);
        } else if (name == "anchorPt") {
            oscillator.anchorPt = AnalyzeTreeVector3D(*child);
        } else {
            throw GameException{"Unexpected parameter value in SHONode XML code", kPlace};
        }
    }
    return oscillator;
}

PlatformingNode GameParser::AnalyzeTreePlatformingNode(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreePlatformingNode";
    RequireGroup(node, "Unexpected string in PlatformingNode XML code", kPlace);
    // A node declared in a stage is a landmark: a surface others walk on.
    PlatformingNode platforming(PlatformingNode::kLandmark);
    for (const auto& child : node.children) {
        if (child->name != "boundingSphere") {
            throw GameException{"Unexpected parameter value in PlatformingNode XML code", kPlace};
        }
        const BoundingSphere sphere = AnalyzeTreeBoundingSphere(*child);
        // Only the center and the radius are taken over; the rest of the node stays as the
        // landmark constructor left it.
        platforming.boundingSphere.center = sphere.center;
        platforming.boundingSphere.radius = sphere.radius;
    }
    return platforming;
}

FrictionNode GameParser::AnalyzeTreeFrictionNode(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreeFrictionNode";
    RequireGroup(node, "Unexpected string in FrictionNode XML code", kPlace);
    FrictionNode friction;
    // A friction group without a mew child therefore has a coefficient of 0.
    friction.mew = 0;
    for (const auto& child : node.children) {
        if (child->name != "mew") {
            throw GameException{"Unexpected parameter value in FrictionNode XML code", kPlace};
        }
        friction.mew = AnalyzeTreeFloat(*child);
    }
    return friction;
}

PHYObject GameParser::AnalyzeTreePHYObject(const ParseNode& node) {
    constexpr const char* kPlace = "GameParser::AnalyzeTreePHYObject";
    RequireGroup(node, "Unexpected string in PHYObject XML code", kPlace);
    PHYObject body;
    for (const auto& child : node.children) {
        const std::string& name = child->name;
        if (name == "worldData") {
            // Replaces the whole state, so a second worldData also resets the fields it does not
            // mention.
            body.state = AnalyzeTreePHYData(*child);
        } else if (name == "collision") {
            body.SetCollision(AnalyzeTreeCollisionNode(*child));
        } else if (name == "pGravity") {
            body.SetGravity(AnalyzeTreePGravNode(*child));
        } else if (name == "shOscillator") {
            body.SetOscillator(AnalyzeTreeSHONode(*child));
        } else if (name == "platforming") {
            body.SetPlatforming(AnalyzeTreePlatformingNode(*child));
        } else if (name == "friction") {
            body.SetFriction(AnalyzeTreeFrictionNode(*child));
        } else {
            throw GameException{"Unexpected parameter value in PHYObject XML code", kPlace};
        }
    }
    // A colliding body that walks on nothing of its own rolls over the landmarks.
    if (body.collision && !body.platforming) {
        // Decided only after the loop, because a platforming child may come after the collision
        // one. A body that declared its own node keeps it as a landmark, and a body without
        // collision gets none.
        body.SetPlatforming(PlatformingNode(PlatformingNode::kRoller));
    }
    return body;
}
