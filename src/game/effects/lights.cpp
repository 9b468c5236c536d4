/*
 * Holds the level's shared lighting in one global state and works out the colour a light gives.
 * Level objects are sorted by name into level, alternative, ambient and point template records,
 * after which LIGHTS_fillDefaults completes the alternative set from the level one.
 * LIGHTS_frameStep ages the temporary point lights and stores the step used by the models' fades.
 * LIGHTS_reset belongs before a new level's objects are loaded, because displaceable lights are
 * appended and active records are not filled again.
 */
#include "game/effects/lights.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/maths/vector.h"
#include "game/cells/cell.h"
#include "game/cells/cell_entity.h"
#include "lm/immediate/lm_immediate.h"
#include "platform/ascii_case.h"

namespace {

// At program start every record is zero but for its tint weight.
constexpr LIGHT kLightsStart = {0, 0, {}, {}, {}, 0.0f, 1.0f, 0.0f};

// Shared by all models: LIGHTS_slotRecord hands out pointers into it, so a write through one
// changes that light for each model using it.
struct LIGHTS_STATE {
    LIGHT level[LIGHTS_TABLE_SIZE];
    LIGHT alternative[LIGHTS_TABLE_SIZE];
    LIGHT pointTemplate;
    LIGHT ambient;
    LIGHT ambient2;
    // The direction last given for slot 0, not normalised; LIGHTS_reset leaves it as it is.
    VEC3 shadowDirection;
    // In the order added, which is also the order in which models push them out; unused places
    // hold -1.
    int32_t displaceable[LIGHTS_MAX_DISPLACEABLE];
    int32_t displaceableCount;
    uint32_t snap;
    float frameTime;
    CELL_ENTITY_LIST dynamic;
};

LIGHTS_STATE g_lights = {{kLightsStart, kLightsStart, kLightsStart, kLightsStart},
                         {kLightsStart, kLightsStart, kLightsStart, kLightsStart},
                         kLightsStart,
                         kLightsStart,
                         kLightsStart,
                         {},
                         {-1, -1, -1, -1},
                         0,
                         0,
                         0.0f,
                         {nullptr, 0}};

}  // namespace

float LIGHTS_normalise(VEC3 v, VEC3* out) {
    return VEC_normalise(&v, out);
}

// The line runs two units from the point against the light's direction, towards where the light
// comes from: direction (0, -1, 0) draws up to y + 2. An all but black light draws nothing.
void LIGHTS_drawDebug(const LIGHT* light, VEC3 point) {
    const VEC3& c = light->colour;
    if (!(c.x + c.y + c.z > 0.00005f)) return;
    const D3DXVECTOR3 from(point.x, point.y, point.z);
    const D3DXVECTOR3 to(point.x - 2.0f * light->direction.x, point.y - 2.0f * light->direction.y,
                         point.z - 2.0f * light->direction.z);
    const uint32_t colour = LM_immPackColour(c.x * 2.0f, c.y * 2.0f, c.z * 2.0f, 1.0f);
    LM_addDebugLine3D(&from, &to, colour, colour);
}

void LIGHTS_setLight(LIGHT* light, uint32_t type, VEC3 direction, float ownWeight, VEC3 colour, float tintWeight,
                     float mapWeight) {
    light->type = type;
    // Marks the record as given, which keeps LIGHTS_fillDefaults from overwriting it.
    light->active = 1;
    LIGHTS_normalise(direction, &light->direction);
    // Built from the normalised direction, so it must follow the call above. The axis change
    // matches the one slotsWriteLight makes for locked lights.
    light->engineDirection = {light->direction.x, -light->direction.z, -light->direction.y};
    light->colour = colour;
    light->ownWeight = ownWeight;
    light->tintWeight = tintWeight;
    light->mapWeight = mapWeight;
}

