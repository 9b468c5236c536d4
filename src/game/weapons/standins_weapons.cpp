#include "game/weapons/standins_weapons.h"

#include <cstdio>

namespace {
STANDIN_WEAPONS_LOG g_weaponsStandinLog;
int g_weaponsStandinGlobal = 0;
}  // namespace

PE_SYSTEM* STANDIN_weaponsParticle(const char* name, int32_t pool) {
    if (name == nullptr) return nullptr;
    STANDIN_PARTICLE_CALL call{};
    std::snprintf(call.name, sizeof call.name, "%s", name);
    call.pool = pool;
    call.global = g_weaponsStandinGlobal;
    g_weaponsStandinLog.particles.push_back(call);
    return nullptr;
}

void STANDIN_weaponsSetGlobalLoading(int on) {
    g_weaponsStandinGlobal = on;
}

int32_t STANDIN_hitfxFireShot(const VEC3& from, const VEC3& target, float damage, float spread, uint32_t flags) {
    g_weaponsStandinLog.shots.push_back(STANDIN_SHOT{from, target, damage, spread, flags});
    return 1;
}

void STANDIN_npcPostStimulus(const VEC3& position, int32_t level, int32_t group) {
    g_weaponsStandinLog.stimuli.push_back(STANDIN_STIMULUS{position, level, group});
}

void STANDIN_projectileFlight(FURNITURE*, float) {
    ++g_weaponsStandinLog.flightUpdates;
}

STANDIN_WEAPONS_LOG* STANDIN_weaponsLog() {
    return &g_weaponsStandinLog;
}

void STANDIN_weaponsReset() {
    g_weaponsStandinLog = STANDIN_WEAPONS_LOG{};
}
