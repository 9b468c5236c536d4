// Stand-ins for the player, weapons, targeting and controls.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_controlsLoadSettings() {
    GAME_noteCall("CONTROLS::LoadSettings");
}

void STANDIN_controlsUpdate() {
    GAME_noteCall("CONTROLS::Update");
}

int STANDIN_pauseActionActive() {
    return STANDIN_get()->pauseActionActive;
}

int STANDIN_controlsActionActiveAnyPad(int action) {
    return action >= 0 && action < 32 ? static_cast<int>((STANDIN_get()->activeActions >> action) & 1u) : 0;
}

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

void STANDIN_weaponsInit() {
    GAME_noteCall("ARMOURY::Init");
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
