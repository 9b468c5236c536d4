// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game and does nothing of its own.
//   STANDIN_resetSaveRecord   -> GAMEINST_resetSaveRecord(game instance)
//   STANDIN_closeInGamePage   -> the in-game UI closing its open page
//   STANDIN_unloadLevel       -> LEVEL::Unload
//   STANDIN_spawnPlayer       -> PLAYER::Spawn
//   STANDIN_findSection       -> SECTION::Find (non-zero when the section exists)
//   STANDIN_setCurrentSection -> SECTION::SetCurrent
#pragma once

#include <cstdint>

void STANDIN_resetSaveRecord();
void STANDIN_closeInGamePage();
void STANDIN_unloadLevel();
void STANDIN_spawnPlayer();
int STANDIN_findSection(int32_t id);
void STANDIN_setCurrentSection(int32_t id, int32_t a, int32_t b);
