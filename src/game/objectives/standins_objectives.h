// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game.
//   STANDIN_currentSectionId    -> the id of the current section (SECTION, its
//                                  current number's record); 0 while none is current
//   STANDIN_setCurrentSectionId -> what SECTION::SetCurrent leaves behind (tests)
#pragma once

#include <cstdint>

uint32_t STANDIN_currentSectionId();
void STANDIN_setCurrentSectionId(uint32_t id);
