// Stand-in for the front end: the pause page's screen.
#include "game/app/game_main.h"
#include "game/app/standins.h"
#include "game/controls/controls.h"

#include <cstring>

// The pause page resumes the game on the pause action; the stand-in does the
// same so that a paused game can go on. The press that opened the page does not
// close it, and the game resumes only once the key is let go: resumed while it
// is down, the game's own pause check would take the same press and pause again.
void STANDIN_pauseScreenUpdate(const char* openPage) {
    STANDIN_STATE* state = STANDIN_get();
    if (!GAME_STATE.paused || std::strcmp(openPage, "PAUSE") != 0) {
        state->pausePageArmed = 0;
        state->pausePageClosing = 0;
        return;
    }
    const bool held = CONTROLS::IsActionActive(ACTION_PAUSE, CONTROLS_QUERY_HELD) != 0.0f;
    if (state->pausePageClosing) {
        if (held) return;
        state->pausePageClosing = 0;
        state->pausePageArmed = 0;
        GAME_setPaused(0);
    } else if (!held) {
        state->pausePageArmed = 1;
    } else if (state->pausePageArmed) {
        state->pausePageClosing = 1;
    }
}
