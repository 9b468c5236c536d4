/*
 * Keeps four light slots for a placed model, decides on each pass which level or point lights hold
 * them, and writes the result into the model's engine lights and ambient colour. LIGHTS_bindModel
 * has to come first, since LIGHTS_lightModel returns at once without an instance. A pass then
 * tests visibility, refreshes the two map colours, lets LIGHTS_chooseLights hand out slots, and
 * blends each slot's record into an engine light, scaled by that slot's fade. The slot set, the
 * displaced count and the points array describe one state between them, so they must change
 * together.
 */
#include "game/effects/light_slots.h"

#include "base/maths/vector.h"
#include "base/system/clock.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "game/cells/portal.h"
#include "game/core/cover_latch.h"
#include "game/effects/lights.h"
#include "lm/immediate/lm_immediate.h"
#include "lm/instance/lm_instance.h"
#include "lm/objects/lm_object.h"
#include "lm/resources/lm_resource.h"

namespace {

constexpr float kByte = 0.003921569f;  // 1 / 255
// A point light must score above this to count: with a squared range of 25, its squared distance
// has to be under 22.5.
constexpr float kUnscored = 0.1f;
constexpr float kFadeRate = 10.0f;   // a fade lasts a tenth of a second
constexpr float kSnapStep = 100.0f;  // a step long enough to finish every fade at once
constexpr float kThird = 0.33333334f;

// Matrices act on row vectors here, so the translation sits in the fourth row.
VEC3 slotsModelPosition(const LIGHTS_MODEL* model) {
    const MATRIX* world = LMINSTANCE_getWorldMatrix(model->instance);
    return {world->m[3][0], world->m[3][1], world->m[3][2]};
}

// The point is taken with a fourth component of 1, which adds the translation row, so this suits
// positions and not directions.
VEC3 slotsTransformPoint(const MATRIX* m, VEC3 p) {
    return {p.x * m->m[0][0] + p.y * m->m[1][0] + p.z * m->m[2][0] + m->m[3][0],
            p.x * m->m[0][1] + p.y * m->m[1][1] + p.z * m->m[2][1] + m->m[3][1],
            p.x * m->m[0][2] + p.y * m->m[1][2] + p.z * m->m[2][2] + m->m[3][2]};
}

// The record behind a level-light id for the model: the cell's override when it has one.
const LIGHT* slotsLevelRecord(const CELL* cell, const LIGHTS_MODEL* model, int32_t id) {
    const bool alternative = (model->flags & LIGHTS_MODEL_ALTERNATIVE) != 0;
    if (cell != nullptr) {
        // The cell keeps its point-template override where the first alternative one would be.
        const LIGHT* override = nullptr;
        if (!alternative) {
            override = cell->lights[id];
        } else if (id > 0) {
            override = cell->lights[CELL_POINT_SLOT + id];
        }
        if (override != nullptr) return override;
    }
    // Alternative records follow the level ones in the table's numbering, so model id 2 reads slot
    // 6 when the flag is set.
    return LIGHTS_slotRecord(alternative ? id + LIGHTS_TABLE_SIZE : id);
}

const LIGHT* slotsPointTemplate(const CELL* cell) {
    if (cell != nullptr && cell->lights[CELL_POINT_SLOT] != nullptr) return cell->lights[CELL_POINT_SLOT];
    return LIGHTS_slotRecord(LIGHTS_SLOT_POINT);
}

// The flag and the colour are independent: switching off with a colour given still stores it. For
// colour1 and colour2 the field is also where LIGHTS_lightModel keeps its map sample, so a fixed
// value stays in use after switching off until the next successful sample.
void slotsSetFixed(LIGHTS_MODEL* model, uint32_t flag, uint32_t* field, int32_t enable, const VEC3* colour) {
    if (enable) {
        model->flags |= flag;
    } else {
        model->flags &= ~flag;
    }
    if (colour != nullptr) *field = LIGHTS_packColour({colour->x * kByte, colour->y * kByte, colour->z * kByte});
}

// The colour goes in already multiplied by the slot's fade, so intensity 0 writes black. A locked
// light also gets its direction with the axes changed to (x, -z, -y): (0, 1, 0) becomes (0, 0,
// -1).
void slotsWriteLight(LM_DirectionalLight* light, VEC3 direction, bool locked, VEC3 colour, float intensity) {
    light->direction[0] = direction.x;
    light->direction[1] = direction.y;
    light->direction[2] = direction.z;
    if (locked) {
        light->flags |= LIGHTS_ENGINE_LOCKED;
        light->localDirection[0] = direction.x;
        light->localDirection[1] = -direction.z;
        light->localDirection[2] = -direction.y;
    } else {
        // The slot may have held a locked light on an earlier pass, so the flag has to be cleared
        // as well as set.
        light->flags &= ~LIGHTS_ENGINE_LOCKED;
    }
    light->colour[0] = colour.x * intensity;
    light->colour[1] = colour.y * intensity;
    light->colour[2] = colour.z * intensity;
    light->colour[3] = 1.0f;
}

}  // namespace

