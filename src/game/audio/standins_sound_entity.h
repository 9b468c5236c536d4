// Stand-in for what sound entities read from a module that is not built yet:
// the listener (the camera of the active view and its cell). It goes when the
// cameras land; sound entities then ask the active view's camera.
#pragma once

#include "base/maths/math_types.h"

struct CELL;

// The listener's position and current cell (null: none).
void SOUNDSTANDIN_listener(VEC3* position, CELL** cell);

// What the stand-in answers (tests).
void SOUNDSTANDIN_setListener(const VEC3& position, CELL* cell);
void SOUNDSTANDIN_reset();
