// Cutscene commands that move, place, turn and animate the player and NPCs, top up the player's
// health and wake groups of NPCs.
#pragma once

#include <cstdint>

#include "game/cutscene/cutscene_command.h"

class ENTITY;

// The NPC of that name id in the NPC entity manager, or null.
ENTITY* CUTSCENE_findNpc(uint32_t nameId);
