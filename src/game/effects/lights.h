// The game's own light model for placed models: the level's light tables, the
// point-light template and ambient records, the per-cell overrides, static and
// temporary point lights, and the list of level lights a point light may push
// out of a model's four slots.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class POINTLIGHT;
struct CELL_ENTITY_LIST;

struct LIGHT {
    uint32_t type;  // non-zero: a locked light (its name ends in ":lock")
    uint32_t active;
    VEC3 direction;
    VEC3 engineDirection;  // (x, -z, -y) of direction: the engine's axis order
    VEC3 colour;
    float ownWeight;   // colour x ownWeight
    float tintWeight;  // colour x tintWeight x A
    float mapWeight;   // A x B x mapWeight
};
static_assert(sizeof(LIGHT) == 56);

// Slot numbers of the light-name keys.
constexpr int32_t LIGHTS_SLOT_AMBIENT2 = -3;
constexpr int32_t LIGHTS_SLOT_POINT = -2;
constexpr int32_t LIGHTS_SLOT_AMBIENT = -1;
constexpr int32_t LIGHTS_SLOT_NONE = -99999;
constexpr int32_t LIGHTS_TABLE_SIZE = 4;
constexpr int32_t LIGHTS_MAX_DISPLACEABLE = 4;
// A temporary light's reach before its rise and fall shape it.
constexpr float LIGHTS_TEMPORARY_RANGE_SQUARED = 25.0f;

void LIGHTS_setLight(LIGHT* light, uint32_t type, VEC3 direction, float ownWeight, VEC3 colour, float tintWeight,
                     float mapWeight);
void LIGHTS_setSlot(int32_t slot, VEC3 colour, VEC3 direction, uint32_t type, float ownWeight, float tintWeight,
                    float mapWeight);
// The record behind a slot number (-3 to 7), null for any other.
LIGHT* LIGHTS_slotRecord(int32_t slot);
// The raw vector last given for slot 0.
VEC3 LIGHTS_shadowDirection();

// "light1".."light8" 0..7 (lock written from a ":lock" ending), other "light?" -1,
// "point" alone or before a blank -2, "ambient2" -3, "ambient" -1, else -99999.
int32_t LIGHTS_parseLightName(const char* name, int32_t* lock);

void LIGHTS_initPointLight(const char* name, VEC3 colour, VEC3 position, POINTLIGHT* light);
void LIGHTS_placePointLight(POINTLIGHT* light, VEC3 colour, VEC3 position, float riseTime, float fallTime);
float LIGHTS_effectiveRange(const POINTLIGHT* light);
void LIGHTS_updateTemporary(float dt);
void LIGHTS_frameStep(float dt);
float LIGHTS_frameTime();
void LIGHTS_makePermanent(POINTLIGHT* light);
// The temporary point lights, newest first.
CELL_ENTITY_LIST* LIGHTS_dynamicList();

void LIGHTS_reset();
int32_t LIGHTS_addDisplaceable(int32_t slot);
int32_t LIGHTS_displaceableCount();
int32_t LIGHTS_displaceable(int32_t index);
void LIGHTS_setSnap();
void LIGHTS_clearSnap();
uint32_t LIGHTS_snap();

void LIGHTS_contribution(const LIGHT* light, VEC3 a, VEC3 b, VEC3* out);
void LIGHTS_clearLight(LIGHT* light);
void LIGHTS_copyLight(const LIGHT* from, LIGHT* to);
void LIGHTS_fillDefaults();
float LIGHTS_normalise(VEC3 v, VEC3* out);
// A debug line from the point two units back along the light's direction, in twice the light's
// colour; nothing for a light too dark to see.
void LIGHTS_drawDebug(const LIGHT* light, VEC3 point);

// One light object of a light database, as the loaders read it.
struct LIGHTS_OBJECT {
    const char* name;
    VEC3 position;
    VEC3 direction;
    VEC3 colour;  // already through the loader's colour correction
    float ownWeight;
    float tintWeight;
    float mapWeight;
    uint32_t displaceable;
};
// The level-wide light objects into the global records (after LIGHTS_reset).
void LIGHTS_loadLevelObject(const LIGHTS_OBJECT& object);
// A cell light object bound for a table slot, as a new record.
LIGHT* LIGHTS_makeOverride(const LIGHTS_OBJECT& object, uint32_t lock);
