// The hit effects every level shares: blood for bodies, heads and limbs (three variants each)
// and the ejected cartridge. They load once at start-up as start-up effects, so they outlive
// every level; callers pass the address of a word, which stays null when its file was missing.
#pragma once

#include <cstdint>

struct PARTICLEDEF;

constexpr int32_t HITFX_BLOOD_VARIANTS = 3;

void HITFX_load();
// Forgets the words (the definitions go with the particle engine's shutdown).
void HITFX_unload();
// The word of a blood variant (index 0-2, clamped).
PARTICLEDEF** HITFX_bodyBlood(int32_t index);
PARTICLEDEF** HITFX_headBlood(int32_t index);
PARTICLEDEF** HITFX_limbBlood(int32_t index);
PARTICLEDEF** HITFX_cartridge();

// Every effect file the hit effects name, for the sample tree.
extern const char* const HITFX_EFFECT_FILES[10];
