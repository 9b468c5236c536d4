// Stand-ins for calls into parts of the game not built yet; see the header.
#include "game/entities/standins_level_start.h"

void STANDIN_spawnPlayer() {}
