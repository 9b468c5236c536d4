/*
 * Forwards noted step names synchronously to one program-wide observer, or drops them while none
 * is set.
 */
#include "game/player/player_steps.h"

namespace {

PLAYER_STEP_OBSERVER g_playerStepObserver = nullptr;

}  // namespace

void PLAYER_setStepObserver(PLAYER_STEP_OBSERVER observer) {
    g_playerStepObserver = observer;
}

void PLAYER_noteStep(const char* step) {
    if (g_playerStepObserver != nullptr) g_playerStepObserver(step);
}