// Slots 0-3 give level records and 4-7 alternative ones, so 6 is alternative[2]. A number that is
// neither in range nor a named slot gives null.
LIGHT* LIGHTS_slotRecord(int32_t slot) {
    if (slot == LIGHTS_SLOT_AMBIENT2) return &g_lights.ambient2;
    if (slot == LIGHTS_SLOT_POINT) return &g_lights.pointTemplate;
    if (slot == LIGHTS_SLOT_AMBIENT) return &g_lights.ambient;
    if (slot >= 0 && slot < LIGHTS_TABLE_SIZE) return &g_lights.level[slot];
    if (slot >= LIGHTS_TABLE_SIZE && slot < 2 * LIGHTS_TABLE_SIZE)
        return &g_lights.alternative[slot - LIGHTS_TABLE_SIZE];
    return nullptr;
}

void LIGHTS_setSlot(int32_t slot, VEC3 colour, VEC3 direction, uint32_t type, float ownWeight, float tintWeight,
                    float mapWeight) {
    LIGHT* record = LIGHTS_slotRecord(slot);
    if (record == nullptr) return;
    // Ambient records are never stored as locked, whatever type is passed.
    if (slot == LIGHTS_SLOT_AMBIENT || slot == LIGHTS_SLOT_AMBIENT2) type = 0;
    if (slot == 0) g_lights.shadowDirection = direction;
    LIGHTS_setLight(record, type, direction, ownWeight, colour, tintWeight, mapWeight);
}

VEC3 LIGHTS_shadowDirection() {
    return g_lights.shadowDirection;
}

// Names light1 to light8 map to slots 0-7, so "light6:lock" gives slot 5 with lock 1, while
// "light" followed by anything else means the ambient slot. The lock is written only for a
// numbered light, so the caller must set it beforehand.
int32_t LIGHTS_parseLightName(const char* name, int32_t* lock) {
    const size_t length = std::strlen(name);
    if (PLATFORM_compareIgnoringCaseN(name, "light", 5) == 0) {
        if (name[5] < '1' || name[5] > '8') return LIGHTS_SLOT_AMBIENT;
        *lock = PLATFORM_compareIgnoringCase(name + length - 5, ":lock") == 0 ? 1 : 0;
        return name[5] - '1';
    }
    if (PLATFORM_compareIgnoringCaseN(name, "point", 5) == 0 && (name[5] == '\0' || name[5] == ' '))
        return LIGHTS_SLOT_POINT;
    // Must be tested before "ambient", which would also match this name on its first seven
    // letters.
    if (PLATFORM_compareIgnoringCaseN(name, "ambient2", 8) == 0) return LIGHTS_SLOT_AMBIENT2;
    if (PLATFORM_compareIgnoringCaseN(name, "ambient", 7) == 0) return LIGHTS_SLOT_AMBIENT;
    return LIGHTS_SLOT_NONE;
}

// The radius is the number after the last colon, or 5 when no digit follows one: "lamp:3" stores
// 9, since ranges are kept squared. The temporary flag and the rise and fall times are not set
// here.
void LIGHTS_initPointLight(const char* name, VEC3 colour, VEC3 position, POINTLIGHT* light) {
    float radius = 5.0f;
    // The name's first character is never the radius separator.
    const char* colon = name[0] != '\0' ? std::strrchr(name + 1, ':') : nullptr;
    if (colon != nullptr && colon[1] >= '0' && colon[1] <= '9') radius = std::strtof(colon + 1, nullptr);
    light->position = position;
    light->colour = colour;
    light->rangeSquared = radius * radius;
    light->age = 0.0f;
}

CELL_ENTITY_LIST* LIGHTS_dynamicList() {
    return &g_lights.dynamic;
}

