/*
 * Counts the corpse calls it receives in one shared log, which tests or callers read through a
 * pointer and clear to zeros.
 */
#include "game/weapons/standins_weapons.h"

namespace {
STANDIN_WEAPONS_LOG g_weaponsStandinLog;
}  // namespace

void STANDIN_corpseResetPose(CELL_ENTITY*) {
    ++g_weaponsStandinLog.corpsePoseResets;
}

void STANDIN_corpseSetOnFire(CELL_ENTITY*) {
    ++g_weaponsStandinLog.corpsesSetOnFire;
}

STANDIN_WEAPONS_LOG* STANDIN_weaponsLog() {
    return &g_weaponsStandinLog;
}

void STANDIN_weaponsReset() {
    g_weaponsStandinLog = STANDIN_WEAPONS_LOG{};
}
