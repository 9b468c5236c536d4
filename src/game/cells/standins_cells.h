// STAND-INS for the calls the cells and portals make into parts of the game and
// the engine that are not built yet. Each keeps only what the cell code reads
// back, and is replaced by the real call when its owner lands:
//   CELL_PROJECTOR, STANDIN_findProjector/listProjector -> the effects' projector table and
//       the render context's object list
//   STANDIN_hideEntityRender       -> a character's model lighting off and its render instance
//       off the "World" list (furniture does its own: FURNITURE_hideRender)
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct CELL;
class ENTITY;

struct CELL_PROJECTOR {
    uint32_t nameId;
    uint32_t flags;  // 4: active
    int32_t users;
    int32_t listed;  // on the render context's object list
};
constexpr uint32_t CELL_PROJECTOR_ACTIVE = 4;

CELL_PROJECTOR* STANDIN_findProjector(uint32_t nameId);
void STANDIN_listProjector(CELL_PROJECTOR* projector);
// Every projector that is on the render context's object list, in turn (null at the end).
CELL_PROJECTOR* STANDIN_listedProjector(int index);
// Tests make projectors; the level end forgets them.
CELL_PROJECTOR* STANDIN_addProjector(uint32_t nameId);
void STANDIN_clearProjectors();

void STANDIN_hideEntityRender(ENTITY* entity);

// Skies of sections (SECTION), until the effects land:
//   STANDIN_skyboxAddModel     -> SKYBOX_addModel (a slot id; 0 = no sky)
//   STANDIN_skyboxNeedsSelect  -> SKYBOX_findSlot found it and it is not current
//   STANDIN_skyboxCurrent      -> the current sky slot (0 = none)
//   STANDIN_skyboxUnloadCurrent, STANDIN_skyboxSelect -> the sky slots' unload and SKYBOX_select
int32_t STANDIN_skyboxAddModel(const char* name);
int STANDIN_skyboxNeedsSelect(int32_t slot);
int32_t STANDIN_skyboxCurrent();
void STANDIN_skyboxUnloadCurrent();
void STANDIN_skyboxSelect(int32_t slot);
