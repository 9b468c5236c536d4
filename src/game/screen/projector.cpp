/*
 * Drives the lights that a level's projector sections name: it switches them, pulses their colour,
 * moves them with an oscillator and passes the oscillator's time on to named animated furniture.
 * PROJECTOR_register empties the table and hooks up PROJECTOR_keyHandler, which opens an entry per
 * section and fills it line by line. PROJECTOR_updateAll then looks the lights up again by name
 * hash and applies the entries. An entry may exist without its light, so settings are stored in
 * the entry and reach the light once it is bound.
 */
#include "game/screen/projector.h"

#include <cmath>
#include <cstring>

#include "base/maths/matrix.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/entities/level_setup.h"
#include "game/furniture/furniture.h"
#include "game/furniture/furniture_animated.h"
#include "lm/database/lm_model_cache.h"
#include "lm/resources/lm_light.h"
#include "platform/ascii_case.h"

namespace {

struct ProjectorTable {
    int32_t count;
    int32_t current;  // the entry of the section being read, -1 when none
    PROJECTOR_ENTRY entries[PROJECTOR_ENTRIES];
};

ProjectorTable g_projectors;

void projectorSetOn(LM_LIGHT* light, bool on) {
    if (on) {
        light->resource.flags |= LMLIGHT_RESOURCE_ACTIVE;
    } else {
        light->resource.flags &= static_cast<uint8_t>(~LMLIGHT_RESOURCE_ACTIVE);
    }
}

// Scales the stored base colour, not the light's present one, so repeated calls do not darken the
// light step by step.
void projectorSetColour(LM_LIGHT* light, const float colour[3], float level) {
    for (int i = 0; i < 3; ++i) light->colour[i] = colour[i] * level;
}

// Takes the light's present colour and transform as the base for later pulses and motion, so it
// should run on a light that has not been altered yet.
void projectorBind(PROJECTOR_ENTRY* entry, LM_LIGHT* light) {
    entry->projector = light;
    for (int i = 0; i < 3; ++i) entry->baseColour[i] = light->colour[i];
    OSCILLATOR_setBase(&entry->oscillator, &light->world);
}

void projectorStartEntry(PROJECTOR_ENTRY* entry, const char* name) {
    *entry = PROJECTOR_ENTRY{};
    OSCILLATOR_init(nullptr, &entry->oscillator);
    // Names longer than the field are cut there; the whole name still finds its projector.
    std::strncpy(entry->name, name, PROJECTOR_NAME_SIZE - 1);
    entry->nameId = NAMEHASH_fromString(name);
    // The light may not be loaded yet; PROJECTOR_bindAll tries again at each update.
    if (LM_LIGHT* light = LMLIGHT_find(entry->nameId)) projectorBind(entry, light);
}

// The pulse: a triangle wave 0..1..0 over twice the period, scaled and raised.
void projectorFade(PROJECTOR_ENTRY* entry, float dt) {
    // The time starts at minus the delay, and nothing changes until it reaches zero.
    entry->fadeTime += dt;
    if (entry->fadeTime < 0.0f) return;
    // Without a period there is no pulse: the level stays at the base.
    float y = 0.0f;
    if (entry->fadePeriod > 0.0f) {
        // Taking off one full cycle keeps the time small; the fmod covers a step longer than that.
        // With period 2 and time 3, x is 1.5 and y is 0.5, so amplitude 1 and base 0.2 give a
        // level of 0.7.
        if (entry->fadeTime >= 2.0f * entry->fadePeriod) entry->fadeTime -= 2.0f * entry->fadePeriod;
        const float x = std::fmod(entry->fadeTime / entry->fadePeriod, 2.0f);
        y = x < 1.0f ? x : 2.0f - x;
    }
    projectorSetColour(entry->projector, entry->baseColour, entry->fadeAmplitude * y + entry->fadeBase);
}

}  // namespace

void PROJECTOR_initTable() {
    g_projectors.count = 0;
    g_projectors.current = -1;
    for (PROJECTOR_ENTRY& entry : g_projectors.entries) {
        entry = PROJECTOR_ENTRY{};
        OSCILLATOR_init(nullptr, &entry.oscillator);
    }
}

// Has to come before the setup is read: it sets the current entry to -1, so lines before the first
// section are ignored.
void PROJECTOR_register(LEVEL_SETUP* setup) {
    PROJECTOR_initTable();
    if (setup != nullptr) LEVEL::RegisterSection(setup, "projector", PROJECTOR_keyHandler, 0);
}

