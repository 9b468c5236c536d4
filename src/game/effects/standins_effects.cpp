#include "game/effects/standins_effects.h"

#include <unordered_map>

namespace {

STANDIN_EFFECTS_COUNTS g_effectsCounts;
std::unordered_map<const ENTITY*, uint32_t> g_effectsCharFlags;
LM_Camera* g_effectsViews[4] = {};
int32_t g_effectsViewCount = 0;

}  // namespace

void CHAR_setOnFire(ENTITY* character) {
    ++g_effectsCounts.setOnFire;
    g_effectsCharFlags[character] = STANDIN_charFlags(character) | 2u;
}

uint32_t STANDIN_charFlags(const ENTITY* character) {
    const auto found = g_effectsCharFlags.find(character);
    return found == g_effectsCharFlags.end() ? 1u : found->second;
}

void STANDIN_setCharFlags(const ENTITY* character, uint32_t flags) {
    g_effectsCharFlags[character] = flags;
}

void STANDIN_playerOnDamage(ENTITY*, float amount, ENTITY*) {
    ++g_effectsCounts.playerDamages;
    g_effectsCounts.playerDamage += amount;
}

int32_t STANDIN_gameViews(LM_Camera** out, int32_t max) {
    int32_t n = 0;
    for (; n < g_effectsViewCount && n < max; ++n) out[n] = g_effectsViews[n];
    return n;
}

void STANDIN_setGameViews(LM_Camera* const* cameras, int32_t count) {
    g_effectsViewCount = 0;
    for (int32_t i = 0; i < count && i < 4; ++i) g_effectsViews[g_effectsViewCount++] = cameras[i];
}

STANDIN_EFFECTS_COUNTS* STANDIN_effectsCounts() {
    return &g_effectsCounts;
}

void STANDIN_effectsReset() {
    g_effectsCounts = STANDIN_EFFECTS_COUNTS{};
    g_effectsCharFlags.clear();
    g_effectsViewCount = 0;
}
