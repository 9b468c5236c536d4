// Stand-ins for the visual effects: flashes, screen fades and tint, lights,
// fog, projectors, hit effects and particles.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_effectsInit() {
    GAME_noteCall("effects init");
}

void STANDIN_flashUpdate(float dt) {
    GAME_noteCall("FLASH_update", dt);
}

void STANDIN_fadeUpdate(float dt) {
    GAME_noteCall("FADE_update", dt);
}

void STANDIN_screenFogUpdate(float dt) {
    GAME_noteCall("SCREENFOG_update", dt);
}

void STANDIN_projectorsUpdate(float dt) {
    GAME_noteCall("PROJECTOR_updateAll", dt);
}

void STANDIN_effectsShutdown() {
    GAME_noteCall("effects shutdown");
}
