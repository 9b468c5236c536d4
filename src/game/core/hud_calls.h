// The HUD calls that floors below the UI make (fire zones, the player, the characters): the HUD
// screen defines them, and each does nothing while there is no HUD.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

// Lights the damage direction indicator that the world direction falls on.
void HUD_flashDirection(const VEC3& direction);
// The meter of a character whose health shows on the HUD: its fill in percent, showing it with
// the value of its label, and fading it out.
void HUD_setMeter(float percent);
void HUD_show(int32_t value);
void HUD_hideMeter();
