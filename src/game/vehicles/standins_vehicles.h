// STAND-INS for the calls the cars make into parts of the game that are not built yet. Each
// keeps the least state the cars read back (tests set it) and is replaced by the real call when
// its owner lands:
//   STANDIN_carFindSniperCamera    -> the "CAMERA" pool's lookup of "PIP_Sniper" and its fields
//   STANDIN_carCharacterDead       -> the character's health (player) or dead state flag
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

// The "PIP_Sniper" camera as far as the hit rule touches it.
struct STANDIN_SNIPER_CAMERA {
    uint32_t flags;  // 0x40: the view was taken over
    float* target;   // four floats of the target object; null: none
    float view[4];
    float zoom[2];
};
STANDIN_SNIPER_CAMERA* STANDIN_carFindSniperCamera(uint32_t nameId);

int STANDIN_carCharacterDead(const ENTITY* character);

// What tests set: a dead character, the sniper camera.
struct STANDIN_CAR_STATE {
    const ENTITY* deadCharacter = nullptr;
    STANDIN_SNIPER_CAMERA* sniperCamera = nullptr;
};
STANDIN_CAR_STATE* STANDIN_carState();
void STANDIN_carReset();
