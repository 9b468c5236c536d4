// Stand-in for the player's checkpoint; see the header.
#include "game/ui/standins_profiles.h"

#include "game/core/call_trace.h"
#include "game/core/game_state.h"

#include <cstring>

// Copies a non-empty checkpoint record over the game instance's save record; a null or
// empty-marked record returns 0, while a missing instance still returns 1.
int STANDIN_playerApplyCheckpoint(const uint32_t* record) {
    GAME_noteCall("PLAYER::ApplyCheckpoint");
    GAMEINST* instance = GAME_STATE.instance;
    if (record == nullptr || record[0] == GAMEINST_SAVE_EMPTY) return 0;
    if (instance != nullptr && instance->saveRecord != nullptr) {
        std::memcpy(instance->saveRecord, record, GAMEINST_SAVE_WORDS * sizeof(uint32_t));
    }
    return 1;
}
