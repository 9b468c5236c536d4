// STAND-INS for the calls the cells and portals make into parts of the game and
// the engine that are not built yet. Each keeps only what the cell code reads
// back, and is replaced by the real call when its owner lands:
//   CELL_LIGHT, STANDIN_parseLightName/setLight/initPointLight -> LIGHTS_parseLightName,
//       LIGHTS_setLight, LIGHTS_initPointLight and the light records of the effects
//   STANDIN_hideEntityRender       -> a character's model lighting off and its render instance
//       off the "World" list (furniture does its own: FURNITURE_hideRender)
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
class ENTITY;

struct CELL_LIGHT;

// A light record: a slot light (kind, direction, parameters) or a point light
// (position, squared radius); both carry a colour.
struct CELL_LIGHT {
    uint32_t kind;
    VEC3 direction;
    VEC3 colour;
    float parameters[3];
    uint32_t active;
    VEC3 position;
    float radiusSquared;
};

constexpr int32_t CELL_LIGHT_NAME_POINT = -2;
constexpr int32_t CELL_LIGHT_NAME_AMBIENT = -1;
constexpr int32_t CELL_LIGHT_NAME_AMBIENT2 = -3;
constexpr int32_t CELL_LIGHT_NAME_NONE = -99999;

// "light" and a digit 1 to 8: slot 0 to 7 (lock set by a ":lock" ending);
// "point" -2, "ambient" -1, "ambient2" -3, anything else -99999.
int32_t STANDIN_parseLightName(const char* name, int32_t* lock);
void STANDIN_setLight(VEC3 direction, uint32_t kind, CELL_LIGHT* record, VEC3 colour, float p1, float p2, float p3);
// Position and colour given; the radius read from the digits after the name's last ':'.
void STANDIN_initPointLight(CELL_LIGHT* record, const char* name, VEC3 position, VEC3 colour);

void STANDIN_hideEntityRender(ENTITY* entity);
