// Entry points of subsystems that are not built yet, each reached through the
// smallest stand-in that lets the start-up, the frame loop and the game update
// run. Every stand-in reports its call (call_trace.h) and otherwise does
// nothing, or answers from STANDIN_STATE. Each group lives in its own file
// (standins_<subsystem>.cpp) and goes when the real module lands: its calls
// then go to the module's own entry points.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

// What the stand-ins answer. Tests set it; the program keeps the defaults.
struct STANDIN_STATE {};

STANDIN_STATE* STANDIN_get();
void STANDIN_reset();

// --- Visual effects (standins_effects.cpp) ------------------------------------------------
void STANDIN_effectsInit();
void STANDIN_effectsShutdown();
