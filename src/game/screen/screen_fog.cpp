/*
 * Keeps one fog setting current and turns it into distance fog, drifting screen sprites and a
 * particle system. The section handlers fill lists held in one module state, g_fog, with settings
 * linked to cells by name hash and to sprite sets by a name looked up later. Each update picks the
 * setting of the eye's cell, hands over from the old setting when it differs, then steps outgoing
 * sprite sets, the current set, the particles and the fog values in that order. SCREENFOG_register
 * has to run before the handlers and updates, since it makes the default setting and the cell
 * table they rely on. Registering again or releasing frees everything, so pointers obtained
 * earlier do not survive either call.
 */
#include "game/screen/screen_fog.h"

#include <cmath>
#include <cstdio>
#include <new>

#include "base/maths/colour.h"
#include "base/maths/matrix.h"
#include "base/maths/random.h"
#include "base/memory/hash_table.h"
#include "base/text/ini_file.h"
#include "base/text/name_hash.h"
#include "game/camera/camera.h"
#include "game/cells/cell.h"
#include "game/effects/particles.h"
#include "game/entities/level_selection.h"
#include "game/entities/level_setup.h"
#include "lm/camera/lm_camera.h"
#include "lm/context/lm_game_contexts.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/resources/lm_texture.h"
#include "lm/state/lm_render_state.h"
#include "platform/ascii_case.h"

namespace {

constexpr float kFogTwoPi = 6.2831855f;
constexpr float kFogDefaultFar = 100.0f;
constexpr int32_t kFogDefaultLayers = 4;
constexpr int32_t kFogDefaultParticleCount = 2;
// These two bounds also limit what the data may ask for in "alpharange". They keep both divisors
// of the depth fade in SCREENFOG_drawSprites at 0.1 or more.
constexpr float kFogAlphaLowest = 0.1f;
constexpr float kFogAlphaHighest = 0.9f;
// Distance units per unit of dt: a near distance going from 20 to 50 takes 3 units of time.
constexpr float kFogRangeSpeed = 10.0f;
constexpr uint32_t kFogBlendOver = 8;
// Screen quads go with the UI+HUD context's screen layers, which draw without a camera's
// matrices over the World: first of them, under the flashes and the HUD.
constexpr int32_t kFogDrawKey = -0x7FFFFF00;

// Owns the settings, the sets and the cell table. The current, reading and fading pointers, the
// table's values and each setting's spriteSet only borrow from those lists, so fogFreeAll releases
// objects through the lists alone.
struct FogModule {
    SCREENFOG_SETTING* settings;  // the default first
    SCREENFOG_SETTING* current;   // the setting being shown
    SCREENFOG_SETTING* reading;   // the "fog" section's setting
    HASHTABLE* cells;             // cell name id -> setting
    SCREENFOG_SET* sets;
    SCREENFOG_SET* readingSet;  // the "screenfog" section's set; null: its lines are ignored
    // Outgoing sets, each on its way to level 0. A slot is emptied when its set has faded out or
    // becomes the current set again.
    SCREENFOG_SET* fading[2];
    // Zero means none. A handle is kept instead of a pointer because the system can disappear on
    // its own, and the lookup then gives null.
    uint32_t particles;  // the camera's particle system, by handle
    // While false, the next fogGlide copies the setting's values outright instead of moving
    // towards them.
    bool stateSet;
    SCREENFOG_STATE state;
};

// All zero until SCREENFOG_register runs; with no cell table SCREENFOG_update returns at once.
FogModule g_fog = {};

// Scales a 32-bit random number by 1/2^32 to the range 0 to 1, so 0x80000000 gives 0.5.
float fogRandom() {
    return static_cast<float>(RAND_next()) * (1.0f / 4294967296.0f);
}

// Uses floor rather than fmod so that negative values wrap upwards as well: 1.25 gives 0.25 and
// -0.25 gives 0.75.
float fogWrapUnit(float value) {
    return value - std::floor(value);
}

// The data's colour graded as the level's fog colours are: darker, with more contrast.
void fogReadColour(const INIFILE_TOKENS* tokens, float out[4]) {
    // Words missing from the line leave their channel at 255, so a line without a colour reads as
    // opaque white before grading.
    COLOUR colour{COLOUR_MODE_RGB, {255, 255, 255}};
    int32_t alpha = 255;
    for (int i = 0; i < 4; ++i) {
        // Value i sits at token i + 1, after the key, so this stops before reading past the line.
        if (static_cast<uint32_t>(i) + 1 >= tokens->count) break;
        const int32_t value = INIFILE_getInt(i, tokens);
        if (i < 3) {
            colour.channel[i] = value;
        } else {
            alpha = value;
        }
    }
    // Only red, green and blue are graded; alpha is kept apart and passes through unchanged.
    COLOUR_darkenContrast(&colour);
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(colour.channel[i]) / 255.0f;
    out[3] = static_cast<float>(alpha) / 255.0f;
}

// Clamps each channel to 0..1, rounds it to a byte and packs it as 0xAARRGGBB. Red, green and blue
// shift by 16, 8 and 0, alpha by 24; a channel of 0.5 becomes 128, or 0x80.
uint32_t fogPackColour(const float c[4]) {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        const float v = c[i] < 0.0f ? 0.0f : (c[i] > 1.0f ? 1.0f : c[i]);
        packed |= static_cast<uint32_t>(v * 255.0f + 0.5f) << (i == 3 ? 24 : 16 - 8 * i);
    }
    return packed;
}

