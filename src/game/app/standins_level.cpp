// Stand-ins for the level code not built yet: the front end's level choices,
// restarts, the watcher and objectives.
#include "game/app/standins.h"
#include "game/core/call_trace.h"
#include "game/entities/level_global_entities.h"

int STANDIN_levelStartNext() {
    GAME_noteCall("LEVEL_start next");
    return STANDIN_get()->nextLevelExists;
}

// The front end's background level is selected only as far as the front end
// sees it: no level is loaded behind the pages until the front end exists.
void STANDIN_levelSelectBackground() {
    STANDIN_STATE* state = STANDIN_get();
    if (state->backgroundSelected) return;
    GAME_noteCall("LEVEL::Select m01");
    state->backgroundSelected = 1;
}

void STANDIN_levelUpdateGlobalEntities() {
    GAME_noteCall("LEVEL::UpdateGlobalEntities");
    LEVEL::UpdateGlobalEntities();
}

void STANDIN_levelOfferFurthestRow(uint32_t row) {
    STANDIN_STATE* state = STANDIN_get();
    if (row > state->furthestRow) state->furthestRow = row;
}

void STANDIN_levelRequestRestart(int32_t restartValue) {
    GAME_noteCall("LEVEL restart");
    STANDIN_get()->restartValue = restartValue;
}

void STANDIN_watcherUpdate(float dt) {
    GAME_noteCall("watcher manager", dt);
}

int STANDIN_playerReady() {
    const STANDIN_STATE* state = STANDIN_get();
    return state->playerExists && state->playerReady;
}
