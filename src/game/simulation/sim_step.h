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

// The physical world (the moving furniture, the ragdolls and the simulation
// step) advances in fixed steps of this length, whatever the frame rate: it is
// the ragdolls' own sub-step, and the body step integrates it unclamped, so a
// fixed step does exactly what those rules make of a 90 Hz frame.
inline constexpr float SIM_FIXED_STEP = 0.011111f;
// The most fixed steps one call hands out (the settle loop's 0.1 s); world
// time beyond them is dropped rather than caught up.
inline constexpr int32_t SIM_MAX_FIXED_STEPS = 9;

// Adds dt of world time to the step clock and answers how many fixed steps
// are due now (at most SIM_MAX_FIXED_STEPS); what is left waits for the next
// call. dt of 0 or less (a paused frame) adds nothing.
int32_t SIM_dueSteps(float dt);
// Empties the step clock (level start).
void SIM_resetClock();
// The integration of one fixed step: every moving body of furniture or a
// pickup in a cell whose update this frame's entity update ran (its cell
// active; not held, frozen or going away) keeps its position as the start of
// its motion direction and takes the body step of h (FURNITURE::StepBody).
void SIM_moveBodies(float h);

// One step of frame time h over every loaded cell of the level's cell list
// (CELL::First() on): contacts of the moving bodies against the cell's static
// primitives, the level triangles of the neighbouring and the own cell, the
// other bodies of the cell and its portal doors; the solve with the cell's
// rig; then group waking and sleeping. h exactly 0 does nothing; nothing
// happens without a world.
void SIM_step(float h);

// The world's default reactions (SIM_create does not install them; the
// furniture's level start does, through SIM_installReactions, which also
// empties the step clock and starts the activity log afresh).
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