uint32_t LIGHTS_packColour(VEC3 colour) {
    // Components are expected in 0-1. The product is truncated, so 0.5 gives 127, and the mask
    // wraps instead of clamping: 1.01 gives 257, which becomes 1.
    const auto byte = [](float c) { return static_cast<uint32_t>(static_cast<int32_t>(c * 255.0f)) & 0xFFu; };
    return 0xFF000000u | (byte(colour.z) << 16) | (byte(colour.y) << 8) | byte(colour.x);
}

VEC3 LIGHTS_unpackColour(uint32_t packed) {
    return {static_cast<float>(packed & 0xFFu) * kByte, static_cast<float>((packed >> 8) & 0xFFu) * kByte,
            static_cast<float>((packed >> 16) & 0xFFu) * kByte};
}

LIGHTS_MODEL::LIGHTS_MODEL() {
    LIGHTS_initSlots(&slots);
}

LIGHTS_MODEL::~LIGHTS_MODEL() {
    LIGHTS_releaseObjectLights(this);
}

// --- Slot sets -------------------------------------------------------------------------------

void LIGHTS_initSlots(LIGHTS_SLOTSET* set) {
    set->freeMask = 0;
    set->fadingMask = 0;
    for (int32_t k = 0; k < LIGHTS_MODEL_SLOTS; ++k) {
        // Level light k starts in slot k at full strength, so no slot is free and a point light
        // has to displace something first.
        set->ids[k] = k;
        set->intensity[k] = 1.0f;
    }
}

// Takes the lowest free slot, or returns -1 when there is none. Without immediate the intensity is
// left alone; a released slot stands at 0, so the new light fades in from there. A slot still
// fading out is not free and is passed over.
int32_t LIGHTS_takeSlot(LIGHTS_SLOTSET* set, int32_t id, int32_t immediate) {
    for (int32_t k = 0; k < LIGHTS_MODEL_SLOTS; ++k) {
        if (!(set->freeMask & (1u << k))) continue;
        set->freeMask &= ~(1u << k);
        set->ids[k] = id;
        if (immediate) set->intensity[k] = 1.0f;
        return k;
    }
    return -1;
}

// The id is dropped at once in both cases, so LIGHTS_findSlot no longer sees the light. A slot
// released to fade becomes free only when LIGHTS_fadeSlot has brought it down to 0.
void LIGHTS_releaseSlot(LIGHTS_SLOTSET* set, int32_t slot, int32_t immediate) {
    if (immediate) {
        set->freeMask |= 1u << slot;
        set->fadingMask &= ~(1u << slot);
        set->intensity[slot] = 0.0f;
    } else {
        set->fadingMask |= 1u << slot;
    }
    set->ids[slot] = -1;
}

