#pragma once
// Bodies, force fields, collision and platforming, advanced by one fixed-rate step a frame.
//
// A frame uses the engine in this order: game code adds bodies and attaches components (or
// changes their state through handles) between steps; the frame loop calls Step(60) once; game
// code reads positions and velocities back. Collision callbacks run inside Step; they add or
// remove no body or component and change the motion of no body but the two of their event (the
// step keeps every other collider's reach from before the event).
#include <cstdint>
#include <functional>
#include <vector>

#include "core/Initializer.h"
#include "math/Vector3D.h"
#include "physics/Collision.h"
#include "physics/CollisionEvent.h"
#include "physics/PHYObject.h"
#include "physics/PhysicsObjectLists.h"

class GameObject;

class PhysicsEngine : public Initializer {
  public:
    // The default down direction.
    Vector3D down{0.0f, -1.0f, 0.0f};
    // Installed by the start-up code; the physics itself never calls it.
    std::function<std::vector<GameObject*>()> queryCallback;

    // An engine over the process-wide lists, or over lists of the caller's (tests, benchmarks).
    PhysicsEngine() : lists_(&physicsObjectLists) {}
    explicit PhysicsEngine(PhysicsObjectLists& lists) : lists_(&lists) {}

    void initialize() override {}
    void destroy() override {}

    // Appends a body at rest (identity orientation, no components, not inert) and returns its
    // handle.
    BodyHandle AddBody();
    // Unlinks and destroys the body and its components; it also leaves the landmark list, and
    // walkers that stood on it lose their current landmark. Not allowed during a step.
    void RemoveBody(BodyHandle body);
    // Removes every body, parked ones too, and empties the landmark list (the end of a match).
    void ClearBodies();

    // Moves a body of the body list into the parked list, where no step visits it, in constant
    // time; the handle stays valid and now belongs to Parked(). Only a body the step would leave
    // where it is moves: inert, without components, with zero velocity and spin, and not on the
    // landmark list; for any other the call does nothing and returns false. A parked body keeps
    // its state until its owner changes it (its rotation is not advanced) and must get no
    // component; it leaves through Parked().erase.
    bool Park(BodyHandle body);
    std::list<PHYObject>& Parked() { return lists_->parked; }
    // Bodies listed and parked.
    std::size_t BodyCount() const { return lists_->bodies.size() + lists_->parked.size(); }

    Vector3D GetPosition(BodyHandle body) const { return body->state.position; }
    Vector3D GetVelocity(BodyHandle body) const { return body->state.velocity; }

    // Each copies the component into the body, assigning over one that is present.
    void SetCollision(BodyHandle body, const CollisionNode& node) { body->SetCollision(node); }
    void SetGravity(BodyHandle body, const PGravNode& node) { body->SetGravity(node); }
    void SetOscillator(BodyHandle body, const SHONode& node) { body->SetOscillator(node); }
    void SetFriction(BodyHandle body, const FrictionNode& node) { body->SetFriction(node); }
    // Replaces the platforming component; with addToLandmarks the body joins the landmark list.
    void SetPlatforming(BodyHandle body, const PlatformingNode& node, bool addToLandmarks = false);
    // Destroys the body's five components.
    void ClearComponents(BodyHandle body) { body->ClearComponents(); }

    // Appends a body to the landmark list (once; a body already listed is not added again).
    void AddLandmark(BodyHandle body);

    // One step; rate is how many steps make a second (the frame loop always passes 60): forces
    // and platforming, the first collision candidates, resolution in time order, integration.
    void Step(float rate);

    // The earliest contact of body's collision node with any other body in what is left of the
    // step; an event without a first node when there is none.
    CollisionEvent findEarliestCollision(PHYObject& body);
    // The response to one event and the callbacks of both nodes.
    void resolve(const CollisionEvent& event);

    // During the forces phase of a step: the bodies that have both a gravity component and a
    // landmark platforming component, in body-list order (no component is added or removed in
    // that phase, so the list stands for the whole body list there); null outside it.
    const std::vector<const PHYObject*>* StepLandmarks() const {
        return inForces_ ? &stepLandmarks_ : nullptr;
    }

    PhysicsObjectLists& Lists() { return *lists_; }
    const PhysicsObjectLists& Lists() const { return *lists_; }
    std::list<PHYObject>& Bodies() { return lists_->bodies; }

