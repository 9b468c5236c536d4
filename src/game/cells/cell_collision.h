// What a cell holds for collision: its triangle collision model with the mesh
// it was built over and one material index per triangle, and its static
// primitive set with one material per primitive. Filled by the level's
// collision loading; the cell's queries skip what is missing.
#pragma once

#include <cstdint>

#include "dynamics/tree_contacts.h"

class CPrimitive;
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