// Appends to the tail so that the setting made first, the default, stays at the head where
// SCREENFOG_update looks for it. Fields not set here are zero: no sprite set, no particles and a
// near distance of 0. Returns null without memory.
SCREENFOG_SETTING* fogNewSetting(uint32_t nameId) {
    auto* setting = new (std::nothrow) SCREENFOG_SETTING{};
    if (setting == nullptr) return nullptr;
    setting->nameId = nameId;
    for (float& c : setting->colour) c = 1.0f;
    setting->farDistance = kFogDefaultFar;
    setting->spriteScale = 1.0f;
    SCREENFOG_SETTING** tail = &g_fog.settings;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = setting;
    return setting;
}

// Puts every layer back to its starting values, discarding colours, drifts, sizes and alpha ranges
// read before. The layer array and layerCount must already be in place.
void fogResetLayers(SCREENFOG_SPRITES* sprites) {
    const float uv[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < sprites->layerCount; ++i) {
        SCREENFOG_LAYER& layer = sprites->layers[i];
        layer = SCREENFOG_LAYER{};
        layer.x = fogRandom();
        layer.y = fogRandom();
        // Spreads the layers evenly in depth so that they do not all fade and wrap together: four
        // layers start at 0, 0.25, 0.5 and 0.75.
        layer.depth = static_cast<float>(i) / static_cast<float>(sprites->layerCount);
        layer.size = 1.0f;
        layer.alphaLow = kFogAlphaLowest;
        layer.alphaHigh = kFogAlphaHighest;
        for (int c = 0; c < 4; ++c) layer.corners[c] = {0xFFFFFFFFu, uv[c][0], uv[c][1]};
    }
}

// Releases the texture only when the set owns it. The set is not unlinked from g_fog.sets, so the
// caller must deal with the list.
void fogFreeSet(SCREENFOG_SET* set) {
    if (set->sprites.textureOwned != 0 && set->sprites.texture != nullptr) LMTEXTURE_release(set->sprites.texture);
    delete[] set->sprites.layers;
    delete set;
}

// Drops the set to level 0 and makes its next draw ignore the stored camera matrix. Passing 1
// prepares a set to fade in, passing 0 stops it from drawing.
void fogRestart(SCREENFOG_SET* set, int32_t enabled) {
    set->level = 0.0f;
    set->sprites.enabled = enabled;
    set->sprites.restart = 1;
}

void fogComplain(const char* what) {
    std::fprintf(stderr, "SCREENFOG > %s/%s.ini: %s\n", LEVEL::Folder(), LEVEL::SetupName(), what);
}

// The layers a "screenfog" line names: every layer for 0, else the one of that index. A number
// past the set's layers is refused: false.
bool fogLayerRange(const SCREENFOG_SET* set, const INIFILE_TOKENS* tokens, int32_t* first, int32_t* last) {
    const int32_t n = INIFILE_getInt(0, tokens);
    if (n == 0) {
        *first = 0;
        *last = set->sprites.layerCount - 1;
        return true;
    }
    if (n < 0 || n >= set->sprites.layerCount) {
        char what[160];
        std::snprintf(what, sizeof what, "\"%s\" names layer %d of a set of %d layers", tokens->tokens[0], n,
                      set->sprites.layerCount);
        fogComplain(what);
        return false;
    }
    *first = *last = n;
    return true;
}

