// STAND-INS for what the characters call of parts that are not built yet. Each keeps the least
// state the tests read back and goes when its owner lands:
//   STANDIN_playerIsNearPointLate / IsNearPoint      -> PLAYER::IsNearPointWhenHit and
//                                                      PLAYER::IsNearPoint
//   STANDIN_playerWaterLevel                         -> PLAYER::GetWaterLevel
#pragma once

#include "base/maths/math_types.h"

class PLAYER;

int STANDIN_playerIsNearPointLate(const PLAYER* player, const VEC3& point);
int STANDIN_playerIsNearPoint(const PLAYER* player, const VEC3& point);
float STANDIN_playerWaterLevel();
void STANDIN_setPlayerWaterLevel(float level);
