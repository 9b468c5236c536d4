// STAND-IN for what the profile page calls and the game does not have yet:
//   STANDIN_playerApplyCheckpoint -> PLAYER::ApplyCheckpoint: the record is kept as the game's
//                            pending checkpoint record, which the level load hands on
// The call is noted in the game's call trace.
#pragma once

#include <cstdint>

// The 34-word checkpoint record handed to the player; 1 when applied.
int STANDIN_playerApplyCheckpoint(const uint32_t* record);