// Steps by at most up or down and stops exactly on the target, so a large dt cannot overshoot.
// Both steps are expected to be positive.
void fogMoveTowards(float* value, float target, float up, float down) {
    if (*value < target) {
        *value = std::fmin(*value + up, target);
    } else if (*value > target) {
        *value = std::fmax(*value - down, target);
    }
}

// The fourth row of the camera's world matrix holds its position.
VEC3 fogEye(const LM_Camera* camera) {
    return {camera->world._41, camera->world._42, camera->world._43};
}

// Keeps one system at the camera's eye. The handle is checked first, even without a camera, so a
// stale one is forgotten. The system is created at the eye and moved on later updates; if creation
// fails, the handle stays 0 and the next update tries again.
void fogParticles(const SCREENFOG_SETTING* setting, LM_Camera* camera) {
    // A system the particle manager reclaimed is made again.
    PARTICLESYS* system = PARTICLES_fromHandle(g_fog.particles);
    if (system == nullptr) g_fog.particles = 0;
    if (camera == nullptr) return;
    if (system == nullptr) {
        if (setting->particles == nullptr) return;
        system = PARTICLESYS::CreateAt(&setting->particles, fogEye(camera));
        if (system != nullptr) g_fog.particles = system->handle;
        return;
    }
    system->SetPosition(fogEye(camera));
}

void fogDeleteParticles() {
    if (PARTICLESYS* system = PARTICLES_fromHandle(g_fog.particles)) system->RequestDelete();
    g_fog.particles = 0;
}

// Colour channels rise by 1 and fall by 2 per unit of dt, so a channel going from 0.2 to 0.6 takes
// 0.4 and the way back takes 0.2. The result is sent to the cameras on every call, even when
// nothing has changed.
void fogGlide(const SCREENFOG_SETTING* setting, float dt) {
    SCREENFOG_STATE& state = g_fog.state;
    if (!g_fog.stateSet) {
        for (int i = 0; i < 4; ++i) state.colour[i] = setting->colour[i];
        state.nearDistance = setting->nearDistance;
        state.farDistance = setting->farDistance;
        g_fog.stateSet = true;
    } else {
        for (int i = 0; i < 4; ++i) fogMoveTowards(&state.colour[i], setting->colour[i], dt, 2.0f * dt);
        fogMoveTowards(&state.nearDistance, setting->nearDistance, kFogRangeSpeed * dt, kFogRangeSpeed * dt);
        fogMoveTowards(&state.farDistance, setting->farDistance, kFogRangeSpeed * dt, kFogRangeSpeed * dt);
    }
    CAMERA::SetFogAll(1, state.colour, state.nearDistance, state.farDistance);
}

// Hands over from the current setting to a new one. The old sprite set must be put in a fading
// slot before the new one is looked up there, because two settings may share a set: it is then
// found in the slot, taken out and carried on at its present level.
void fogChangeSetting(SCREENFOG_SETTING* setting) {
    SCREENFOG_SETTING* old = g_fog.current;
    if (old != nullptr && old->spriteSet != nullptr) {
        SCREENFOG_SET** slot = g_fog.fading[0] == nullptr   ? &g_fog.fading[0]
                               : g_fog.fading[1] == nullptr ? &g_fog.fading[1]
                                                            : nullptr;
        if (slot != nullptr) {
            *slot = old->spriteSet;
        } else {
            // With both slots busy the old set is cut off at once instead of fading.
            fogRestart(old->spriteSet, 0);
        }
    }
    // Settings with the same particle definition share the running system, so it carries on across
    // the change. Otherwise it is asked to go, and fogParticles makes the new one later in the
    // same update.
    if ((old != nullptr ? old->particles : nullptr) != setting->particles) fogDeleteParticles();
    // The name is resolved here and not while reading, so a "fog" section may name a set whose
    // "screenfog" section comes later. A name not found is looked up again at the next change to
    // this setting.
    if (setting->spriteSet == nullptr && setting->spriteSetName != 0) {
        setting->spriteSet = SCREENFOG_findSet(setting->spriteSetName);
    }
    if (SCREENFOG_SET* set = setting->spriteSet) {
        bool wasFading = false;
        // A set that was still fading out leaves its slot, or it would be stepped twice per
        // update, once towards 0 and once towards its target. It keeps its level, so it turns
        // round without a jump.
        for (SCREENFOG_SET*& fading : g_fog.fading) {
            if (fading != set) continue;
            fading = nullptr;
            wasFading = true;
        }
        if (!wasFading) fogRestart(set, 1);
    }
    g_fog.current = setting;
}

