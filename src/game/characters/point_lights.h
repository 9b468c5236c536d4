// The level's pool of point lights (the "POINT LIGHTS" entity manager): made again at every level
// load, gone with the level.
#pragma once

struct ENTITY_MANAGER;

// (Re)creates the pool: 50 records a block.
ENTITY_MANAGER* LIGHTS_createPointLightPool();
void LIGHTS_freePointLightPool();
// The pool, null outside a level.
ENTITY_MANAGER* LIGHTS_getPointLightPool();
