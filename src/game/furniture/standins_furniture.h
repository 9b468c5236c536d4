// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game or of the engine, keeps the
// least state the furniture needs and does nothing else.
//   STANDIN_furnCreateEffect       -> a particle entity of a definition at a
//                                     position, started (PARTICLES, subsystem 9)
//   STANDIN_furnDeleteEffect       -> the particle entity's stop, detach and delete
//   STANDIN_furnAttachProjectile   -> PROJECTILE::Attach (the armoury)
//   STANDIN_furnUnit               -> the armoury setting "furniture_unit"
//   STANDIN_furnAddDecal           -> the hit effects' bullet decal put on an instance's list
//   STANDIN_furnDrawDecals         -> the decal system's draw of a list with a matrix
//   STANDIN_furnFreeDecals         -> the decal system's release of a list
//   STANDIN_furnPlayerShot         -> the player's count of shots that hit furniture
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;
struct CELL;

// A token standing for the particle entity; counted (tests read the counts).
void* STANDIN_furnCreateEffect(uint32_t definition, const VEC3& position);
void STANDIN_furnDeleteEffect(void* effect);
int32_t STANDIN_furnEffectsCreated();
int32_t STANDIN_furnEffectsLive();
// Counts the projectiles asked for (`live` the second argument).
void STANDIN_furnAttachProjectile(class FURNITURE* instance, uint32_t projectileId, int live);
int32_t STANDIN_furnProjectilesAttached();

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

// 1000.0 unless a test set another value.
float STANDIN_furnUnit();
void STANDIN_furnSetUnit(float unit);

// The armoury's pickup records (ARMOURY pickup lists, found by id in their
// four lists in order) as far as the pickups read them.
//   STANDIN_furnFindPickupType     -> the armoury's pickup lookup by id
//   STANDIN_furnSpawnWeaponModel   -> ARMOURY::CreateWeaponModel
struct STANDIN_PICKUP_TYPE {
    uint32_t id;
    int32_t kind;  // 3 with sub-kind 2: a dispenser
    int32_t subKind;
    float openTime;     // the lid's opening and closing time
    uint32_t itemId;    // the item type a dispenser hands out
    uint32_t itemKind;  // 0: the item is laid flat
};
const STANDIN_PICKUP_TYPE* STANDIN_furnFindPickupType(uint32_t id);
// Adds a record to the stand-in's lists (tests); null clears them.
void STANDIN_furnAddPickupType(const STANDIN_PICKUP_TYPE* type);
class FURNITURE;
FURNITURE* STANDIN_furnSpawnWeaponModel(uint32_t itemId, CELL* cell, const VEC3& position);
