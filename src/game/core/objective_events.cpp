/*
 * Gathers event bits with OR, so a bit raised twice before a clear counts once.
 */
#include "game/core/objective_events.h"

namespace {

uint32_t g_objectiveEvents = 0;

}  // namespace

void OBJECTIVE_raiseEvent(uint32_t bits) {
    g_objectiveEvents |= bits;
}

uint32_t OBJECTIVE_eventWord() {
    return g_objectiveEvents;
}

void OBJECTIVE_clearEvents() {
    g_objectiveEvents = 0;
}
