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