  private:
    // The first candidates of every collider at once. Nothing moves between these searches, and
    // the contact of a pair is the same from either side, so each pair is tested once.
    void QueueFirstCandidates();
    // The earliest contact of collider i with any other collider, as findEarliestCollision finds
    // it, testing only the pairs whose current bounds may meet: those found along the sorted x
    // intervals, and every collider without one or with bounds taken afresh since the sort.
    // The contact of the two colliders of the event just resolved, once either search has
    // worked it out: it is the same from both sides, and nothing moves between the searches.
    struct SharedContact {
        bool known = false;
        ContactTime contact;
    };
    CollisionEvent ResearchCollider(std::size_t i, std::size_t partner, SharedContact& shared);

    // A tree collider's place for the pair tests (ApartFromTree): its origin, its remaining
    // displacement and its reaches; unbounded when its frame may not keep distances.
    struct TreeBound {
        float x = 0;
        float y = 0;
        float z = 0;
        float moved = 0;          // its remaining displacement, with a margin
        float far = 0;            // the reach's proof cube, a margin inside
        std::size_t reaches = 0;  // its entry of treeReaches_
        bool bounded = false;
    };
    TreeBound TreeBoundOf(const PHYObject& body);
    // True when collider i is a sphere and j a bounded tree (or the other way round) that the
    // sweep cannot find a contact between: the sphere stays beyond the tree's reach for its
    // radius and well inside the cube that reach was proven in.
    bool ApartFromTree(std::size_t i, std::size_t j);
    // The number of a sphere-only node's radius, -1 for another node or past kMaxRadii.
    int RadiusSlot(const CollisionNode& node);

    PhysicsObjectLists* lists_;
    // Scratch of the first-candidate search, kept between steps so that a step allocates
    // nothing once the body count has been reached: the colliders in list order, their bounds
    // (kept current for the bodies each resolved event changes) and each collider's earliest
    // contact found so far.
    std::vector<PHYObject*> colliders_;
    std::vector<SweptBound> bounds_;
    std::vector<TreeBound> treeBounds_;
    // Each tree's reach (collisionTreeReach, which proves and keeps it with the tree) for each
    // sphere radius met, looked up when a pair first needs it and indexed here by radius so the
    // pair test reads it directly; by root identity and scale (a tree never changes once
    // queried), kept while the tree takes part in the steps. The radii are numbered in the order
    // met (bitwise, up to kMaxRadii), and radiusSlots_ gives each collider's (-1 for one without a
    // sphere alone, or past the limit).
    struct TreeReaches {
        uint64_t identity = 0;
        float scale = 0;
        std::vector<float> bySlot;  // NaN until worked out
        bool seen = false;
    };
    static constexpr std::size_t kMaxRadii = 64;
    std::vector<TreeReaches> treeReaches_;
    std::vector<float> radii_;
    std::vector<int> radiusSlots_;
    std::vector<CollisionEvent> bestContacts_;
    // The bodies with a collision component when the search began, inert ones included: the
    // step's response budget is counted from them.
    std::size_t collisionBodies_ = 0;
    // The pair search's x intervals in sorted order.
    struct SweepEntry {
        float low;
        float high;
        std::size_t index;
    };
    std::vector<SweepEntry> sweepOrder_;
    std::vector<float> halfWidths_;
    // For the re-searches: the colliders without a finite x interval, those whose bounds were
    // taken afresh since the sort (marked by index), the widest interval sorted, and the
    // candidates of one re-search.
    std::vector<std::size_t> unbounded_;
    std::vector<std::size_t> refreshed_;
    std::vector<char> refreshedMark_;
    float widestSweep_ = 0;
    std::vector<std::size_t> candidates_;
    // The partner of each collider's earliest contact so far (the collider count for none).
    std::vector<std::size_t> bestPartners_;
    // The forces phase visits, per body with gravity, only the other bodies with gravity, and
    // the platforming updates only the landmarks: both lists are gathered once per step.
    struct GravityBody {
        PHYObject* body;
        PGravNode* gravity;
        bool landmark;
        bool inert;
    };
    std::vector<GravityBody> gravityBodies_;
    std::vector<const PHYObject*> stepLandmarks_;
    bool inForces_ = false;
};

extern PhysicsEngine physicsEngine;
