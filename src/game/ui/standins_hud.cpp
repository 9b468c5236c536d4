/*
 * One shared record, built with its defaults on the first call.
 */
#include "game/ui/standins_hud.h"

STANDIN_HUD_PLAYER* STANDIN_hudPlayer() {
    static STANDIN_HUD_PLAYER player;
    return &player;
}
