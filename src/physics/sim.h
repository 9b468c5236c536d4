// The simulation world of a level: the shared contact table every contact
// generator of a frame appends to, the collision-tree colliders that contact
// generation against level geometry runs, the solver parameters and the two
// callbacks through which the game reacts to touches.
//
// One world exists from level load (SIM_create, dynamics/sim_world.h)
// to level unload, reached through SIM_world, which is null while no level is
// loaded or when the world could not be allocated: every user checks it.
#pragma once

#include <cstdint>

#include "colltree/colliders/aabb_collider.h"
#include "colltree/colliders/capsule_collider.h"
#include "colltree/colliders/oriented_box_collider.h"
#include "colltree/colliders/planes_collider.h"
#include "colltree/colliders/ray_collider.h"
#include "colltree/colliders/sphere_collider.h"
#include "colltree/support/growable_array.h"
#include "physics/contact.h"

struct SIMINFO;
class CPrimitive;

// Records in the world's contact table.
inline constexpr int32_t SIM_CONTACT_CAPACITY = 768;
// The most contacts one pair, or one shape against the level's triangles, may add.
inline constexpr int32_t SIM_CONTACTS_PER_CALL = 80;

// Triangle filter bits: drop level triangles whose unit normal has z above
// SIM_FLOOR_NORMAL_Z (floors), or those whose normal z is not above it (walls
// and ceilings).
inline constexpr uint32_t SIM_FILTER_DROP_FLOORS = 0x1u;
inline constexpr uint32_t SIM_FILTER_DROP_WALLS = 0x2u;
inline constexpr float SIM_FLOOR_NORMAL_Z = 0.7071f;

// Called after a shape of `entity` made `count` contacts against level
// triangles, starting at `first`. Entities are the game's records, opaque here.
using SIM_CONTACT_CALLBACK = void (*)(void* entity, CONTACT* first, int32_t count);
// Called after two entities' shapes made `count` contacts; door is 1 when B is
// a portal door.
using SIM_PAIR_CALLBACK = void (*)(void* entityA, void* entityB, CPrimitive* shapeA, CPrimitive* shapeB, int32_t door,
                                   CONTACT* first, int32_t count);

struct SIM {
    // The solver parameters; null until the level load binds them.
    SIMINFO* parameters = nullptr;
    // Built with both options (first contact, temporal coherence) off; the ray
    // collider reports the closest hit only, culls back faces and writes its
    // hits into rayHits. Callers set its bound before every ray query.
    GroupedRayCollider rayCollider;
    GroupedSphereTreeCollider sphereCollider;
    GroupedAabbTreeCollider aabbCollider;
    GroupedBoxTreeCollider boxCollider;
    GroupedCapsuleTreeCollider capsuleCollider;
    GroupedPlanesTreeCollider planesCollider;
    GrowableArray rayHits;

    CONTACT contacts[SIM_CONTACT_CAPACITY] = {};
    // Records of `contacts` in use; generators append after it. A caller that
    // wants only its own contacts sets it to 0 first.
    int32_t contactCount = 0;
    // The most contacts one pair or one shape-against-tree generation adds.
    int32_t contactsPerCall = SIM_CONTACTS_PER_CALL;
    // SIM_FILTER_* bits; 0 keeps every triangle.
    uint32_t triangleFilter = 0;
    // Null until the game registers its reactions.
    SIM_CONTACT_CALLBACK contactCallback = nullptr;
    SIM_PAIR_CALLBACK pairCallback = nullptr;
};

// The world of the loaded level, or null.
extern SIM* SIM_world;
