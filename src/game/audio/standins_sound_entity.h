// Stand-ins for what sound entities read from modules that are not built yet:
// the listener (the camera of the active view and its cell), the level's cell
// and portal name tables, the cell that holds a point and whether a portal lets
// sound through. Cells and portals are only handles here; each stand-in goes
// when its module lands and its callers then use the module's own entry point.
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
struct PORTAL;

// The listener's position and current cell (null: none).
void SOUNDSTANDIN_listener(VEC3* position, CELL** cell);
CELL* SOUNDSTANDIN_findCell(uint32_t nameId);
PORTAL* SOUNDSTANDIN_findPortal(uint32_t nameId);
// The first cell of the level's list whose box holds the point, or null.
CELL* SOUNDSTANDIN_cellContaining(const VEC3& point);
// A portal passes sound while it has a door word and its state's bit 0 (closed) is clear.
bool SOUNDSTANDIN_portalPasses(const PORTAL* portal);

// What the stand-ins answer (tests): boxes named as cells, portals by name with
// their open state, and the listener.
CELL* SOUNDSTANDIN_addCell(const char* name, const VEC3& minimum, const VEC3& maximum);
PORTAL* SOUNDSTANDIN_addPortal(const char* name, bool passes);
void SOUNDSTANDIN_setPortalPasses(PORTAL* portal, bool passes);
void SOUNDSTANDIN_setListener(const VEC3& position, CELL* cell);
void SOUNDSTANDIN_reset();