int32_t LIGHTS_findSlot(const LIGHTS_SLOTSET* set, int32_t id) {
    for (int32_t k = 0; k < LIGHTS_MODEL_SLOTS; ++k) {
        if (set->ids[k] == id) return k;
    }
    return -1;
}

void LIGHTS_releaseLightSlot(LIGHTS_SLOTSET* set, int32_t id, int32_t immediate) {
    const int32_t slot = LIGHTS_findSlot(set, id);
    if (slot >= 0) LIGHTS_releaseSlot(set, slot, immediate);
}

// Moves a slot by one step and returns the intensity to use, so it should run once per slot and
// pass. With dt 0.016 the step is 0.16 and a full fade takes seven passes; kSnapStep gives a step
// of 1000, which ends at the limit. A free slot matches neither branch and keeps its value.
float LIGHTS_fadeSlot(LIGHTS_SLOTSET* set, int32_t slot, float dt) {
    const float rate = dt * kFadeRate;
    const uint32_t bit = 1u << slot;
    if (set->fadingMask & bit) {
        set->intensity[slot] -= rate;
        if (set->intensity[slot] <= 0.0f) {
            set->freeMask |= bit;
            set->fadingMask &= ~bit;
            set->intensity[slot] = 0.0f;
        }
    } else if (!(set->freeMask & bit)) {
        set->intensity[slot] += rate;
        if (set->intensity[slot] > 1.0f) set->intensity[slot] = 1.0f;
    }
    return set->intensity[slot];
}

// --- Binding ---------------------------------------------------------------------------------

void LIGHTS_resetSlots(LIGHTS_MODEL* model) {
    LIGHTS_initSlots(&model->slots);
    if (model->instance == nullptr) return;
    // An engine light already held, or one beyond the instance's four slots, is left as it is.
    for (LM_DirectionalLight* light : model->engineLights) {
        if (light != nullptr) LMINSTANCE_attachLight(model->instance, light);
    }
}

// A model can be bound again: engine lights made earlier are reused, and a null instance leaves
// the former binding as it was.
void LIGHTS_bindModel(LIGHTS_MODEL* model, LM_Instance* instance, float scale) {
    if (instance == nullptr) return;
    // The engine lights are made with the first instance bound while the engine is open: a model
    // built without it (as in tests of the game alone) lights nothing but its ambient.
    for (LM_DirectionalLight*& light : model->engineLights) {
        if (light != nullptr || !LM_isLibraryOpen()) continue;
        light = LM_allocResourceOf<LM_DirectionalLight>(LM_KIND_DIRECTIONAL_LIGHT);
        light->flags = LMLIGHT_LIVE;
        light->direction[2] = 1.0f;
        light->colour[3] = 1.0f;
    }
    // The slots go back to the level lights below, so the displaced count and point entries must
    // be emptied too; otherwise LIGHTS_chooseLights would treat a point light as held although no
    // slot carries it. The temporary entry is left out because each choice starts by clearing it.
    model->displaced = 0;
    for (int32_t k = 0; k < LIGHTS_TEMPORARY_ENTRY; ++k) model->points[k] = nullptr;
    model->flags &= ~LIGHTS_MODEL_BOUND_CLEAR;
    // Must be set before LIGHTS_resetSlots, which attaches the engine lights to model->instance.
    model->instance = instance;
    LIGHTS_resetSlots(model);
    // A radius of 0 counts as not yet measured. The sphere stays unscaled in the instance; the
    // scale goes only into the model's own radius.
    if (instance->boundingSphere.w == 0.0f) instance->boundingSphere = LMINSTANCE_getBoundingSphere(instance);
    for (uint32_t k = 0; k < instance->partCount; ++k) {
        // Part 0 is firstPart and part k is parts[k - 1]. Scaling starts from baseShaderScale, so
        // binding again does not multiply one scale by another.
        LM_Object* part = k == 0 ? instance->firstPart : instance->parts != nullptr ? instance->parts[k - 1] : nullptr;
        if (part != nullptr) part->shaderScale = part->baseShaderScale * scale;
    }
    const VEC4& sphere = instance->boundingSphere;
    model->centre = {sphere.x, sphere.y, sphere.z};
    model->radius = sphere.w * scale;
}

