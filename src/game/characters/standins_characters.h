// STAND-INS for the footsteps and the head-rig bone modifier, which are not built yet. Each goes
// when its issue lands.
#pragma once

#include <cstdint>

#include "anim/anm_system.h"
#include "base/maths/math_types.h"
#include "game/cells/cell_entity.h"
#include "game/characters/char_anim.h"

// The surface word of a footstep's owner (its low 16 bits the collision material number): the
// stand-in answers "no material", which the material table turns into its default entry.
uint32_t STANDIN_surfaceOf(CELL_ENTITY* owner);
// A footprint under a foot bone: the stand-in counts them per foot.
void STANDIN_placeFootprint(CHARANIM* animation, int32_t bone, const VEC3& foot);
int32_t STANDIN_footprints(int32_t bone);
void STANDIN_resetFootprints();
