/*
 * Logs each patrol trigger fired by its hexadecimal id, and reports every trigger as done already.
 */
#include "game/npc/standins_npc.h"

#include <cstdio>

#include "game/core/call_trace.h"

void STANDIN_patrolFireTrigger(uint32_t triggerId) {
    char note[48];
    std::snprintf(note, sizeof note, "patrol trigger %08x", static_cast<unsigned>(triggerId));
    GAME_noteCall(note);
}

int STANDIN_patrolTriggerDone(uint32_t) {
    return 1;
}
