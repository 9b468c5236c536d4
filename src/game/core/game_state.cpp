#include "game/core/game_state.h"

GAME_STATE_RECORD GAME_STATE;
