// Stand-ins for slow motion and targeting as the game update sees them.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

int STANDIN_slowMotion() {
    return STANDIN_get()->slowMotion;
}

void STANDIN_targetUpdate(float dt) {
    GAME_noteCall("TARGET::Update", dt);
}
