#pragma once
// The optional components of a physics body. Each holds a back pointer to the body that owns it;
// the body's attach operations set it (PHYObject.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/Matrix3x3.h"
#include "math/Vector3D.h"
#include "physics/CollisionTree.h"

class PHYObject;
struct HeightField;

// A sphere given by its centre's offset from the body origin, in world axes (the body's rotation
// does not turn it), and its radius at unit scale.
struct BoundingSphere {
    Vector3D center;
    float radius = 0;

    BoundingSphere() = default;
    BoundingSphere(const Vector3D& center0, float radius0) : center(center0), radius(radius0) {}
};

// Called after each collision response in which the node takes part, with the user data of its
// own body, that of the other body, the relative velocity (own minus other) and the contact point.
using CollisionCallback = void (*)(void* self, void* other, Vector3D relativeVelocity,
                                   Vector3D contactPoint);

// A box in a tree's frame from which no point can reach the tree's solid, at the radius of the
// sphere node holding it and the tree node's scale: a proof kept between sweeps.
struct SafeBox {
    const CollisionTreeNode* root = nullptr;
    uint64_t identity = 0;  // the root's
    float scale = 0;
    float radius = 0;
    QueryBox box;
    bool proven = false;
    // The path the walk of pathBox took, which answers for the boxes inside pathBox.
    BoxPath path;
    QueryBox pathBox;
    bool hasPath = false;
    // How far a new path or proof reaches past the query's own box.
    float grow = 0;
    // The world-side picture of the last sweep box proven inside `box`: the sphere's centre,
    // the tree body's origin, the frame into the tree and the relative motion then, and how far
    // that sweep box lay inside `box` on every side. A later sweep whose sphere, tree body,
    // frame and motion have moved less than that, together, lies inside `box` too.
    bool hasWorldProof = false;
    Vector3D proofSphere;
    Vector3D proofTree;
    Matrix3x3 proofFrame;
    Vector3D proofMotion;
    float proofDistance = 0;  // |proofSphere - proofTree|, and twice the sphere's offset
    float proofMotionLength = 0;
    float proofSlack = 0;
};

// A tree body's frame part-way through a step, as the sweeps against it last computed it, with
// the values it was computed from (consumed part, step rate, spin, orientation) bit for bit.
struct TreeFrameMemo {
    float key[10] = {};
    Matrix3x3 frame;
    bool valid = false;
};

// The collision shape of a body: a sphere, a solid tree, or both.
class CollisionNode {
  public:
    std::unique_ptr<BoundingSphere> sphere;
    std::unique_ptr<CollisionTreeNode> tree;
    float scale = 1.0f;  // multiplies the sphere radius and the tree's geometry
    PHYObject* owner = nullptr;
    float consumedFraction = 0;  // part of the current step already used by responses
    int collisionCount = 0;      // responses this step
    CollisionCallback callback = nullptr;
    // The report of the last response (relative velocity, then contact point), last in first out.
    std::vector<Vector3D> reportStack;
    // The tree file named by the stage, relative to "Assets/"; empty when the node has no tree.
    std::string treeFile;
    // The sphere-against-tree sweeps' proofs, one per tree met; never copied.
    mutable std::vector<SafeBox> safeBoxes;
    // The sweeps' frame of this node's tree body; never copied.
    mutable TreeFrameMemo frameMemo;

    CollisionNode() = default;
    // A sphere-only node, as game code builds them for projectiles and loose objects.
    CollisionNode(const BoundingSphere& sphere0, float scale0, CollisionCallback callback0);
    // Copies the scalars and the callback and deep-copies the sphere and the tree.
    CollisionNode(const CollisionNode& other);
    CollisionNode& operator=(const CollisionNode& other);
    ~CollisionNode() = default;

    // The sphere's radius times the scale; 0 without a sphere.
    float EffectiveRadius() const { return sphere ? sphere->radius * scale : 0.0f; }

    // Reads "Assets/" + file through the tree cache and gives this node its own copy of the tree;
    // remembers the file name. Throws the reader's std::runtime_error when the file is missing
    // or malformed.
    void LoadTree(const std::string& file);
};

// Point gravity: pulls other gravity bodies towards this one's origin.
struct PGravNode {
    PHYObject* owner = nullptr;
    bool disabled = false;  // neither attracts nor is attracted
    double G = 0.000667;    // the same gravitational constant for every node
    int falloffRate = 2;    // exponent of the distance in the force law
};

// A damped spring from the body origin to a fixed anchor point.
struct SHONode {
    float damping = 0;
    float K = 0;
    Vector3D anchorPt;
    PHYObject* owner = nullptr;
    bool disabled = false;
};

// Surface friction, read by the contact responses.
struct FrictionNode {
    PHYObject* owner = nullptr;
    bool disabled = false;
    float mew = 0;  // the friction coefficient μ
};

// Walking and rolling on landmarks (planetoids and platforms).
class PlatformingNode {
  public:
    static constexpr uint8_t kLandmark = 1;
    static constexpr uint8_t kRoller = 2;
    static constexpr uint8_t kWalker = 3;

    PHYObject* owner = nullptr;
    uint8_t kind = kRoller;
    uint8_t flag = 0;  // kept and copied; no effect on the update
    // For a landmark, the sphere inside which walkers attach to it.
    BoundingSphere boundingSphere;
    // The walker's own sphere.
    BoundingSphere ownSphere;
    // From the body origin to its feet.
    Vector3D downOffset{0.0f, -3.0f, 0.0f};
    // The up direction the walker's orientation was last built for.
    Vector3D facing;
    float yaw = 0;  // heading in radians, written by the agent code
    Vector3D forward;
    // Requested walking direction in the agent's own frame, cleared after every update.
    Vector3D walkInput;
    bool onGround = false;  // while set the step does not move the body
    float leaveMargin = 0;
    float jumpSpeed = 0;  // a non-zero value is a jump request
    float walkSpeed = 0;
    // The accumulated alignment: takes local up (0, 1, 0) to the current up.
    Matrix3x3 orientation;
    PHYObject* currentLandmark = nullptr;
    // The landmark's surface; not owned (the object manager keeps the surfaces).
    HeightField* heightField = nullptr;

    PlatformingNode() = default;
    explicit PlatformingNode(uint8_t kind0) : kind(kind0) {}
    // The node the agent code builds: facing (0, 1, 0), forward (0, 0, 1), everything else at rest.
    PlatformingNode(const Vector3D& downOffset0, const BoundingSphere& ownSphere0,
                    float leaveMargin0, uint8_t kind0);
};
