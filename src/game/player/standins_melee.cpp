#include "game/player/standins_melee.h"

#include "game/player/standins_player.h"

void STANDIN_wumoView(const char* what) {
    PLAYER_noteStep(what);
}
