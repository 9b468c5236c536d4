// What the cell files share among themselves and nobody else needs.
#pragma once

#include "game/cells/cell.h"
#include "game/cells/cellport_bin.h"

// The cell being configured by the cell INI and the portal by the level INI: none.
void CELLS_INTERNAL_resetIni();
// The level-wide point-light record: none.
// The light items of a record into the cell's slots and point lights.
void CELLS_INTERNAL_setUpLights(CELL* cell, const CELLBIN_CELL& record);
// The dynamic light: none, cleared.
void CELLS_INTERNAL_resetDynamicLight();
// Lowers the dynamic light's lifetime by dt and releases it at 0.
void CELLS_INTERNAL_ageDynamicLight(float dt);
// The line tests' ray collider gives back its lists.
void CELLS_INTERNAL_releaseLineTests();

// The engine projectors the cells switch on by name (their flag LMLIGHT_RESOURCE_ACTIVE):
// a projector stays on while some shown cell uses it, and goes on the World context's object
// list the first time one does.
// The cell is shown (one more user of each of its projectors) or hidden (one less).
void CELLS_INTERNAL_projectorsShown(const CELL* cell);
void CELLS_INTERNAL_projectorsHidden(const CELL* cell);
// A portal's two projectors switched on or off outright.
void CELLS_INTERNAL_setProjectors(const uint32_t ids[2], bool on);
// At the start of a visibility frame: every projector still used is on again.
void CELLS_INTERNAL_keepUsedProjectorsOn();
// At level end: the projectors leave the object list and their counts go.
void CELLS_INTERNAL_releaseProjectors();
// Every projector a cell has shown that no cell names any more: switched off and taken off the
// World context's list.
void CELLS_INTERNAL_dropUnnamedProjectors();
