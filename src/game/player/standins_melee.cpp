/*
 * Passes the label straight to the step recorder; no view changes.
 */
#include "game/player/standins_melee.h"

#include "game/player/player_steps.h"

void STANDIN_wumoView(const char* what) {
    PLAYER_noteStep(what);
}
