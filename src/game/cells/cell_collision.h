// What a cell holds for collision: its triangle collision model with the mesh
// it was built over and one material index per triangle, and its static
// primitive set with one material per primitive. Filled by the level's
// collision loading; the cell's queries skip what is missing.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "dynamics/tree_contacts.h"

class CPrimitive;
class GroupedRayCollider;
struct COLLISMATERIAL;

struct CELL_COLLISION {
    // Model and mesh; either may be null (no triangles).
    TREE_OWNER tree;
    // One index into the level's material table per triangle; null when the
    // cell has none (every triangle then counts as the default material).
    const uint16_t* triangleMaterials = nullptr;
    // Static primitives (entries may be null) and their parallel materials.
    int32_t primitiveCount = 0;
    CPrimitive** primitives = nullptr;
    COLLISMATERIAL** primitiveMaterials = nullptr;
    // Parallel collision masks, or null: a mask with any of the bits 0xAA keeps
    // the primitive out of the simulation step.
    const uint32_t* primitiveMasks = nullptr;
};

// The nearest triangle of a cell model that a segment meets from its front.
struct CELL_MODEL_HIT {
    uint32_t triangle = 0;
    float distance = 0.0f;  // from the start, along the unit direction
    VEC3 point{};
    VEC3 normal{};
};

// The segment from start along the unit direction for length, against the
// collision's model with the collider given (its hit list attached, in
// closest-hit mode). False when there is no model or nothing is hit.
bool CELL_modelLineHit(const CELL_COLLISION& collision, GroupedRayCollider& collider, VEC3 start, VEC3 direction,
                       float length, uint32_t* cache, CELL_MODEL_HIT* hit);
