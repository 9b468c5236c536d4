// Stand-ins for calls the cells and portals make into parts not built yet; see
// the header for what each stands for.
#include "game/cells/standins_cells.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/text/name_hash.h"
#include "game/cells/cellport_bin.h"
#include "game/cells/portal.h"
#include "platform/little_endian.h"

int32_t STANDIN_parseLightName(const char* name, int32_t* lock) {
    *lock = 0;
    if (strncasecmp(name, "light", 5) == 0 && name[5] >= '1' && name[5] <= '8' && (name[6] == '\0' || name[6] == ':')) {
        *lock = strcasecmp(name + 6, ":lock") == 0 ? 1 : 0;
        return name[5] - '1';
    }
    if (strcasecmp(name, "point") == 0) return CELL_LIGHT_NAME_POINT;
    if (strcasecmp(name, "ambient2") == 0) return CELL_LIGHT_NAME_AMBIENT2;
    if (strcasecmp(name, "ambient") == 0) return CELL_LIGHT_NAME_AMBIENT;
    return CELL_LIGHT_NAME_NONE;
}

void STANDIN_setLight(VEC3 direction, uint32_t kind, CELL_LIGHT* record, VEC3 colour, float p1, float p2, float p3) {
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    record->kind = kind;
    record->direction =
        length > 0.0f ? VEC3{direction.x / length, direction.y / length, direction.z / length} : VEC3{0.0f, 0.0f, 0.0f};
    record->colour = colour;
    record->parameters[0] = p1;
    record->parameters[1] = p2;
    record->parameters[2] = p3;
    record->active = 1;
}

void STANDIN_initPointLight(CELL_LIGHT* record, const char* name, VEC3 position, VEC3 colour) {
    const char* colon = std::strrchr(name, ':');
    const float radius = colon == nullptr ? 0.0f : static_cast<float>(std::atoi(colon + 1));
    record->position = position;
    record->colour = colour;
    record->radiusSquared = radius * radius;
    record->active = 1;
}

void STANDIN_hideEntityRender(ENTITY*) {}
