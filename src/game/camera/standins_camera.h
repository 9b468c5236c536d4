// STAND-INS for what the cameras read of parts of the game that are not built yet. Each keeps
// only what the cameras use and goes when its owner lands:
//   STANDIN_cameraPlayerEntity, STANDIN_cameraPlayerUpdate, STANDIN_cameraPlayerForget
//       -> "player1" of the "PLAYERS" manager (its position and its walk); until then a
//          walker placed at the current section's start that the movement actions move
//   STANDIN_cameraPlayerAnchor     -> the player's camera anchor
//   STANDIN_cameraPlayerIdleTime   -> the player's idle time
//   STANDIN_cameraPlayerAlive      -> the player's alive test
//   STANDIN_cameraPlayerHeading    -> the heading of "player1" (degrees)
//   STANDIN_cameraEntityHeading    -> the heading of a character's or corpse's model (degrees)
//   COVER_RECORD                   -> the player's cover state (camera factor, side values,
//       facing flag, distance)
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;

// What the player camera reads and writes of the player's cover.
struct COVER_RECORD {
    float cameraFactor;
    int32_t facing;     // the cover faces away: distances are measured from 180 degrees
    float sideValue;    // the side the cover wants the look-at point on
    float currentSide;  // eased towards the wanted side
    float previousSide;
    float distance;  // the eye's radius in cover
};

// The entity "player1" stands for, or null (no running level, or another name).
ENTITY* STANDIN_cameraPlayerEntity(uint32_t nameId);
// Once a frame while a level runs: the walker takes its place and follows the movement actions.
void STANDIN_cameraPlayerUpdate(float dt);
// The level is gone: the walker is placed afresh in the next one.
void STANDIN_cameraPlayerForget();
bool STANDIN_cameraPlayerPosition(VEC3* out);
void STANDIN_cameraPlayerAnchor(VEC3* out);
float STANDIN_cameraPlayerIdleTime();
int STANDIN_cameraPlayerAlive();
float STANDIN_cameraPlayerHeading();
float STANDIN_cameraEntityHeading(const ENTITY* entity);

// What tests set.
void STANDIN_cameraSetPlayer(const VEC3& position, float idleTime);
