// Stand-ins for the rendering engine's frame and global resources, until the
// engine's draw path and render contexts are wired in.
#include "game/app/standins.h"
#include "game/core/call_trace.h"
#include "lm/context/lm_game_contexts.h"

void STANDIN_engineInitGlobals() {
    GAME_noteCall("engine globals");
}

// The engine's frame through the game's context slots ("World" current before
// and after).
void STANDIN_renderEngineFrame() {
    GAME_noteCall("LMCONTEXT_renderFrame");
    CONTEXT_renderFrame();
}

void STANDIN_engineReleaseGlobals() {
    GAME_noteCall("engine release");
}
