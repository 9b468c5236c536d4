/*
 * Keeps one table of ten particle definitions and hands out the addresses of its entries.
 * HITFX_load fills the table, reusing a definition the particle engine already has, and
 * HITFX_unload empties it. Because callers hold an entry's address and not its value, they see
 * null before the load and again after the unload.
 */
#include "game/effects/hit_effects.h"

#include "game/effects/particles.h"
#include "game/effects/tracers.h"

const char* const HITFX_EFFECT_FILES[10] = {
    "effects\\bodyblood.pea",  "effects\\bodyblood2.pea",         "effects\\bodyblood3.pea", "effects\\headblood.pea",
    "effects\\headblood2.pea", "effects\\headblood3.pea",         "effects\\limbblood.pea",  "effects\\limbblood2.pea",
    "effects\\limbblood3.pea", "effects\\weapons\\cartridge.pea",
};

namespace {

constexpr int32_t kHitfxBloodInstances = 5;
constexpr int32_t kHitfxCartridgeInstances = 24;
// Body, head and limb blood, then the cartridge: in the order of the file names.
PARTICLEDEF* g_hitfxEffects[10] = {};

// Keeps an index within 0 to 2, so -1 gives variant 0 and 7 gives variant 2; unclamped, a body
// index of 3 would reach the head blood.
int32_t hitfxVariant(int32_t index) {
    return index < 0 ? 0 : index >= HITFX_BLOOD_VARIANTS ? HITFX_BLOOD_VARIANTS - 1 : index;
}

}  // namespace

void HITFX_load() {
    const uint32_t previous = PARTICLES_loadingGlobals;
    PARTICLES_loadingGlobals = 1;
    for (int32_t i = 0; i < 10; ++i) {
        const char* file = HITFX_EFFECT_FILES[i];
        PARTICLEDEF* found = PARTICLES_findSystem(file);
        if (found == nullptr)
            found = PARTICLES_loadSystem(i < 9 ? kHitfxBloodInstances : kHitfxCartridgeInstances, file, file);
        g_hitfxEffects[i] = found;
    }
    // Put back rather than cleared, so a load already under way around this one keeps its setting.
    PARTICLES_loadingGlobals = previous;
    HITFX_takeTracerTextures();
}

void HITFX_unload() {
    for (PARTICLEDEF*& effect : g_hitfxEffects) effect = nullptr;
    HITFX_releaseTracerTextures();
}

PARTICLEDEF** HITFX_bodyBlood(int32_t index) {
    return &g_hitfxEffects[hitfxVariant(index)];
}

PARTICLEDEF** HITFX_headBlood(int32_t index) {
    return &g_hitfxEffects[3 + hitfxVariant(index)];
}

PARTICLEDEF** HITFX_limbBlood(int32_t index) {
    return &g_hitfxEffects[6 + hitfxVariant(index)];
}

PARTICLEDEF** HITFX_cartridge() {
    return &g_hitfxEffects[9];
}
