// Stand-ins for the level load's and unload's calls into parts not built yet;
// see the header.
#include "game/level/standins_level_load.h"

#include "game/app/standins.h"
#include "game/cells/cell.h"
#include "game/cells/section.h"
#include "game/core/call_trace.h"

void STANDIN_levelComponent(const char* name) {
    GAME_noteCall(name);
}
