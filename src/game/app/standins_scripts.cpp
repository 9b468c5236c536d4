// Stand-ins for triggers, timers, cutscenes, cameras, the movie player and
// screenshot capture.
#include "game/app/call_trace.h"
#include "game/app/standins.h"

void STANDIN_scriptsInit() {
    GAME_noteCall("CAMERA::Init");
}

void STANDIN_triggersUpdate(float dt) {
    GAME_noteCall("TRIGGER::UpdateActive", dt);
}

void STANDIN_timersUpdate(float dt) {
    GAME_noteCall("TIMER::UpdateAll", dt);
}

int STANDIN_cutscenesUpdate(float dt) {
    GAME_noteCall("CUTSCENE_update", dt);
    return STANDIN_get()->cutsceneResult > -1.0f ? 1 : 0;
}

int STANDIN_screenshotCapturing() {
    return STANDIN_get()->capturing;
}

int STANDIN_moviePlaying() {
    return STANDIN_get()->moviePlaying;
}

void STANDIN_movieOpen() {
    GAME_noteCall("MOVIE_open");
}
