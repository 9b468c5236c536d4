// STAND-INS for the calls the cars make into parts of the game that are not built yet. Each
// keeps the least state the cars read back (tests set it) and is replaced by the real call when
// its owner lands:
//   STANDIN_carCharacterDead       -> a character's dead state flag (the player answers its health)
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

int STANDIN_carCharacterDead(const ENTITY* character);

// What tests set: a dead character.
struct STANDIN_CAR_STATE {
    const ENTITY* deadCharacter = nullptr;
};
STANDIN_CAR_STATE* STANDIN_carState();
void STANDIN_carReset();
