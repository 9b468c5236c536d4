/*
 * Keeps one flags word for a character, keyed by the entity's address, and a tally of fires;
 * setting a character on fire reads its word, adds the burning bit and stores it back.
 */
#include "game/effects/standins_effects.h"

#include <unordered_map>

namespace {

STANDIN_EFFECTS_COUNTS g_effectsCounts;
std::unordered_map<const ENTITY*, uint32_t> g_effectsCharFlags;

}  // namespace

void CHAR_setOnFire(ENTITY* character) {
    ++g_effectsCounts.setOnFire;
    // A character without a stored word starts from 1, so its first fire stores 3.
    g_effectsCharFlags[character] = STANDIN_charFlags(character) | 2u;
}

uint32_t STANDIN_charFlags(const ENTITY* character) {
    const auto found = g_effectsCharFlags.find(character);
    return found == g_effectsCharFlags.end() ? 1u : found->second;
}

void STANDIN_setCharFlags(const ENTITY* character, uint32_t flags) {
    g_effectsCharFlags[character] = flags;
}

STANDIN_EFFECTS_COUNTS* STANDIN_effectsCounts() {
    return &g_effectsCounts;
}

void STANDIN_effectsReset() {
    g_effectsCounts = STANDIN_EFFECTS_COUNTS{};
    g_effectsCharFlags.clear();
}