// Each light is detached before it is freed, so a bound instance must still exist at this point.
// The pointers are then nulled, which lets the destructor run after an explicit call without
// freeing anything twice.
void LIGHTS_releaseObjectLights(LIGHTS_MODEL* model) {
    for (LM_DirectionalLight*& light : model->engineLights) {
        if (light == nullptr) continue;
        if (model->instance != nullptr) LMINSTANCE_detachLight(model->instance, light);
        light->flags &= ~LMLIGHT_LIVE;
        LM_freeResourceOf(light, LM_KIND_DIRECTIONAL_LIGHT);
        light = nullptr;
    }
}

// --- Setters ---------------------------------------------------------------------------------

void LIGHTS_setFixedColour1(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour) {
    slotsSetFixed(model, LIGHTS_MODEL_FIXED_COLOUR1, &model->colour1, enable, colour);
}

void LIGHTS_setFixedColour2(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour) {
    slotsSetFixed(model, LIGHTS_MODEL_FIXED_COLOUR2, &model->colour2, enable, colour);
}

void LIGHTS_setFixedAmbient(LIGHTS_MODEL* model, int32_t enable, const VEC3* colour) {
    slotsSetFixed(model, LIGHTS_MODEL_FIXED_AMBIENT, &model->fixedAmbient, enable, colour);
}

// Both flags are written on each call, so a caller changing one must pass the present state of the
// other.
void LIGHTS_setHookFlags(LIGHTS_MODEL* model, int32_t hook, int32_t second) {
    model->flags = hook ? model->flags | LIGHTS_MODEL_HOOK : model->flags & ~LIGHTS_MODEL_HOOK;
    model->flags = second ? model->flags | LIGHTS_MODEL_HOOK2 : model->flags & ~LIGHTS_MODEL_HOOK2;
}

// --- Choosing --------------------------------------------------------------------------------

