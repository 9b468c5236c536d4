// What the player shows and plays of itself: the sounds of "GLOBAL_EFFECTS" at its body, the
// screen's black fade at death, the hit flash and the blood of its wounds. Each call is noted in
// the step recorder, which the order tests read.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class PLAYER;

// A sample of "GLOBAL_EFFECTS" played at the player.
void PLAYER_playSound(PLAYER* player, const char* sample);
// A record of the black fade slot of the screen effects: kind 3 brings the black in over the
// length (the screen is black when the death delay runs out), kind 5 takes a black fade out.
void PLAYER_screenFade(uint32_t delayFrames, float length, int32_t kind);
// The next screen-flash slot, at that strength: no rise, held 0.05 s, gone after 0.25 s more.
void PLAYER_hitFlash(float strength);
// A blood effect of the shared body blood (variant 0 or 1) at the point, along the direction
// when one is given.
void PLAYER_blood(const VEC3& at, const VEC3* direction, int32_t variant);
