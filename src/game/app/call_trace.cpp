/*
 * Passes a noted step and its dt to the one installed observer, if any.
 */
#include "game/app/call_trace.h"

namespace {
GAME_CALL_OBSERVER g_gameCallObserver;
}

void GAME_setCallObserver(GAME_CALL_OBSERVER observer) {
    g_gameCallObserver = observer;
}

void GAME_noteCall(const char* step, float dt) {
    if (g_gameCallObserver != nullptr) g_gameCallObserver(step, dt);
}