// Frees both lists, reading each next pointer before its node goes, then the table, and asks for
// the particle system's removal while its handle is still known. Clearing g_fog last leaves no
// borrowed pointer behind.
void fogFreeAll() {
    for (SCREENFOG_SETTING* s = g_fog.settings; s != nullptr;) {
        SCREENFOG_SETTING* next = s->next;
        delete s;
        s = next;
    }
    for (SCREENFOG_SET* set = g_fog.sets; set != nullptr;) {
        SCREENFOG_SET* next = set->next;
        fogFreeSet(set);
        set = next;
    }
    if (g_fog.cells != nullptr) {
        HASHTABLE_destroy(g_fog.cells);
        delete g_fog.cells;
    }
    fogDeleteParticles();
    g_fog = FogModule{};
}

void fogStateUnset() {
    g_fog.stateSet = false;
    g_fog.state = SCREENFOG_STATE{{-1.0f, -1.0f, -1.0f, -1.0f}, -1.0f, -1.0f};
}

}  // namespace

void SCREENFOG_register(LEVEL_SETUP* setup) {
    // Clears what an earlier level left, so registering twice does not leak or mix settings.
    fogFreeAll();
    if (setup != nullptr) LEVEL::RegisterSection(setup, "fog", SCREENFOG_keyHandler, 1);
    // Made before any section is read, so it heads the list and the id 0 already exists. It serves
    // cells without a setting of their own.
    fogNewSetting(0);
    // Without memory for the table, cells cannot be given settings and updates do nothing.
    g_fog.cells = new (std::nothrow) HASHTABLE{};
    if (g_fog.cells != nullptr) HASHTABLE_init(g_fog.cells, 64);
    if (setup != nullptr) LEVEL::RegisterSection(setup, "screenfog", SCREENFOG_spriteKeyHandler, 1);
    CAMERA::SetFogAll(0, g_fog.state.colour, 0.0f, 0.0f);
    fogStateUnset();
}

void SCREENFOG_release() {
    fogFreeAll();
    fogStateUnset();
    CAMERA::SetFogAll(0, g_fog.state.colour, 0.0f, 0.0f);
}

void SCREENFOG_keyHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0) {
        // A section without a name gets id 0 and so edits the default setting. A name seen before
        // continues the existing setting instead of making a second one.
        const uint32_t id = tokens->count > 1 ? NAMEHASH_fromString(tokens->tokens[1]) : 0;
        g_fog.reading = SCREENFOG_findSetting(id);
        if (g_fog.reading == nullptr) g_fog.reading = fogNewSetting(id);
        return;
    }
    SCREENFOG_SETTING* setting = g_fog.reading;
    // The setting is null when it could not be allocated; its lines are then skipped.
    if (setting == nullptr || tokens->count < 1) return;
    const char* key = tokens->tokens[0];
    if (PLATFORM_compareIgnoringCase(key, "colour") == 0) {
        fogReadColour(tokens, setting->colour);
    } else if (PLATFORM_compareIgnoringCase(key, "distance") == 0) {
        setting->nearDistance = INIFILE_getFloat(0, tokens);
        setting->farDistance = INIFILE_getFloat(1, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "cells") == 0) {
        for (uint32_t i = 1; i < tokens->count; ++i)
            SCREENFOG_setCellSetting(NAMEHASH_fromString(tokens->tokens[i]), setting);
    } else if (PLATFORM_compareIgnoringCase(key, "screenfog") == 0) {
        setting->spriteSetName = NAMEHASH_fromString(INIFILE_getString(0, tokens));
        // Dropping the resolved pointer makes the next change to this setting look up the new
        // name.
        setting->spriteSet = nullptr;
        // The token count includes the key, so more than two means a second value is present;
        // otherwise the set fades in to full level.
        setting->spriteScale = tokens->count > 2 ? INIFILE_getFloat(1, tokens) : 1.0f;
    } else if (PLATFORM_compareIgnoringCase(key, "particles") == 0) {
        const int32_t count = tokens->count > 2 ? INIFILE_getInt(1, tokens) : kFogDefaultParticleCount;
        PARTICLES_getSystem(INIFILE_getString(0, tokens), count, &setting->particles);
    }
}

