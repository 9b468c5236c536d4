// The game's state as a level load starts from it, for the tests and benchmarks that load levels
// in their own process: the loader threads follow the current data tree (they outlive one
// test), a fresh game state that allows loading, no frame limit and no load under way.
#pragma once

#include "base/system/thread.h"
#include "game/app/game_main.h"
#include "game/core/game_state.h"
#include "game/level/level_load.h"

namespace test_support {

inline void resetForLevelLoad() {
    THREAD_resetDirectories();
    GAME_STATE = GAME_STATE_RECORD{};
    GAME_STATE.loadingAllowed = 1;
    GAME_setFrameLimit(0);
    LEVEL::ResetLoadingState();
}

}  // namespace test_support
