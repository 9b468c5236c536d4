// What the stand-ins answer (standins.h); goes with the last stand-in file.
#include "game/app/standins.h"

namespace {
STANDIN_STATE g_standinState;
}

STANDIN_STATE* STANDIN_get() {
    return &g_standinState;
}

void STANDIN_reset() {
    g_standinState = STANDIN_STATE{};
}
