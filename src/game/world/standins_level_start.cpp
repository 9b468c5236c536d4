// Stand-ins for calls into parts of the game not built yet; see the header.
#include "game/world/standins_level_start.h"

void STANDIN_resetSaveRecord() {}
void STANDIN_closeInGamePage() {}
void STANDIN_unloadLevel() {}
void STANDIN_spawnPlayer() {}
int STANDIN_findSection(int32_t) {
    return 0;
}
void STANDIN_setCurrentSection(int32_t, int32_t, int32_t) {}
