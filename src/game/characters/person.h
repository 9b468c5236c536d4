// What the world's collision and the ragdolls read of the people in it: the player, a
// character or a corpse, found by their records (null or 0 for any other entity).
#pragma once

#include "game/cells/cell_entity.h"

class CHARANIM;
struct MOTIONBODY;
struct RAGDOLL;

// The motion body of a character or a corpse (the player's goes through the player hooks).
MOTIONBODY* PERSON_body(CELL_ENTITY* entity);
// The animation object of the player, a character or a corpse.
CHARANIM* PERSON_animation(CELL_ENTITY* entity);
// The ragdoll record of the player or a corpse.
RAGDOLL* PERSON_ragdoll(CELL_ENTITY* entity);
// The floor height under the player (its feet), a character or a corpse.
float PERSON_floorHeight(CELL_ENTITY* entity);
// A character other bodies collide with: enabled and alive.
bool PERSON_collidable(CELL_ENTITY* entity);
