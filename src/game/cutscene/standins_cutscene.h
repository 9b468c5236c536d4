// Stand-ins for the game words and NPC records that cutscene commands read, until their owners
// land. Each names the real entry point it stands for:
//   STANDIN_gameModeWord / STANDIN_gameMinimumHealth -> the game's mode word and minimum health
//   STANDIN_npcPlace     -> the NPC placement (model translation, CELL_ENTITY::UpdateCellAtPosition,
//                           CHAR::ClearMoveTarget, the fall state reset)
//   STANDIN_npcPosition / STANDIN_npcHeading -> a character model's translation and heading
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

// The game's mode word (bits 0 and 1 together keep PlayerResume from resuming) and the minimum
// health that a killed player is set to.
uint32_t STANDIN_gameModeWord();
void STANDIN_setGameModeWord(uint32_t word);
float STANDIN_gameMinimumHealth();

// NPC placement: the stand-in keeps where it put each NPC, which the two getters answer (an NPC
// never placed answers its entity position and heading 0).
void STANDIN_npcPlace(ENTITY* npc, const VEC3& at, float heading);
VEC3 STANDIN_npcPosition(ENTITY* npc);
float STANDIN_npcHeading(ENTITY* npc);
// Forgets the placements (tests, level unload).
void STANDIN_cutsceneNpcReset();
