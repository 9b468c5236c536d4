// STAND-INS for two steps of the player's weapon use whose behaviour is not worked out yet. Each
// records its call through PLAYER_noteStep (or does nothing) and goes when its step is written:
//   STANDIN_playerCoverFireStep -> the cover fire step of the cover state machine (a shot taken
//                                  from cover; the cover code has no such step yet)
//   STANDIN_playerIdleTurnStep  -> the idle-turn step: the turn on the spot once the aim offset
//                                  passes its limit (only its turn set-up and the side-turn
//                                  choice of the aim code exist)
#pragma once

class PLAYER;

void STANDIN_playerCoverFireStep(PLAYER* player);
void STANDIN_playerIdleTurnStep(PLAYER* player);
