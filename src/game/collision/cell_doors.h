// The walk over the doors of every portal of a cell, in portal order and door
// order; visit(door) returning true ends the walk with true.
#pragma once

#include "game/cells/cell.h"
#include "game/cells/portal.h"

template <typename Visit>
bool COLLISION_anyDoor(const CELL* cell, Visit visit) {
    for (int32_t i = 0; i < cell->portalCount; ++i) {
        const PORTAL* portal = CELL_portal(cell, i);
        if (portal == nullptr) continue;
        for (int32_t d = 0; d < portal->doorCount && d < PORTAL_MAX_DOORS; ++d) {
            if (portal->doors[d] != nullptr && visit(portal->doors[d])) return true;
        }
    }
    return false;
}
