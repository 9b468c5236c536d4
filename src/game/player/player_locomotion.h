// The input actions the player's movement reads, and the fidget memory shared by every player.
#pragma once

#include <cstdint>

constexpr int PLAYER_ACTION_WALK = 53;
constexpr int PLAYER_ACTION_COVER = 56;
constexpr int PLAYER_ACTION_SLOW_MOTION = 57;
constexpr int PLAYER_ACTION_CROUCH = 63;

// The fidget played last: 0 B, 1 C, 2 A (the start).
void PLAYER_setLastFidget(int32_t index);
int32_t PLAYER_lastFidget();
