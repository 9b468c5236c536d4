// STAND-INS, to be replaced when their owners land: each function stands for
// the named call of another part of the game or of the engine, keeps the
// least state the furniture needs and does nothing else.
//   STANDIN_furnLoadDatabase       -> LM_loadDatabase(path, 12) and the model
//                                     cache's lookup by resolved path (a file
//                                     that exists gives a database)
//   STANDIN_furnReleaseDatabase    -> the model cache's release of one reference
//   STANDIN_furnCreateInstance     -> LMINSTANCE_create from a database
//   STANDIN_furnDestroyInstance    -> LMINSTANCE_destroy
//   STANDIN_furnShowInWorld        -> CONTEXT_addInstance / CONTEXT_removeInstance
//                                     on the "World" context (deferred lists on
//                                     the scene loader thread)
//   STANDIN_furnSetCell            -> CELL_ENTITY::SetCell
//   STANDIN_furnCellVisible        -> the cell's flag 1
//   STANDIN_furnCountOnCell        -> the cell's furniture and live-furniture counts
//   STANDIN_furnPlaySound          -> AUDIO::PlayHandleAtPosition
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

class ENTITY;
struct CELL;
struct GAMESOUND;

struct STANDIN_DATABASE {
    uint16_t references;  // grown by each model that holds it
    char path[260];
};

struct STANDIN_RENDER_INSTANCE {
    STANDIN_DATABASE* database;
    MATRIX world;
    uint32_t flags;
    int inWorld;
    int lit;  // model lighting switched on
};

STANDIN_DATABASE* STANDIN_furnLoadDatabase(const char* path);
void STANDIN_furnReleaseDatabase(STANDIN_DATABASE* database);
// Frees every cached database (level unload, tests).
void STANDIN_furnResetDatabases();
int32_t STANDIN_furnDatabaseCount();

STANDIN_RENDER_INSTANCE* STANDIN_furnCreateInstance(STANDIN_DATABASE* database);
void STANDIN_furnDestroyInstance(STANDIN_RENDER_INSTANCE* instance);
void STANDIN_furnShowInWorld(STANDIN_RENDER_INSTANCE* instance, int on);

void STANDIN_furnSetCell(ENTITY* entity, CELL* cell);
int STANDIN_furnCellVisible(const CELL* cell);
void STANDIN_furnCountOnCell(CELL* cell, int32_t furniture, int32_t live);
// What the counts of a cell reached (tests).
void STANDIN_furnCellCounts(const CELL* cell, int32_t* furniture, int32_t* live);
void STANDIN_furnResetCells();

// Counts the sounds asked for (tests read it).
void STANDIN_furnPlaySound(GAMESOUND* sound, const VEC3& position);
int32_t STANDIN_furnSoundsPlayed();