void SCREENFOG_spriteKeyHandler(int sectionBegins, INIFILE_TOKENS* tokens) {
    if (sectionBegins != 0) {
        // Cleared first so that, if this section is refused or its set cannot be made, its lines
        // do not land in the previous section's set.
        g_fog.readingSet = nullptr;
        const char* name = INIFILE_getString(0, tokens);
        const int32_t count = tokens->count > 2 ? INIFILE_getInt(1, tokens) : kFogDefaultLayers;
        if (count < 1 || count > SCREENFOG_MAX_LAYERS) {
            char what[160];
            std::snprintf(what, sizeof what, "sprite set \"%s\" of %d layers refused (1 to %d)", name ? name : "",
                          count, SCREENFOG_MAX_LAYERS);
            fogComplain(what);
            return;
        }
        g_fog.readingSet = SCREENFOG_createSet(NAMEHASH_fromString(name), count);
        return;
    }
    SCREENFOG_SET* set = g_fog.readingSet;
    if (set == nullptr || tokens->count < 1) return;
    SCREENFOG_SPRITES& sprites = set->sprites;
    const char* key = tokens->tokens[0];
    int32_t first = 0;
    int32_t last = 0;
    if (PLATFORM_compareIgnoringCase(key, "texture") == 0) {
        if (sprites.textureOwned != 0 && sprites.texture != nullptr) LMTEXTURE_release(sprites.texture);
        sprites.texture = LMTEXTURE_acquire(INIFILE_getString(0, tokens));
        sprites.textureOwned = 1;
        // This resets the layers, so a "texture" line has to come before the section's colour,
        // drift, scale and alpha lines, or it wipes them.
        fogResetLayers(&sprites);
    } else if (PLATFORM_compareIgnoringCase(key, "damping") == 0) {
        sprites.damping = INIFILE_getFloat(0, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "drift") == 0) {
        sprites.drift = {INIFILE_getFloat(0, tokens), INIFILE_getFloat(1, tokens), INIFILE_getFloat(2, tokens)};
    } else if (PLATFORM_compareIgnoringCase(key, "roll") == 0) {
        sprites.roll = INIFILE_getBool(0, tokens);
    } else if (PLATFORM_compareIgnoringCaseN(key, "rgba", 4) == 0) {
        static const char* const kCorners[4] = {"rgbaTL", "rgbaTR", "rgbaBL", "rgbaBR"};
        int corner = -1;
        // The four-letter prefix match above lets longer keys in; only the four full names give a
        // corner, and anything else is ignored.
        for (int c = 0; c < 4; ++c) corner = PLATFORM_compareIgnoringCase(key, kCorners[c]) == 0 ? c : corner;
        if (corner < 0 || !fogLayerRange(set, tokens, &first, &last)) return;
        INIFILE_TOKENS values = *tokens;
        // The colour's words follow the layer number.
        values.tokens = tokens->tokens + 1;
        // The layer number now stands where fogReadColour expects the key. For "rgbaTL 0 255 128
        // 64 200" the count drops from 6 to 5 and the values read are 255, 128, 64 and 200.
        values.count = tokens->count - 1;
        float colour[4];
        fogReadColour(&values, colour);
        for (int32_t i = first; i <= last; ++i) sprites.layers[i].corners[corner].colour = fogPackColour(colour);
    } else if (PLATFORM_compareIgnoringCase(key, "uvdrift") == 0) {
        if (!fogLayerRange(set, tokens, &first, &last)) return;
        for (int32_t i = first; i <= last; ++i) {
            sprites.layers[i].driftX = INIFILE_getFloat(1, tokens);
            sprites.layers[i].driftY = INIFILE_getFloat(2, tokens);
        }
    } else if (PLATFORM_compareIgnoringCase(key, "uvscale") == 0) {
        if (!fogLayerRange(set, tokens, &first, &last)) return;
        for (int32_t i = first; i <= last; ++i) sprites.layers[i].size = INIFILE_getFloat(1, tokens);
    } else if (PLATFORM_compareIgnoringCase(key, "alpharange") == 0) {
        if (!fogLayerRange(set, tokens, &first, &last)) return;
        for (int32_t i = first; i <= last; ++i) {
            // A low bound of 0.02 becomes 0.1 and a high bound of 1 becomes 0.9, which leaves room
            // for a fade at both ends of the depth range.
            sprites.layers[i].alphaLow = std::fmax(INIFILE_getFloat(1, tokens), kFogAlphaLowest);
            sprites.layers[i].alphaHigh = std::fmin(INIFILE_getFloat(2, tokens), kFogAlphaHighest);
        }
    }
}

