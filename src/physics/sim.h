// The simulation world's shared contact table, as the collision layer uses it.
//
// Every contact generator of a frame (shape pairs, shapes against level
// triangles, character motion, camera collision) appends to this one table.
// The dynamics add the rest of the world (colliders, solver parameters,
// callbacks) to the same record.
#pragma once

#include <cstdint>

#include "physics/contact.h"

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

struct SIM {
    CONTACT contacts[SIM_CONTACT_CAPACITY];
    // Records of `contacts` in use; generators append after it. A caller that
    // wants only its own contacts sets it to 0 first.
    int32_t contactCount;
    // SIM_CONTACTS_PER_CALL once the world is built.
    int32_t contactsPerCall;
    // SIM_FILTER_* bits; 0 keeps every triangle.
    uint32_t triangleFilter;
};
