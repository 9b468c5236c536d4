// Stand-ins for the level code: the level table and selection, the level
// update and loader, entity managers, cells and objectives.
#include "game/app/call_trace.h"
#include "game/app/standins.h"
#include "game/world/level_global_entities.h"

int STANDIN_levelUpdate(float dtA, float) {
    GAME_noteCall("LEVEL::Update", dtA);
    return STANDIN_get()->levelUpdateResult;
}

void STANDIN_levelUnload() {
    GAME_noteCall("LEVEL::Unload");
    STANDIN_get()->levelFlags &= ~STANDIN_LEVEL_RUNNING;
}

void STANDIN_levelStartByName(const char* name) {
    GAME_noteCall("LEVEL_startByName");
    (void)name;
    STANDIN_get()->levelFlags |= STANDIN_LEVEL_LOAD_REQUESTED;
}

int STANDIN_levelStartNext() {
    GAME_noteCall("LEVEL_start next");
    return STANDIN_get()->nextLevelExists;
}

void STANDIN_levelSelectBackground() {
    STANDIN_STATE* state = STANDIN_get();
    if (state->backgroundSelected) return;
    GAME_noteCall("LEVEL::Select m01");
    state->backgroundSelected = 1;
    state->levelFlags |= STANDIN_LEVEL_BACKGROUND | STANDIN_LEVEL_LOAD_REQUESTED;
}

void STANDIN_levelRenderLoadingFrame() {
    GAME_noteCall("LEVEL::RenderLoadingFrame");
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

void STANDIN_entityFrameAdvance() {
    GAME_noteCall("entity frame");
}

void STANDIN_watcherUpdate(float dt) {
    GAME_noteCall("watcher manager", dt);
}

void STANDIN_soundEntitiesUpdate(float dt) {
    GAME_noteCall("Sound Entity manager", dt);
}

void STANDIN_cellUpdateTransition() {
    GAME_noteCall("CELL::UpdateTransition");
}

void STANDIN_objectivesUpdate() {
    GAME_noteCall("OBJECTIVE_update");
}

int STANDIN_playerReady() {
    const STANDIN_STATE* state = STANDIN_get();
    return state->playerExists && state->playerReady;
}
