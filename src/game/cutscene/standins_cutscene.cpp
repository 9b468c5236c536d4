#include "game/cutscene/standins_cutscene.h"

namespace {
uint32_t g_cutsceneGameMode = 0;
}  // namespace

uint32_t STANDIN_gameModeWord() {
    return g_cutsceneGameMode;
}

void STANDIN_setGameModeWord(uint32_t word) {
    g_cutsceneGameMode = word;
}

float STANDIN_gameMinimumHealth() {
    return -1.0f;
}
