// Thrown and launched weapons in flight: a grenade, molotov or pipe bomb is a furniture object
// whose physics moves and bounces it, with a flight record (weapon.h, PROJECTILE::FLIGHT) and
// the flight below as its per-frame callback. The fuse runs down, contacts sound once per
// landing (or end the fuse on an explode-on-contact type), and the explosion sends a blast
// front outward over two phases through the object's cell and the cells its portals join:
// the first phase breaks and pushes furniture in sight, hurts characters and the player, the
// second finishes the blasted furniture and throws the corpses about.
//
// Main thread, from the furniture update.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"
#include "game/weapons/weapon.h"

struct CELL;
struct GAMESOUND;
class CELL_ENTITY;
class FURNITURE;
class WeaponTypeThrowable;

// Surfaces under a point, and the throwable's entries for them.
constexpr int32_t PROJECTILE_SURFACE_ATTACH = 0;
constexpr int32_t PROJECTILE_SURFACE_SOLID = 1;
constexpr int32_t PROJECTILE_SURFACE_MUD = 2;
constexpr int32_t PROJECTILE_SURFACE_WATER = 3;

// How far the blast front moves in one frame of each phase.
constexpr float PROJECTILE_FIRST_SHELL = 0.8f;
constexpr float PROJECTILE_SECOND_SHELL = 0.4f;

// Entity flags a blast uses: the furniture was reached in the first phase, and a finished
// object that carries its own weapon is hidden.
constexpr uint32_t PROJECTILE_FLAG_BLASTED = 0x200000;
constexpr uint32_t PROJECTILE_FLAG_SPENT = 0x4000000;

// The furniture callback of a thrown object.
void PROJECTILE_update(FURNITURE* object, float dt);
// The surface straight under the point (10 above to 100 below): solid also when nothing is
// there. With a water surface its height goes to waterHeight when given.
int32_t PROJECTILE_probeSurface(const VEC3& at, CELL* cell, float* waterHeight);
void PROJECTILE_surfaceEffect(FURNITURE* object, PROJECTILE::FLIGHT* flight);
// One frame of the blast front in one cell (cells that are not visible take none).
void PROJECTILE_blastCell(FURNITURE* object, CELL* cell, PROJECTILE::FLIGHT* flight);
// Where the blast comes from: the object's position with its model's centre offset.
VEC3 PROJECTILE_blastCentre(FURNITURE* object);
// Nothing stands between the blast centre (raised to at least 0.1 above the target) and the point.
bool PROJECTILE_hasLineOfSight(FURNITURE* object, const VEC3& target);
void PROJECTILE_pushFurniture(FURNITURE* object, FURNITURE* target, const PROJECTILE::FLIGHT* flight);
void PROJECTILE_hurtCharacter(CELL_ENTITY* character, float distanceSquared, const PROJECTILE::FLIGHT* flight);
void PROJECTILE_hurtPlayer(const VEC3& centre, float distanceSquared, const PROJECTILE::FLIGHT* flight);
void PROJECTILE_hitCorpse(CELL_ENTITY* corpse, const VEC3& centre, float distanceSquared,
                          const PROJECTILE::FLIGHT* flight);
// The sound a surface entry plays when the object lands on it; null when the entry has none
// (its line named a single sound).
const GAMESOUND* WEAPONTYPE_surfaceSound(const WeaponTypeThrowable* type, int32_t surface);