void LIGHTS_placePointLight(POINTLIGHT* light, VEC3 colour, VEC3 position, float riseTime, float fallTime) {
    light->position = position;
    light->colour = colour;
    light->rangeSquared = LIGHTS_TEMPORARY_RANGE_SQUARED;
    light->age = 0.0f;
    light->riseTime = riseTime;
    light->fallTime = fallTime;
    light->temporary = 1;
    // A light already in the dynamic list is only refreshed, with its age back at 0. Otherwise it
    // must leave its present list first, because an entity has a single cellNext link.
    if (CELL_entityList(light) == &g_lights.dynamic) return;
    if (light->cellList != nullptr) CELL_ENTITY::RemoveFromCell(CELL_entityList(light), light);
    CELL_ENTITY::AddToList(&g_lights.dynamic, light);
}

// Returns a squared range, for comparing with squared distances. A temporary light's value climbs
// from half to full during the rise and sinks back to half during the fall: with rise 1, fall 2
// and age 2 the factor is 0.75.
float LIGHTS_effectiveRange(const POINTLIGHT* light) {
    if (light->temporary == 0) return light->rangeSquared;
    float f;
    if (light->age < light->riseTime) {
        f = 1.0f - 0.5f * (light->riseTime - light->age) / light->riseTime;
    } else if (light->fallTime > 0.0f) {
        f = 0.5f * (1.0f + (light->riseTime + light->fallTime - light->age) / light->fallTime);
    } else {
        // No fall: full reach until the light goes.
        f = 1.0f;
    }
    return light->rangeSquared * f;
}

void LIGHTS_updateTemporary(float dt) {
    ENTITY* e = g_lights.dynamic.first;
    while (e != nullptr) {
        // Read before Delete, after which the entity's link can no longer be relied on.
        ENTITY* next = e->cellNext;
        auto* light = static_cast<POINTLIGHT*>(e);
        light->age += dt;
        if (light->age > light->riseTime + light->fallTime) light->Delete(1);
        e = next;
    }
}

void LIGHTS_frameStep(float dt) {
    g_lights.frameTime = dt;
    LIGHTS_updateTemporary(dt);
}

float LIGHTS_frameTime() {
    return g_lights.frameTime;
}

// From here on LIGHTS_effectiveRange gives the full stored range whatever the light's age.
void LIGHTS_makePermanent(POINTLIGHT* light) {
    light->temporary = 0;
}

// The tint weight of 1 adds nothing while the colour is black, so a cleared light contributes no
// colour.
void LIGHTS_clearLight(LIGHT* light) {
    light->active = 0;
    light->direction = {0.0f, 0.0f, 1.0f};
    light->engineDirection = {};
    light->colour = {};
    light->ownWeight = 0.0f;
    light->tintWeight = 1.0f;
    light->mapWeight = 0.0f;
}

void LIGHTS_reset() {
    for (LIGHT& light : g_lights.level) LIGHTS_clearLight(&light);
    for (LIGHT& light : g_lights.alternative) LIGHTS_clearLight(&light);
    for (int32_t& slot : g_lights.displaceable) slot = -1;
    g_lights.displaceableCount = 0;
    g_lights.snap = 0;
    // The pool that held the temporary lights is made afresh with the level.
    g_lights.dynamic = {nullptr, 0};
}

// Returns the number of lights held, which stays the same when the list is full.
int32_t LIGHTS_addDisplaceable(int32_t slot) {
    // A model has four slots: a fifth displaceable light could never be pushed out of one.
    if (g_lights.displaceableCount >= LIGHTS_MAX_DISPLACEABLE) {
        std::fprintf(stderr, "LIGHTS_addDisplaceable > More than %d displaceable lights: slot %d is not one\n",
                     LIGHTS_MAX_DISPLACEABLE, slot);
        return g_lights.displaceableCount;
    }
    g_lights.displaceable[g_lights.displaceableCount++] = slot;
    return g_lights.displaceableCount;
}

int32_t LIGHTS_displaceableCount() {
    return g_lights.displaceableCount;
}

