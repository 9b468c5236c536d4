// One number for where everything that moves stands at the end of a level: the poses of player1,
// the people and the furniture, hashed so that two runs of the same input can be compared.
#pragma once

#include <cstdint>

// FNV-1a over each entity's position (and player1's heading) of the "Players", "NPCS" and
// "Furniture" managers, in their order; the offset basis when there is none.
uint64_t GAME_stateHash();
// Writes "state: hash <16 hex digits> player <x> <y> <z> heading <h>" when player1 exists.
void GAME_printStateHash();
