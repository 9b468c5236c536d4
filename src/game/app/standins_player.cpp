// Stand-ins for the player, weapons and targeting.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

int STANDIN_playerIsAlive() {
    return STANDIN_get()->playerAlive;
}

int STANDIN_playerIsDead() {
    return STANDIN_get()->playerDead;
}

int STANDIN_playerIsPauseBlocked() {
    return STANDIN_get()->pauseBlocked;
}

int STANDIN_slowMotion() {
    return STANDIN_get()->slowMotion;
}

void STANDIN_targetUpdate(float dt) {
    GAME_noteCall("TARGET::Update", dt);
}

uint32_t STANDIN_playerUnarmedWord() {
    return STANDIN_get()->playerUnarmedWord;
}

uint32_t STANDIN_playerState() {
    return STANDIN_get()->playerState;
}

uint32_t STANDIN_playerCoverWord() {
    return STANDIN_get()->playerCoverWord;
}
