// The HUD calls that floors below the UI make (fire zones, the player, the characters): the HUD
// screen defines them, and each does nothing while there is no HUD.
#pragma once

#include "base/maths/math_types.h"

// Lights the damage direction indicator that the world direction falls on.
void HUD_flashDirection(const VEC3& direction);
