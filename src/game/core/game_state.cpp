/*
 * Keeps the global state record and manages the save record an instance owns. Creating overwrites
 * the pointer without freeing it, so release an instance before creating it again.
 */
#include "game/core/game_state.h"

#include "base/maths/random.h"
#include "base/memory/memory_pool.h"

GAME_STATE_RECORD GAME_STATE;

namespace {

uint32_t* newGameSaveRecord() {
    auto* record = static_cast<uint32_t*>(MEM_allocThreadPoolFlagged(GAMEINST_SAVE_WORDS * sizeof(uint32_t)));
    if (record != nullptr) record[0] = GAMEINST_SAVE_EMPTY;
    return record;
}

}  // namespace

void GAMEINST_create(GAMEINST* instance) {
    instance->flags = 0;
    if (GAME_STATE.instance == nullptr) GAME_STATE.instance = instance;
    instance->gameTime = 0.0f;
    instance->spare = 0;
    instance->saveRecord = newGameSaveRecord();
    // Going through int32_t keeps a negative time defined; 16.7 ms seeds with 16.
    RAND_seed(static_cast<uint32_t>(static_cast<int32_t>(GAME_STATE.frameTimeMs)));
}

void GAMEINST_resetSaveRecord(GAMEINST* instance) {
    if (instance->saveRecord != nullptr) MEM_freeMemory(instance->saveRecord);
    instance->saveRecord = newGameSaveRecord();
}

void GAME_requestLevelEnd() {
    if (GAME_STATE.instance != nullptr) GAME_STATE.instance->flags |= GAMEINST_END_REQUESTED;
    GAME_STATE.nextLevelRequested = 1;
}

void GAMEINST_release(GAMEINST* instance) {
    if (instance->saveRecord != nullptr) MEM_freeMemory(instance->saveRecord);
    // Cleared so that a second release or a later reset does not free the block twice.
    instance->saveRecord = nullptr;
}
