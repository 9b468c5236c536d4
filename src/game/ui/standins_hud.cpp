#include "game/ui/standins_hud.h"

#include "game/cutscene/standins_cutscene.h"

STANDIN_HUD_PLAYER* STANDIN_hudPlayer() {
    static STANDIN_HUD_PLAYER player;
    return &player;
}

void STANDIN_hudLevelPlayer(int placed) {
    STANDIN_PLAYER1_HUD* hud = STANDIN_player1Hud();
    *hud = STANDIN_PLAYER1_HUD{};
    if (placed == 0) return;
    hud->hasWeapon = 1;
    hud->loadedRounds = 15;
    hud->spareRounds = 45;
}
