// STAND-INS for what the player's weapon use calls of modules being built beside it. Each does the
// least its caller needs and records its call through PLAYER_noteStep; the comment names the
// real entry point:
//   STANDIN_playerChoosePoseSet   -> the weapon pose set chooser (Choose by mode); it writes the
//                                    pistol's one-handed set, or its dual set, for every gun
//   STANDIN_playerDrawStanceSet   -> Apply stance table and the idle choice of the pose sets
//   STANDIN_playerUpdateAimTarget -> PLAYER::UpdateAimTarget: the shot target is the point under
//                                    the crosshair in the view's centre
//   STANDIN_playerAimAtHeading    -> PLAYER::AimAtHeading
//   STANDIN_playerCameraAimHeading-> PLAYER::GetCameraAimHeading (the body's heading)
//   STANDIN_playerRaiseValue      -> PLAYER::GetRaiseValue (0: the arms are not held up by aim)
//   STANDIN_playerAimTilt         -> PLAYER::UpdateAimTilt clearing the arm tilt
//   STANDIN_playerCoverFireStep   -> the cover fire step of the cover state machine
//   STANDIN_playerIdleTurnStep    -> the idle-turn step
#pragma once

#include <cstdint>

class PLAYER;

void STANDIN_playerChoosePoseSet(PLAYER* player, int32_t mode);
void STANDIN_playerDrawStanceSet(PLAYER* player);
void STANDIN_playerUpdateAimTarget(PLAYER* player, int32_t force);
void STANDIN_playerAimAtHeading(PLAYER* player, float heading);
float STANDIN_playerCameraAimHeading(PLAYER* player);
float STANDIN_playerRaiseValue(PLAYER* player);
void STANDIN_playerAimTilt(PLAYER* player);
void STANDIN_playerCoverFireStep(PLAYER* player);
void STANDIN_playerIdleTurnStep(PLAYER* player);
