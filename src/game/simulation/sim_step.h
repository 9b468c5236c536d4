// The per-frame simulation step over the level's cells, the default contact
// and pair reactions, group waking and sleeping, and the radial furniture push.
//
// The step walks cells and their entities (game records), so it lives with
// the world; the solve it ends each cell with is the physics' (SIM_solve).
// Game update thread only; never at the same time as the furniture update.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct CONTACT;
class CPrimitive;
class CELL_ENTITY;
class FURNITURE;

// One step of frame time h over every loaded cell of the level's cell list
// (CELL::First() on): contacts of the moving bodies against the cell's static
// primitives, the level triangles of the neighbouring and the own cell, the
// other bodies of the cell and its portal doors; the solve with the cell's
// rig; then group waking and sleeping. h exactly 0 does nothing; nothing
// happens without a world.
void SIM_step(float h);

// The world's default reactions (SIM_create does not install them; the
// furniture's level start does, through SIM_installReactions).
void SIM_contactReaction(void* entity, CONTACT* first, int32_t count);
void SIM_pairReaction(void* entityA, void* entityB, CPrimitive* shapeA, CPrimitive* shapeB, int32_t door,
                      CONTACT* first, int32_t count);
void SIM_installReactions();

// The internal steps, for tests.
void SIM_resetGroups();
// Flags the entity for deletion when its position or its body's velocity is
// not finite; true then.
bool SIM_checkFinite(FURNITURE* entity);
VEC3 SIM_motionVector(FURNITURE* entity);
void SIM_collideStatics(CELL* cell, FURNITURE* entity);
void SIM_collideEntities(FURNITURE* entity);
void SIM_collideDoors(FURNITURE* entity);
void SIM_updateGroups(float h);
void SIM_updateGroup(int32_t id, float h);
void SIM_breakTest(FURNITURE* entity);
void SIM_breakTestSpeed(FURNITURE* entity, float speed);

// Gives every body of furniture (type 1, with a body, not going away) in the
// loaded cell within `radius` of the centre (strictly) the velocity of
// `speed` pointing away from the centre, waking it while fewer than 256 move.
void WORLD_pushFurnitureInRadius(CELL* cell, const VEC3& centre, float radius, float speed);
