// Stand-ins for characters and animation, NPCs and speech, animated
// furniture, and ragdolls.
#include "game/app/call_trace.h"
#include "game/app/standins.h"

void STANDIN_charactersInit() {
    GAME_noteCall("CHARS_load");
}

void STANDIN_animationUpdate(float dt) {
    GAME_noteCall("animation step", dt);
}

void STANDIN_npcUpdate(float dt) {
    GAME_noteCall("NPC stimuli", dt);
}

void STANDIN_speechUpdate(float dt) {
    GAME_noteCall("speech timers", dt);
}

void STANDIN_animatedFurnitureUpdate(float dt) {
    GAME_noteCall("ANIMATE_updateAll", dt);
}

void STANDIN_ragdollsUpdate(float dt) {
    GAME_noteCall("RAGDOLL_update", dt);
}
