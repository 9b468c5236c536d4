// STAND-INS, to be replaced when their owners land: each stands for the named call of
// another part of the game, records what it was given and does nothing else.
//   STANDIN_projectileFlight         -> the thrown objects' per-frame flight
#pragma once

#include <cstdint>
#include <vector>

#include "base/maths/math_types.h"

class FURNITURE;

// The flight update installed on thrown objects: counts its calls.
void STANDIN_projectileFlight(FURNITURE* object, float dt);

struct STANDIN_WEAPONS_LOG {
    int32_t flightUpdates = 0;
};
STANDIN_WEAPONS_LOG* STANDIN_weaponsLog();
void STANDIN_weaponsReset();
