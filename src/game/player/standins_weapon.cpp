// Stand-ins for two steps of the weapon use; see the header.
#include "game/player/standins_weapon.h"

#include "game/player/standins_player.h"

void STANDIN_playerCoverFireStep(PLAYER*) {
    PLAYER_noteStep("PLAYER::CoverFireStep");
}

void STANDIN_playerIdleTurnStep(PLAYER*) {}
