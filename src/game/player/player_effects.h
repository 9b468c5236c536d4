// What the player shows and plays of itself: the sounds of "GLOBAL_EFFECTS" at its body, the
// screen's black fade at death, the hit flash and the blood of its wounds. Each call is noted in
// the step recorder, which the order tests read.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class PLAYER;
struct SOUNDREF;

// A sample of "GLOBAL_EFFECTS" played at the player.
void PLAYER_playSound(PLAYER* player, const char* sample);
// A sound of the armoury (a box's own sample) played at the player, as his own sound; an empty
// reference plays nothing.
void PLAYER_playSoundRef(PLAYER* player, const SOUNDREF* sound);
// True while none of the player's own sounds plays: a grunt or a swing waits for the last one
// to end rather than stacking on it.
bool PLAYER_isVoiceSilent(const PLAYER* player);
// A record of the black fade slot of the screen effects: kind 3 brings the black in over the
// length (the screen is black when the death delay runs out), kind 5 takes a black fade out.
void PLAYER_screenFade(uint32_t delayFrames, float length, int32_t kind);
// The next screen-flash slot, at that strength: no rise, held 0.05 s, gone after 0.25 s more.
void PLAYER_hitFlash(float strength);
// A blood effect of the shared body blood (variant 0 or 1) at the point, along the direction
// when one is given.
void PLAYER_blood(const VEC3& at, const VEC3* direction, int32_t variant);
