// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game or of the engine, keeps the
// least state the furniture needs and does nothing else.
//   STANDIN_furnAddDecal           -> the hit effects' bullet decal put on an instance's list
//   STANDIN_furnDrawDecals         -> the decal system's draw of a list with a matrix
//   STANDIN_furnFreeDecals         -> the decal system's release of a list
//   STANDIN_furnPlayerShot         -> the player's count of shots that hit furniture
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;
struct CELL;

// A decal on the instance's list (head, count); its draws and frees are counted.
struct STANDIN_DECAL {
    VEC3 point;
    VEC3 normal;
    STANDIN_DECAL* next;
};
void STANDIN_furnAddDecal(class FURNITURE* instance, const VEC3& point, const VEC3& normal);
void STANDIN_furnDrawDecals(const STANDIN_DECAL* head, int32_t count, const MATRIX& world);
void STANDIN_furnFreeDecals(STANDIN_DECAL* head);
int32_t STANDIN_furnDecalsDrawn();
int32_t STANDIN_furnDecalsLive();
void STANDIN_furnPlayerShot();
int32_t STANDIN_furnPlayerShots();