// The new set starts disabled at level 0 and without a texture; fogChangeSetting enables it when a
// setting takes it up. The layer count is used as given, its range being checked by the section
// handler.
SCREENFOG_SET* SCREENFOG_createSet(uint32_t nameId, int32_t layerCount) {
    auto* set = new (std::nothrow) SCREENFOG_SET{};
    if (set == nullptr) return nullptr;
    set->sprites.layers = new (std::nothrow) SCREENFOG_LAYER[static_cast<size_t>(layerCount)];
    if (set->sprites.layers == nullptr) {
        delete set;
        return nullptr;
    }
    set->nameId = nameId;
    SCREENFOG_SPRITES& sprites = set->sprites;
    sprites.roll = 1;
    sprites.restart = 1;
    MAT_identity(&sprites.previous);
    MAT_identity(&sprites.current);
    sprites.layerCount = layerCount;
    sprites.drift = {1.0f, 0.0f, 0.0f};
    sprites.motionScale = 0.1f;
    sprites.damping = 1.0f;
    // The array was allocated without initial values, so this call, made after layerCount is set,
    // is what fills it.
    fogResetLayers(&sprites);
    // With two sets of the same name id, SCREENFOG_findSet meets the newer one first.
    set->next = g_fog.sets;
    g_fog.sets = set;
    return set;
}

// Without a camera whose eye is in a cell nothing is stepped, and fades and fog values stay where
// they were until one is found.
void SCREENFOG_update(float dt) {
    CAMERA* current = CAMERA::Current();
    CELL* eye = current != nullptr ? current->eyeCell : nullptr;
    if (eye == nullptr || g_fog.cells == nullptr) return;
    auto* setting = static_cast<SCREENFOG_SETTING*>(HASHTABLE_find(g_fog.cells, eye->nameId));
    // A cell without an entry takes the head of the list, the default setting.
    if (setting == nullptr) setting = g_fog.settings;
    if (setting == nullptr) return;
    if (setting != g_fog.current) fogChangeSetting(setting);

    LM_Camera* camera = CAMERA_currentEngineCamera();
    for (SCREENFOG_SET*& fading : g_fog.fading) {
        // Outgoing sets are driven to level 0; true means the fade is complete and the slot is
        // free for the next change.
        if (fading != nullptr && SCREENFOG_updateSet(fading, 0.0f, dt, camera)) fading = nullptr;
    }
    if (setting->spriteSet != nullptr) SCREENFOG_updateSet(setting->spriteSet, setting->spriteScale, dt, camera);
    fogParticles(setting, camera);
    fogGlide(setting, dt);
}

// A full fade in takes 1 unit of time and a fade out half that. Reaching 0 also disables and
// restarts the set, so its next appearance begins afresh. Without a camera the level still moves
// but nothing is drawn.
bool SCREENFOG_updateSet(SCREENFOG_SET* set, float target, float dt, LM_Camera* camera) {
    fogMoveTowards(&set->level, target, dt, 2.0f * dt);
    if (set->level <= 0.0f) {
        fogRestart(set, 0);
        return true;
    }
    if (camera != nullptr) SCREENFOG_drawSprites(&set->sprites, camera, dt, set->level);
    return false;
}

