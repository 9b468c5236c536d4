// Stand-ins for the game words that cutscene commands read, until their owners land.
#pragma once

#include <cstdint>

// The game's mode word (bits 0 and 1 together keep PlayerResume from resuming) and the minimum
// health that a killed player is set to.
uint32_t STANDIN_gameModeWord();
void STANDIN_setGameModeWord(uint32_t word);
float STANDIN_gameMinimumHealth();
