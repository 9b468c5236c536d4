/*
 * Reads the instance's clock afresh on each call, caching nothing.
 */
#include "game/nav/game_clock.h"

#include "game/core/game_state.h"

float GAMECLOCK_now() {
    const GAMEINST* instance = GAME_STATE.instance;
    return instance != nullptr ? instance->gameTime : 0.0f;
}
