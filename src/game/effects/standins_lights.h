// STAND-IN for the model lighting of the visual effects (LIGHTS_lightModel),
// which is not built yet: it counts its calls so that tests see a driven model
// lit once per ragdoll sub-step. Goes when the lights land.
#pragma once

#include <cstdint>

struct CELL;

// Lights a model instance for the frame from the cell's lights.
void LIGHTS_lightModel(void* model, CELL* cell, int32_t first, int32_t second);
// Calls so far.
int32_t STANDIN_lightModelCalls();
