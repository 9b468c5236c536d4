// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game or of the engine, keeps the
// least state the furniture needs and does nothing else.
//   STANDIN_furnPlayerShot         -> the player's count of shots that hit furniture
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;
struct CELL;

void STANDIN_furnPlayerShot();
int32_t STANDIN_furnPlayerShots();