void SCREENFOG_drawSprites(SCREENFOG_SPRITES* sprites, LM_Camera* camera, float dt, float level) {
    if (sprites->enabled == 0 || sprites->layerCount < 1 || sprites->texture == nullptr) return;
    MATRIX world;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) world.m[r][c] = camera->world.m[r][c];
    }
    sprites->previous = sprites->current;
    sprites->current = world;
    // A set not drawn for a while holds an old matrix. Taking the present one for both ends leaves
    // only the drift as motion, so the sprites do not leap by all the distance covered meanwhile.
    if (sprites->restart != 0) {
        sprites->previous = world;
        sprites->restart = 0;
    }

    // The camera's motion since the last draw, seen from where it was.
    MATRIX before = sprites->previous;
    // Moving the earlier camera position by the drift makes the sprites move even when the camera
    // is still. For an unrotated camera with drift (1, 0, 0) and motion scale 0.1, the relative x
    // is -dt, sx is -0.1 * dt, and each layer's x grows by 0.1 * dt.
    before.m[3][0] += sprites->drift.x * dt;
    before.m[3][1] += sprites->drift.y * dt;
    before.m[3][2] += sprites->drift.z * dt;
    MATRIX inverse;
    MAT_invert(&before, &inverse);
    MATRIX motion;
    MAT_multiply(&inverse, &sprites->current, &motion);
    float ax = 0.0f, ay = 0.0f, az = 0.0f;
    MAT_toEuler(&motion, &ax, &ay, &az);
    const float rollChange = -std::fmod(az, kFogTwoPi);
    const float k = sprites->motionScale;
    // Bounds the scaled motion of one draw, whatever the distance covered: four layers at a scale
    // of 0.1 keep each component within 0.5 either way.
    const float w = static_cast<float>(sprites->layerCount + 1) * k;
    const float sx = std::fmod(motion.m[3][0] * k, w);
    const float sy = std::fmod(motion.m[3][1] * k, w);
    const float sz = std::fmod(motion.m[3][2] * k, w);
    const float sizeFactor = std::tan(camera->fieldOfView * 0.5f);

    LM_resetStateCache();
    LMRS_disableZ();
    LMRS_disableZWrite();
    LMRS_disableLighting();
    LMRS_setCullMode(LMRS_CULL_NONE);
    LMRS_setBlendMode(kFogBlendOver);
    LMRS_setTexture(sprites->texture, 0);
    LMRS_setStates(0, 1);
    // Must match the vertices emitted below, two triangles for each layer.
    const auto vertices = static_cast<uint32_t>(sprites->layerCount) * 6;
    LM_ImmBatch* batch = LM_immBegin(LM_IMM_TRIANGLES, 0, vertices, 1, 0, kFogDrawKey, nullptr, 0);
    for (int32_t i = 0; i < sprites->layerCount; ++i) {
        SCREENFOG_LAYER& layer = sprites->layers[i];
        layer.angle += rollChange;
        layer.angle = fogWrapUnit((layer.angle + 1.0f) * 0.5f) * 2.0f - 1.0f;
        // Wrapping brings a sprite that leaves one side of the screen back at the opposite side.
        layer.x = fogWrapUnit(layer.x + layer.driftX * dt - sx);
        // The camera's vertical motion counts only for sets that roll; the layer's own drift
        // applies either way.
        layer.y = fogWrapUnit(layer.y + layer.driftY * dt - (sprites->roll != 0 ? sy : 0.0f));
        layer.depth -= sz;
        // A layer leaving either end of the depth range re-enters at the other end, at a new
        // random place. The alpha fades towards 0 at both ends, which hides the jump.
        if (layer.depth < 0.0f || layer.depth >= 1.0f) {
            layer.depth = fogWrapUnit(layer.depth);
            layer.x = fogRandom();
            layer.y = fogRandom();
        }
        float alpha = 1.0f;
        // With the bounds 0.1 and 0.9, a depth of 0.05 gives 0.5, a depth of 0.5 gives 1 and a
        // depth of 0.95 gives 0.5 again.
        if (layer.depth < layer.alphaLow) {
            alpha = layer.depth / layer.alphaLow;
        } else if (layer.depth >= layer.alphaHigh) {
            alpha = 1.0f - (layer.depth - layer.alphaHigh) / (1.0f - layer.alphaHigh);
        }
        alpha *= level;
        // Without a batch the layers are still stepped, so their movement continues while nothing
        // is drawn.
        if (batch == nullptr) continue;
        // In device units, where the screen spans 2: size 1, a factor of 1 and depth 0.5 give a
        // half-width of 0.5, a quad half as wide as the screen.
        const float half = layer.size * sizeFactor * layer.depth;
        const float s = sprites->roll != 0 ? std::sin(layer.angle) : 0.0f;
        const float c = sprites->roll != 0 ? std::cos(layer.angle) : 1.0f;
        // Corner offsets in device units (y up), top-left, top-right, bottom-left, bottom-right.
        const float offsets[4][2] = {{-half, half}, {half, half}, {-half, -half}, {half, -half}};
        // Turns 0..1 with y downwards into device units with y upwards: x 0.25 becomes -0.5 and y
        // 0 becomes 1, the top edge.
        const float centreX = layer.x * 2.0f - 1.0f;
        const float centreY = 1.0f - layer.y * 2.0f;
        for (const int corner : {SCREENFOG_TOP_LEFT, SCREENFOG_TOP_RIGHT, SCREENFOG_BOTTOM_LEFT, SCREENFOG_BOTTOM_LEFT,
                                 SCREENFOG_TOP_RIGHT, SCREENFOG_BOTTOM_RIGHT}) {
            const float ox = offsets[corner][0];
            const float oy = offsets[corner][1];
            const SCREENFOG_CORNER& k2 = layer.corners[corner];
            // The corner's own alpha is scaled by the layer's fade while its colour bits are kept:
            // an alpha byte of 128 at a fade of 0.5 is written as 64.
            const float cornerAlpha = static_cast<float>(k2.colour >> 24) / 255.0f * alpha;
            LM_immVertex3(centreX + ox * c - oy * s, centreY + ox * s + oy * c, 0.5f);
            LM_immColorPacked((k2.colour & 0x00FFFFFFu) | (static_cast<uint32_t>(cornerAlpha * 255.0f + 0.5f) << 24));
            LM_immTexCoord(0, k2.u, k2.v);
        }
    }
    if (batch == nullptr) return;
    LM_immEnd();
    // Sends the finished batch to the UI context; if that context does not exist, the batch keeps
    // the id it had.
    if (const LM_Context* ui = CONTEXT_get(CONTEXT_UI_HUD)) batch->contextId = static_cast<int32_t>(ui->id);
}

