// Stand-ins for cutscenes, whether a movie plays and screenshot capture.
#include "game/app/standins.h"
#include "game/core/call_trace.h"

int STANDIN_cutscenesUpdate(float dt) {
    GAME_noteCall("CUTSCENE_update", dt);
    return STANDIN_get()->cutsceneResult > -1.0f ? 1 : 0;
}

int STANDIN_screenshotCapturing() {
    return STANDIN_get()->capturing;
}
