#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "mapdata/GraphicsHalf.h"
#include "mapdata/ListReference.h"
#include "math/Vector3D.h"
#include "physics/PHYObject.h"

class Agent;
class Emitter;

// A thing in a stage: a named record with up to four optional halves kept in other managers'
// lists. Definitions (read from stage files) and live instances share the type. In a definition
// the graphics and physics references point into the object manager's own lists; in an instance
// into the graphics manager's and the physics engine's.
class GameObject {
  public:
    // Presence bits of flags.
    static constexpr uint8_t kGraphics = 1;
    static constexpr uint8_t kBillboard = 2;
    static constexpr uint8_t kPhysics = 4;
    static constexpr uint8_t kEffect = 8;

    std::string name;
    ListReference<GraphicsEntry> graphics;
    ListReference<BillboardEntry> billboard;
    ListReference<PHYObject> physics;
    ListReference<std::shared_ptr<Emitter>> effect;
    // Set while the object is attached to an agent as a body part.
    Agent* ownerAgent = nullptr;
    // Initialised and never interpreted: a byte followed by two vectors.
    struct Aux {
        uint8_t tag = 0;
        Vector3D first;
        Vector3D second;
    } aux;
    // The agent that fired a projectile (on a loose arm, the person who swapped it out last,
    // whose next pick-up passes over it), and the agent whose shot last weakened a part.
    Agent* shooter = nullptr;
    Agent* lastHitter = nullptr;
    uint32_t data3 = 0;
    uint8_t flags = 0;

    bool HasGraphics() const { return (flags & kGraphics) != 0; }
    bool HasBillboard() const { return (flags & kBillboard) != 0; }
    bool HasPhysics() const { return (flags & kPhysics) != 0; }
    bool HasEffect() const { return (flags & kEffect) != 0; }

    // A number no other record of this run carries, so that a reference whose object has gone
    // can be told from one to a newer object that happens to reuse its memory.
    uint64_t Serial() const { return serial_.value; }

  private:
    struct SerialNumber {
        uint64_t value = Next();
        SerialNumber() = default;
        SerialNumber(const SerialNumber&) : value(Next()) {}
        SerialNumber& operator=(const SerialNumber&) { return *this; }
        static uint64_t Next() {
            static uint64_t counter = 0;
            return ++counter;
        }
    } serial_;
};

// A place in one of the world's object lists (live objects or network objects), as spawning
// returns it. It also remembers which object it was made for, so that Find can tell whether that
// object is still listed.
struct ObjectReference {
    std::list<GameObject*>* list = nullptr;
    std::list<GameObject*>::iterator element{};
    uint64_t serial = 0;

    ObjectReference() = default;
    ObjectReference(std::list<GameObject*>& list0, std::list<GameObject*>::iterator element0)
        : list(&list0), element(element0), serial((*element0)->Serial()) {}

    // The element while the object is still in its list; the list's end once it has gone.
    // Walks the list, so it never touches an erased element.
    std::list<GameObject*>::iterator Find() const;
    bool IsListed() const { return list != nullptr && Find() != list->end(); }
    // The object; only while it is listed.
    GameObject* operator->() const { return *element; }
    GameObject& operator*() const { return **element; }
};
