// Stand-ins for the visual effects' start-up and shutdown steps.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_effectsInit() {
    GAME_noteCall("effects init");
}

void STANDIN_effectsShutdown() {
    GAME_noteCall("effects shutdown");
}