SCREENFOG_SETTING* SCREENFOG_defaultSetting() {
    return g_fog.settings;
}

SCREENFOG_SETTING* SCREENFOG_findSetting(uint32_t nameId) {
    for (SCREENFOG_SETTING* s = g_fog.settings; s != nullptr; s = s->next) {
        if (s->nameId == nameId) return s;
    }
    return nullptr;
}

// Null until the first update that finds the eye in a cell.
SCREENFOG_SETTING* SCREENFOG_currentSetting() {
    return g_fog.current;
}

// Null for a cell without an entry of its own; the fall back to the default happens in
// SCREENFOG_update, not here.
SCREENFOG_SETTING* SCREENFOG_cellSetting(uint32_t cellNameId) {
    return g_fog.cells != nullptr ? static_cast<SCREENFOG_SETTING*>(HASHTABLE_find(g_fog.cells, cellNameId)) : nullptr;
}

void SCREENFOG_setCellSetting(uint32_t cellNameId, SCREENFOG_SETTING* setting) {
    if (g_fog.cells != nullptr) HASHTABLE_store(g_fog.cells, cellNameId, setting);
}

SCREENFOG_SET* SCREENFOG_findSet(uint32_t nameId) {
    for (SCREENFOG_SET* set = g_fog.sets; set != nullptr; set = set->next) {
        if (set->nameId == nameId) return set;
    }
    return nullptr;
}

SCREENFOG_SET* SCREENFOG_fadingSet(int slot) {
    return slot >= 0 && slot < 2 ? g_fog.fading[slot] : nullptr;
}

// Points at the live state, so the values read through it change with later updates.
const SCREENFOG_STATE* SCREENFOG_state() {
    return &g_fog.state;
}

// Zero when there is none. The handle may outlive its system until the next update checks it.
uint32_t SCREENFOG_particleSystem() {
    return g_fog.particles;
}