void LIGHTS_chooseLights(CELL* cell, LIGHTS_MODEL* model, int32_t immediate) {
    const VEC3 p = slotsModelPosition(model);
    // Cell point lights are limited to the number of displaceable level lights, since those are
    // the ones that give up slots. With none displaceable, no cell point light is used.
    const int32_t count = LIGHTS_displaceableCount();
    float scores[LIGHTS_MAX_DISPLACEABLE];
    POINTLIGHT* candidates[LIGHTS_MAX_DISPLACEABLE];
    int32_t held[LIGHTS_MAX_DISPLACEABLE];
    for (int32_t i = 0; i < count; ++i) {
        scores[i] = kUnscored;
        candidates[i] = nullptr;
        held[i] = -1;
    }
    if (cell != nullptr && count > 0) {
        for (ENTITY* e = cell->pointLights.first; e != nullptr; e = e->cellNext) {
            auto* light = static_cast<POINTLIGHT*>(e);
            const float d2 = VEC_distanceSquared(&p, &light->position);
            const float r2 = LIGHTS_effectiveRange(light);
            // A light exactly at the model's position gives no direction, so it is passed over
            // along with those out of range. The score falls from near 1 beside the light to 0 at
            // its edge: squared distance 9 in squared range 25 gives 0.64.
            if (!(d2 > 0.0f && r2 > d2)) continue;
            const float s = 1.0f - d2 / r2;
            int32_t at = 0;
            while (at < count && !(s > scores[at])) ++at;
            if (at == count) continue;
            // Weaker candidates move down one place and the last drops out. With 0.8 and 0.3 in a
            // list of two, a light of 0.5 goes second and 0.3 is lost. An equal score does not
            // move an earlier one.
            for (int32_t j = count - 1; j > at; --j) {
                scores[j] = scores[j - 1];
                candidates[j] = candidates[j - 1];
            }
            scores[at] = s;
            candidates[at] = light;
        }
    }

    model->points[LIGHTS_TEMPORARY_ENTRY] = nullptr;
    // The walk stops at the first temporary light that scores high enough, not at the strongest,
    // so list order decides.
    for (ENTITY* e = LIGHTS_dynamicList()->first; e != nullptr; e = e->cellNext) {
        auto* light = static_cast<POINTLIGHT*>(e);
        const float d2 = VEC_distanceSquared(&p, &light->position);
        const float r2 = LIGHTS_effectiveRange(light);
        if (!(d2 > 0.0f && r2 > d2)) continue;
        const float s = 1.0f - d2 / r2;
        if (!(s > kUnscored)) continue;
        model->points[LIGHTS_TEMPORARY_ENTRY] = light;
        model->pointScores[LIGHTS_TEMPORARY_ENTRY] = s;
        break;
    }

    int32_t freeEntries[LIGHTS_MAX_DISPLACEABLE];
    int32_t freeCount = 0;
    // A light that still ranks keeps its entry, and with it its slot and fade, even when its rank
    // has changed. The stored pointer is only compared, never read through, as its light may have
    // been deleted. Dropping entries before seating new ones frees slots, so fewer level lights
    // need to move.
    for (int32_t entry = 0; entry < count; ++entry) {
        if (model->points[entry] != nullptr) {
            int32_t found = -1;
            for (int32_t i = 0; i < count && found < 0; ++i) {
                if (candidates[i] == model->points[entry]) found = i;
            }
            if (found >= 0) {
                held[found] = entry;
                continue;
            }
            LIGHTS_releaseLightSlot(&model->slots, entry + LIGHTS_TABLE_SIZE, immediate);
            model->points[entry] = nullptr;
        }
        freeEntries[freeCount++] = entry;
    }

    for (int32_t i = 0; i < count; ++i) {
        if (candidates[i] == nullptr) continue;
        if (held[i] >= 0) {
            model->pointScores[held[i]] = scores[i];
            continue;
        }
        // The first `displaced` lights of the displaceable list are the ones out of their slots:
        // with the list {2, 3} and no free slot, one new point light pushes out 2 and takes entry
        // 1 under id 5. Without immediate the slot is still fading, so the point light may have to
        // wait for a later pass.
        if (model->slots.freeMask == 0 && model->displaced < count) {
            LIGHTS_releaseLightSlot(&model->slots, LIGHTS_displaceable(model->displaced), immediate);
            model->displaced += 1;
        }
        if (model->slots.freeMask != 0 && freeCount > 0) {
            const int32_t entry = freeEntries[--freeCount];
            LIGHTS_takeSlot(&model->slots, entry + LIGHTS_TABLE_SIZE, immediate);
            model->points[entry] = candidates[i];
            model->pointScores[entry] = scores[i];
        }
    }

    // Level lights come back one per pass, last displaced first, which keeps the displaced ones a
    // run from the start of the list.
    if (model->displaced > 0 && model->slots.freeMask != 0) {
        LIGHTS_takeSlot(&model->slots, LIGHTS_displaceable(model->displaced - 1), immediate);
        model->displaced -= 1;
    }
}

// --- The frame's pass ------------------------------------------------------------------------

