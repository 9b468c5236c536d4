#include "game/ui/standins_hud.h"

#include "game/cutscene/standins_cutscene.h"

STANDIN_HUD_PLAYER* STANDIN_hudPlayer() {
    static STANDIN_HUD_PLAYER player;
    return &player;
}

void STANDIN_hudLevelPlayer(int placed) {
    static STANDIN_PLAYER1 player;
    if (placed == 0) {
        if (GAME_getPlayer1() == &player) STANDIN_setPlayer1(nullptr);
        *STANDIN_player1Hud() = STANDIN_PLAYER1_HUD{};
        return;
    }
    player = STANDIN_PLAYER1{};
    player.health = 100.0f;
    STANDIN_PLAYER1_HUD* hud = STANDIN_player1Hud();
    *hud = STANDIN_PLAYER1_HUD{};
    hud->hasWeapon = 1;
    hud->loadedRounds = 15;
    hud->spareRounds = 45;
    STANDIN_setPlayer1(&player);
}