void PROJECTOR_keyHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0) {
        if (g_projectors.count >= PROJECTOR_ENTRIES) {
            // With the table full, the lines of the extra section are dropped instead of landing
            // in the last entry.
            g_projectors.current = -1;
            return;
        }
        const char* name = INIFILE_getString(0, tokens);
        g_projectors.current = g_projectors.count++;
        projectorStartEntry(&g_projectors.entries[g_projectors.current], name != nullptr ? name : "");
        return;
    }
    if (g_projectors.current < 0 || tokens->count < 1) return;
    PROJECTOR_ENTRY& entry = g_projectors.entries[g_projectors.current];
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "enable") == 0) {
        const bool on = INIFILE_getInt(0, tokens) != 0;
        entry.flags = on ? (entry.flags | PROJECTOR_ENABLED) : (entry.flags & ~PROJECTOR_ENABLED);
        if (entry.projector != nullptr) projectorSetOn(entry.projector, on);
    } else if (PLATFORM_compareIgnoringCase(key, "fade") == 0) {
        const float period = INIFILE_getFloat(0, tokens);
        // A negative period stops the pulse. Zero keeps the fade on, but projectorFade then holds
        // the level at the base.
        if (period < 0.0f) {
            entry.flags &= ~PROJECTOR_FADING;
            return;
        }
        entry.flags |= PROJECTOR_FADING;
        entry.fadePeriod = period;
        // Stored negated as a countdown: a delay of 1.5 starts the time at -1.5.
        entry.fadeTime = -INIFILE_getFloat(1, tokens);
        entry.fadeBase = INIFILE_getFloat(2, tokens);
        // The token count includes the key, so the fourth value is there only when the count is at
        // least five.
        entry.fadeAmplitude = tokens->count > 4 ? INIFILE_getFloat(3, tokens) : 1.0f;
        // Keeps the light black through the delay.
        if (entry.projector != nullptr) projectorSetColour(entry.projector, entry.baseColour, 0.0f);
    } else if (PLATFORM_compareIgnoringCase(key, "transform") == 0) {
        OSCILLATOR_readChannel(0, &entry.oscillator, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "sync") == 0) {
        // Names beyond PROJECTOR_SYNCS are ignored.
        if (entry.syncCount < PROJECTOR_SYNCS) {
            entry.syncNames[entry.syncCount++] = NAMEHASH_fromString(INIFILE_getString(0, tokens));
        }
    }
}

void PROJECTOR_updateAll(float dt) {
    // The projectors come and go with their cells' scenes: an entry never holds a stale one.
    PROJECTOR_bindAll();
    for (int32_t i = 0; i < g_projectors.count; ++i) {
        PROJECTOR_ENTRY& entry = g_projectors.entries[i];
        LM_LIGHT* light = entry.projector;
        if (light == nullptr) continue;
        // A disabled entry is switched off again at each update, and its fade and oscillator stand
        // still meanwhile.
        if ((entry.flags & PROJECTOR_ENABLED) == 0) {
            projectorSetOn(light, false);
            continue;
        }
        if ((entry.flags & PROJECTOR_FADING) != 0) {
            projectorFade(&entry, dt);
            // During the delay the light is neither moved nor switched on.
            if (entry.fadeTime < 0.0f) continue;
        }
        for (int32_t s = 0; s < entry.syncCount; ++s) {
            // Looked up by name each time, so furniture that is absent is simply skipped. It
            // receives the oscillator's time from before the update below.
            FURNITURE_ANIMATED* furniture = FURNITURE::FindAnimated(entry.syncNames[s]);
            if (furniture != nullptr) OSCILLATOR_sync(&furniture->oscillator, entry.oscillator.time, dt);
        }
        OSCILLATOR_update(&entry.oscillator, &light->world, dt);
        light->local = light->world;
        projectorSetOn(light, true);
    }
}

// A light that is already bound is left alone: binding it again would take its momentarily faded
// colour as the new base. A different light under the name is bound afresh, and a missing one
// clears the pointer.
void PROJECTOR_bindTarget(PROJECTOR_ENTRY* entry) {
    LM_LIGHT* light = LMLIGHT_find(entry->nameId);
    if (light != nullptr && light != entry->projector) {
        projectorBind(entry, light);
    } else if (light == nullptr) {
        entry->projector = nullptr;
    }
}

void PROJECTOR_bindAll() {
    for (int32_t i = 0; i < g_projectors.count; ++i) PROJECTOR_bindTarget(&g_projectors.entries[i]);
}

// Finds the entry through the bound light's own hash, so an entry without a light is not reached,
// and just the first match changes. The flag is stored as well as the light's state, because
// PROJECTOR_updateAll sets the light from the flag.
void PROJECTOR_enable(uint32_t nameId, int on) {
    for (int32_t i = 0; i < g_projectors.count; ++i) {
        PROJECTOR_ENTRY& entry = g_projectors.entries[i];
        if (entry.projector == nullptr || entry.projector->nameHash != nameId) continue;
        entry.flags = on != 0 ? (entry.flags | PROJECTOR_ENABLED) : (entry.flags & ~PROJECTOR_ENABLED);
        projectorSetOn(entry.projector, on != 0);
        return;
    }
}

void PROJECTOR_enableByName(const char* name, int on) {
    PROJECTOR_enable(NAMEHASH_fromString(name), on);
}

int32_t PROJECTOR_count() {
    return g_projectors.count;
}

PROJECTOR_ENTRY* PROJECTOR_entry(int32_t index) {
    return index >= 0 && index < g_projectors.count ? &g_projectors.entries[index] : nullptr;
}
