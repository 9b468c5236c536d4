// Stand-ins for the NPC stimuli and speech timers of the game update.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_npcUpdate(float dt) {
    GAME_noteCall("NPC stimuli", dt);
}

void STANDIN_speechUpdate(float dt) {
    GAME_noteCall("speech timers", dt);
}
