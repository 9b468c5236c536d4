// STAND-INS, to be replaced when their owners land: each stands for the named call of
// another part of the game, records what it was given and does nothing else.
//   STANDIN_corpseResetPose          -> CORPSE_resetPose (counted)
//   STANDIN_corpseSetOnFire          -> CORPSE_setOnFire (counted)
#pragma once

#include <cstdint>
#include <vector>

#include "base/maths/math_types.h"

class CELL_ENTITY;

void STANDIN_corpseResetPose(CELL_ENTITY* corpse);
void STANDIN_corpseSetOnFire(CELL_ENTITY* corpse);

struct STANDIN_WEAPONS_LOG {
    int32_t corpsePoseResets = 0;
    int32_t corpsesSetOnFire = 0;
};
STANDIN_WEAPONS_LOG* STANDIN_weaponsLog();
void STANDIN_weaponsReset();
