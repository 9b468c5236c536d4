#include "game/ui/standins_lay.h"

#include "game/core/call_trace.h"

namespace {

STANDIN_LAY_CALLS g_layCalls;

}  // namespace

void STANDIN_scriptRunList(const void* list) {
    GAME_noteCall("SCRIPT::RunList");
    g_layCalls.runLists += 1;
    g_layCalls.lastList = list;
}

STANDIN_LAY_CALLS* STANDIN_layCalls() {
    return &g_layCalls;
}
