// Stand-ins for the front end's background level, and the player's readiness,
// until the front end and the player land.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

// The front end's background level is selected only as far as the front end
// sees it: no level is loaded behind the pages until the front end exists.
void STANDIN_levelSelectBackground() {
    STANDIN_STATE* state = STANDIN_get();
    if (state->backgroundSelected) return;
    GAME_noteCall("LEVEL::Select m01");
    state->backgroundSelected = 1;
}
