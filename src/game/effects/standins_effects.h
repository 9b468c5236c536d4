// STAND-INS for the calls the effects make into parts of the game that are not built yet. Each
// keeps the least state that tests read back and goes when its owner lands:
//   CHAR_setOnFire           -> the character's burning (counted; sets the burning flag below)
//   STANDIN_charFlags        -> the character's flags word (1 alive, 2 burning, 4 dead-ish);
//                               characters without a word set read 1
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

void CHAR_setOnFire(ENTITY* character);
uint32_t STANDIN_charFlags(const ENTITY* character);
void STANDIN_setCharFlags(const ENTITY* character, uint32_t flags);

struct STANDIN_EFFECTS_COUNTS {
    int32_t setOnFire = 0;
};
STANDIN_EFFECTS_COUNTS* STANDIN_effectsCounts();
void STANDIN_effectsReset();
