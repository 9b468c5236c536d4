// World collision queries: what a segment (a line with a radius) hits first,
// or whether it touches anything, in a level: the static primitives of a cell,
// the entities living in it (furniture, cars, pickups, characters), the doors
// of its portals and its triangle collision model, following the segment from
// cell to cell through the portals (the start cell and at most four more).
//
// Bullets, aiming, sight lines, cover and use tests, decals, ragdolls, corpses
// and the cameras fill a WORLDQUERY (mostly the shared WORLD_query) and call
// WORLD_queryContacts or WORLD_queryAny. Main thread only: the queries use the
// simulation's one ray collider and its hit list, so they never run nested.
//
// The query shape is always a line: box, sphere and capsule queries go
// through the shape queries (WORLD_queryCells) instead.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "collide/primitive.h"

struct CELL;
struct COLLISMATERIAL;
struct CONTACT;
class CELL_ENTITY;

// Cells a segment query visits at most: the start cell and four crossings.
inline constexpr int32_t WORLD_QUERY_MAX_CELLS = 5;
// bestDistSq while nothing was hit.
inline constexpr float WORLD_QUERY_NO_HIT = 1e38f;

struct WORLDQUERY {
    // Material filter word (collide/material_filter.h).
    uint32_t filter = 0;
    // Non-zero: test the cells' static primitives.
    uint32_t testStatics = 0;
    // Bit (1 << cell-entity type) selects entity types; in WORLD_queryContacts
    // bit 1 (furniture) also selects portal doors.
    uint32_t typeMask = 0;
    // The cell holding the start point; none: the query answers false at once.
    CELL* cell = nullptr;
    // The query line as the caller gives it: start, vector (end - start), radius.
    CLinePrimitive shape;
    // The working copy: its origin moves at portal crossings and its vector
    // shrinks to each accepted hit.
    CLinePrimitive working;
    // --- Results of WORLD_queryContacts ---
    // Entity of the best hit; none for static primitives and the collision model.
    CELL_ENTITY* hitEntity = nullptr;
    VEC3 hitPoint{};
    VEC3 hitNormal{};
    // Squared distance from the start to the best hit.
    float bestDistSq = 0.0f;
    // Squared length of the shape's vector.
    float maxDistSq = 0.0f;
    // Material of the best hit: the default material until a hit is accepted,
    // none for a character.
    COLLISMATERIAL* hitMaterial = nullptr;
    // Primitive of the best hit; none for the collision model.
    const CPrimitive* hitPrimitive = nullptr;
    // The ray queries' cache words (not read back).
    uint32_t contactsCache = 0xFFFFFFFFu;
    uint32_t anyCache = 0xFFFFFFFFu;
};

// The instance the game's callers share.
extern WORLDQUERY WORLD_query;

// True when a hit was accepted; fills the results.
bool WORLD_queryContacts(WORLDQUERY* query);
// True at the first overlap found; writes only maxDistSq and the working line.
bool WORLD_queryAny(WORLDQUERY* query);
// Stores the inputs (vector = end - start), then runs the query.
bool WORLD_queryAnyLine(WORLDQUERY* query, uint32_t filter, uint32_t testStatics, const VEC3& start, const VEC3& end,
                        CELL* cell, uint32_t typeMask, float radius);
bool WORLD_queryContactsLine(WORLDQUERY* query, uint32_t filter, uint32_t testStatics, const VEC3& start,
                             const VEC3& end, CELL* cell, uint32_t typeMask, float radius);
void WORLDQUERY_setLine(WORLDQUERY* query, uint32_t filter, uint32_t testStatics, const VEC3* start, const VEC3* end,
                        CELL* cell, uint32_t typeMask, float radius);
// The one place a hit is accepted: strictly nearer than the best so far and
// than the query's length. The working vector then ends at the hit.
bool WORLDQUERY_recordHit(WORLDQUERY* query, const CONTACT& contact, COLLISMATERIAL* material);
// The last WORLD_queryContacts' hit point, normal and entity (none for the world's own
// geometry); false, with nothing written, when it hit nothing. Any output may be null.
bool WORLD_getQueryHit(const WORLDQUERY* query, VEC3* point, VEC3* normal, CELL_ENTITY** hit);

// The collision material the level's table gives for an index (the default
// material for any index not below the table's count).
COLLISMATERIAL* WORLD_defaultMaterial();
