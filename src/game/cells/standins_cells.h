// STAND-INS for the calls the cells and portals make into parts of the game and
// the engine that are not built yet. Each keeps only what the cell code reads
// back, and is replaced by the real call when its owner lands:
//   STANDIN_hideEntityRender       -> a character's model lighting off and its render instance
//       off the "World" list (furniture does its own: FURNITURE_hideRender)
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
class ENTITY;

void STANDIN_hideEntityRender(ENTITY* entity);
