// Stand-ins for the visual effects: lights, hit effects and particles.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_effectsInit() {
    GAME_noteCall("effects init");
}

void STANDIN_lightsUpdate(float dt) {
    GAME_noteCall("LIGHTS_updateTemporary", dt);
}

void STANDIN_effectsShutdown() {
    GAME_noteCall("effects shutdown");
}