int32_t LIGHTS_displaceable(int32_t index) {
    return index >= 0 && index < g_lights.displaceableCount ? g_lights.displaceable[index] : -1;
}

// Stays on until LIGHTS_clearSnap or LIGHTS_reset; meanwhile LIGHTS_lightModel finishes fades in
// one step.
void LIGHTS_setSnap() {
    g_lights.snap = 1;
}

void LIGHTS_clearSnap() {
    g_lights.snap = 0;
}

uint32_t LIGHTS_snap() {
    return g_lights.snap;
}

// Adds colour * ownWeight, colour * a * tintWeight and a * b * mapWeight, without clamping. For
// one component with colour 0.8, a 0.5, b 0.4 and weights 0.5, 1 and 0.25, that is 0.4 + 0.4 +
// 0.05 = 0.85.
void LIGHTS_contribution(const LIGHT* light, VEC3 a, VEC3 b, VEC3* out) {
    VEC3 sum = {};
    VEC3 term;
    if (light->ownWeight != 0.0f) VEC_scale(&light->colour, light->ownWeight, &sum);
    if (light->tintWeight != 0.0f) {
        // The result is the second argument here, unlike in VEC_scale, where it comes last.
        VEC_mulComponents(&light->colour, &term, &a);
        VEC_scale(&term, light->tintWeight, &term);
        VEC_add(&sum, &sum, &term);
    }
    if (light->mapWeight != 0.0f) {
        VEC_mulComponents(&a, &term, &b);
        VEC_scale(&term, light->mapWeight, &term);
        VEC_add(&sum, &sum, &term);
    }
    *out = sum;
}

void LIGHTS_copyLight(const LIGHT* from, LIGHT* to) {
    if (from->active == 0) return;
    *to = *from;
    to->active = 1;
}

// Run it after all of a level's objects are loaded, as a level light set later would not reach an
// alternative already filled. With light2 given and light6 not, alternative[1] becomes a copy of
// level[1].
void LIGHTS_fillDefaults() {
    for (int32_t i = 0; i < LIGHTS_TABLE_SIZE; ++i) {
        if (g_lights.alternative[i].active == 0) LIGHTS_copyLight(&g_lights.level[i], &g_lights.alternative[i]);
    }
    if (g_lights.ambient2.active == 0) LIGHTS_copyLight(&g_lights.ambient, &g_lights.ambient2);
}

namespace {

// Used for table records and cell overrides alike, so a locked light is reversed in the same way
// in both.
VEC3 lightsObjectDirection(const LIGHTS_OBJECT& object, uint32_t lock) {
    VEC3 direction = object.direction;
    if (lock != 0) VEC_scale(&direction, -1.0f, &direction);
    return direction;
}

}  // namespace

void LIGHTS_loadLevelObject(const LIGHTS_OBJECT& object) {
    int32_t lock = 0;
    const int32_t slot = LIGHTS_parseLightName(object.name, &lock);
    if (slot == LIGHTS_SLOT_NONE) return;
    LIGHTS_setSlot(slot, object.colour, lightsObjectDirection(object, static_cast<uint32_t>(lock)),
                   static_cast<uint32_t>(lock), object.ownWeight, object.tintWeight, object.mapWeight);
    // Alternative lights start at slot 4 and are not added. The ids 0-3 in the list stand for
    // either set, because slotsLevelRecord adds the offset for a model using the alternative one.
    if (slot < LIGHTS_TABLE_SIZE && object.displaceable != 0) LIGHTS_addDisplaceable(slot);
}

// Allocated with new and not recorded here, so the caller becomes the owner.
LIGHT* LIGHTS_makeOverride(const LIGHTS_OBJECT& object, uint32_t lock) {
    auto* light = new LIGHT(kLightsStart);
    LIGHTS_setLight(light, lock, lightsObjectDirection(object, lock), object.ownWeight, object.colour,
                    object.tintWeight, object.mapWeight);
    return light;
}
