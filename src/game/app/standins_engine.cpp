// Stand-ins for the rendering engine's frame, immediate mode and global
// resources, until the engine's draw path and render contexts are wired in.
#include "game/app/call_trace.h"
#include "game/app/standins.h"

void STANDIN_engineInitGlobals() {
    GAME_noteCall("engine globals");
}

void STANDIN_immediateFrameStart() {
    GAME_noteCall("LM_immFlip");
}

// Becomes: make the "World" context current, LMCONTEXT_renderFrame, make it
// current again.
void STANDIN_renderEngineFrame() {
    GAME_noteCall("LMCONTEXT_renderFrame");
}

void STANDIN_drawBlackScreen() {
    GAME_noteCall("black screen");
}

void STANDIN_engineReleaseGlobals() {
    GAME_noteCall("engine release");
}
