// Weapons lying in the world: the loose furniture objects that a character's dropped weapon
// becomes, and the weapon models a level places. Each knows its armoury type and the rounds it
// carries, so that the player can take it (PLAYER::TakeWorldWeapon).
#pragma once

#include <cstdint>

class ENTITY;
class FURNITURE;
class WeaponType;
class WeaponInstance;

// The armoury type of a weapon lying in the world, with the rounds it carries; null for anything
// that is no such weapon: not furniture, held by someone, a thrown object in flight, or a model
// that is no weapon type's. A weapon the level placed is known by its model and carries what the
// type gives a fresh one (a gun its clips and a full clip, a throwable its default count).
const WeaponType* WORLDWEAPON_type(ENTITY* entity, int32_t* rounds);
// Makes the object a weapon of the type carrying the rounds.
void WORLDWEAPON_set(FURNITURE* object, const WeaponType* type, int32_t rounds);
// What a weapon instance carries when it leaves its owner: a gun's clip and reserve, a
// throwable's count, nothing for a blade.
int32_t WORLDWEAPON_roundsOf(const WeaponInstance* weapon);
// What a weapon of the type carries fresh from the level.
int32_t WORLDWEAPON_freshRounds(const WeaponType* type);
