// Stand-in for targeting as the game update sees it.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

void STANDIN_targetUpdate(float dt) {
    GAME_noteCall("TARGET::Update", dt);
}
