// One number for where everything that moves stands at the end of a level: the poses and states
// of player1, the people, the corpses and the furniture, hashed so that two runs of the same
// input can be compared.
#pragma once

#include <cstdint>

// FNV-1a, in the managers' order, over: each entity of "Players" (position, health), of "NPCS"
// (position, heading, health, dead or not), of "CORPSEs" (both points of the body) and of
// "Furniture" (position and orientation), then player1's heading; the offset basis when there
// is none.
uint64_t GAME_stateHash();

struct GAME_STATE_COUNTS {
    int32_t npcs;     // characters of "NPCS"
    int32_t dead;     // of them, the dead
    int32_t corpses;  // entities of "CORPSEs"
};
GAME_STATE_COUNTS GAME_stateCounts();

// Writes "state: hash <16 hex digits> player <x> <y> <z> heading <h> npcs <n> dead <d> corpses <c>"
// when player1 exists.
void GAME_printStateHash();
