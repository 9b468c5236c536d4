// What the slot code and the collision code of the ragdolls share: the slot
// tables and the small helpers both use.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/ragdoll/ragdoll.h"

struct QueryRecord;

// One collision query record per live body of a slot's rig.
struct RAGDOLL_QUERY_LIST {
    int32_t count;
    QueryRecord** records;
};

struct RAGDOLL_SLOT_TABLES {
    CRIB* cribs;
    int32_t* flags;
    CELL_ENTITY** owners;
    int32_t* touched;
    RAGDOLL_QUERY_LIST* queries;
};

// Null outside CRIBS_init .. CRIBS_shutdown.
RAGDOLL_SLOT_TABLES* RAGDOLL_tables();
// The rig of a limp body (state 2 with a slot and a live rig), else null.
CRIB* RAGDOLL_rigOf(const RAGDOLL* ragdoll);
// Query lists: made for a rig (a body shape other than box, sphere or capsule
// is fatal), every record's kept model cleared, and freed.
void RAGDOLL_makeQueries(const CRIB* crib, RAGDOLL_QUERY_LIST* list);
void RAGDOLL_resetQueries(RAGDOLL_QUERY_LIST* list);
void RAGDOLL_freeQueries(const CRIB* crib, RAGDOLL_QUERY_LIST* list);
// The box around the rig's shape positions.
void RAGDOLL_bounds(const CRIB* rig, VEC3* min, VEC3* max);