void LIGHTS_lightModel(LIGHTS_MODEL* model, CELL* cell, void* hookArgument, int32_t updateTransforms) {
    LM_Instance* instance = model->instance;
    if (instance == nullptr || !LM_isImmEnabled()) return;
    // Under a full black cover nothing shows: the models keep what they had.
    if (SCREENFX_getCoverLatch()) return;
    // Set again only after the visibility tests, so a return in between leaves it clear.
    LMINSTANCE_clearFlag1(instance);
    if (model->flags & LIGHTS_MODEL_UNLIT) return;
    if (cell != nullptr && !(cell->flags & CELL_FLAG_VISIBLE)) return;
    const VEC3 p = slotsModelPosition(model);

    model->flags &= ~LIGHTS_MODEL_CULLED;
    // Either request lasts for one pass and takes the place of the view test; when both are set,
    // culling wins.
    if (model->flags & (LIGHTS_MODEL_CULL_NEXT | LIGHTS_MODEL_SHOW_NEXT)) {
        const bool cull = (model->flags & LIGHTS_MODEL_CULL_NEXT) != 0;
        model->flags &= ~(LIGHTS_MODEL_CULL_NEXT | LIGHTS_MODEL_SHOW_NEXT);
        if (cull) {
            model->flags |= LIGHTS_MODEL_CULLED;
            return;
        }
    } else if (cell != nullptr && PORTAL::ViewsThisFrame() < 2) {
        // With no view the model is culled, with one its sphere is tested, and with two or more
        // the test is skipped.
        if (PORTAL::ViewsThisFrame() == 0) {
            model->flags |= LIGHTS_MODEL_CULLED;
            return;
        }
        const VEC3 centre = slotsTransformPoint(LMINSTANCE_getWorldMatrix(instance), model->centre);
        if (!PORTAL::SphereInView(centre, cell, model->radius)) {
            model->flags |= LIGHTS_MODEL_CULLED;
            return;
        }
    }

    LMINSTANCE_setFlag1(instance);
    if (p.x == model->lastPosition.x && p.y == model->lastPosition.y && p.z == model->lastPosition.z) {
        model->flags |= LIGHTS_MODEL_STILL;
    } else {
        model->flags &= ~LIGHTS_MODEL_STILL;
    }

    VEC3 c1 = LIGHTS_unpackColour(model->colour1);
    VEC3 c2 = LIGHTS_unpackColour(model->colour2);
    // The map is sampled only after a move. lastPosition is stored even when the sample fails, so
    // the old colours then stay until the model moves again; with both colours fixed it is not
    // stored at all.
    if (cell != nullptr && !(model->flags & LIGHTS_MODEL_STILL)) {
        const uint32_t both = LIGHTS_MODEL_FIXED_COLOUR1 | LIGHTS_MODEL_FIXED_COLOUR2;
        if ((model->flags & both) != both) {
            VEC3 a;
            VEC3 b;
            if (CELL::SampleColourMap(cell, p, &a, &b)) {
                if (!(model->flags & LIGHTS_MODEL_FIXED_COLOUR1)) {
                    model->colour1 = LIGHTS_packColour(a);
                    // Read back from the packed form, so this pass and later still ones use the
                    // same rounded colour.
                    c1 = LIGHTS_unpackColour(model->colour1);
                }
                if (!(model->flags & LIGHTS_MODEL_FIXED_COLOUR2)) {
                    model->colour2 = LIGHTS_packColour(b);
                    c2 = LIGHTS_unpackColour(model->colour2);
                }
            }
            model->lastPosition = p;
        }
    }
    model->brightness = (c2.x + c2.y + c2.z) * kThird;

    // Runs before the hook, which can then see and alter this pass's choice. With immediate set,
    // lights change places without a fade.
    LIGHTS_chooseLights(cell, model, 1);

    if (model->flags & LIGHTS_MODEL_HOOK) {
        if (model->hook != nullptr) model->hook(model, hookArgument);
        // Closes a share of the gap equal to the frame time, a fiftieth at 0.02 seconds. It
        // depends on the hook flag but not on a hook being set.
        if (cell != nullptr && model->attached != nullptr) {
            *model->attached -= (*model->attached - cell->shadowIntensity) * SYS_getFrameTime();
        }
    }

    VEC3 ambient;
    if (model->flags & LIGHTS_MODEL_FIXED_AMBIENT) {
        ambient = LIGHTS_unpackColour(model->fixedAmbient);
    } else {
        const bool alternative = (model->flags & LIGHTS_MODEL_ALTERNATIVE) != 0;
        LIGHTS_contribution(LIGHTS_slotRecord(alternative ? LIGHTS_SLOT_AMBIENT2 : LIGHTS_SLOT_AMBIENT), c2, c1,
                            &ambient);
        VEC_scale(&ambient, 0.5f, &ambient);
    }
    instance->colour[0] = ambient.x;
    instance->colour[1] = ambient.y;
    instance->colour[2] = ambient.z;
    instance->colour[3] = 1.0f;
    instance->flags |= LMINSTANCE_CHANGED;

    const float dt = (!(model->flags & LIGHTS_MODEL_LIT_ONCE) || LIGHTS_snap()) ? kSnapStep : LIGHTS_frameTime();
    model->flags |= LIGHTS_MODEL_LIT_ONCE;

    float weightTotal = 0.0f;
    for (int32_t k = 0; k < LIGHTS_MODEL_SLOTS; ++k) {
        model->shadowWeights[k] = 0.0f;
        LM_DirectionalLight* light = model->engineLights[k];
        if (light == nullptr) continue;
        const int32_t id = model->slots.ids[k];
        if (id == -1) {
            if (model->slots.freeMask == 0) {
                const float intensity = LIGHTS_fadeSlot(&model->slots, k, dt);
                for (int32_t c = 0; c < 3; ++c) light->colour[c] *= intensity;
            }
            continue;
        }
        VEC3 direction;
        VEC3 contribution;
        bool locked = false;
        // The temporary light borrows the slot of level light 3 without changing its id, so the
        // level light returns once the entry is empty. While light 3 is displaced, the temporary
        // light is not written.
        const bool temporary = id == LIGHTS_TABLE_SIZE - 1 && model->points[LIGHTS_TEMPORARY_ENTRY] != nullptr;
        if (temporary || id >= LIGHTS_TABLE_SIZE) {
            const int32_t entry = temporary ? LIGHTS_TEMPORARY_ENTRY : id - LIGHTS_TABLE_SIZE;
            const POINTLIGHT* point = model->points[entry];
            // Starts from the direction already in the engine light, which stays when the entry is
            // empty or the offset is zero.
            direction = {light->direction[0], light->direction[1], light->direction[2]};
            if (point != nullptr) {
                const VEC3 away = {p.x - point->position.x, p.y - point->position.y, p.z - point->position.z};
                if (VEC_lengthSquared(&away) > 0.0f) LIGHTS_normalise(away, &direction);
                VEC3 a;
                // The scored colour takes the place in LIGHTS_contribution that c2 has for a level
                // light.
                VEC_scale(&point->colour, model->pointScores[entry], &a);
                LIGHTS_contribution(slotsPointTemplate(cell), a, c1, &contribution);
                model->shadowWeights[k] = model->pointScores[entry];
            } else {
                contribution = {};
            }
        } else {
            const LIGHT* record = slotsLevelRecord(cell, model, id);
            // The slot stays held and only goes black, so ids and displacement are not disturbed.
            if ((model->flags & LIGHTS_MODEL_NO_LOCKED) && record->type != 0) {
                direction = {0.0f, 0.0f, 1.0f};
                contribution = {};
            } else {
                direction = record->direction;
                LIGHTS_contribution(record, c2, c1, &contribution);
                locked = record->type != 0;
            }
        }
        const float intensity = LIGHTS_fadeSlot(&model->slots, k, dt);
        slotsWriteLight(light, direction, locked, contribution, intensity);
        model->shadowWeights[k] *= intensity;
        weightTotal += model->shadowWeights[k];
    }
    // Near several strong point lights the shadow leans towards all of them together, never
    // further than pointing straight away from them.
    if (weightTotal > 1.0f) {
        // Weights of 0.9 and 0.6 total 1.5 and become 0.6 and 0.4.
        for (float& weight : model->shadowWeights) weight /= weightTotal;
    }
    instance->flags |= LMINSTANCE_CHANGED;
    if (updateTransforms) {
        LMINSTANCE_applyAnimation(instance);
        LMNODE_updateWorld(LMINSTANCE_getNode(instance));
    }
}
