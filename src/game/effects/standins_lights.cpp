/*
 * Counts the lighting calls in one process-wide total and ignores their arguments.
 */
#include "game/effects/standins_lights.h"

namespace {

int32_t g_lightModelCalls = 0;

}  // namespace

void LIGHTS_lightModel(void*, CELL*, int32_t, int32_t) {
    ++g_lightModelCalls;
}

int32_t STANDIN_lightModelCalls() {
    return g_lightModelCalls;
}
