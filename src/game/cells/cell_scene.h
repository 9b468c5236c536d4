// A cell's engine scene: its database and octree in a scene slot of the "World" context,
// loaded by the cell's loader (the "Scene Load" thread, or the level load for a level without
// sections) and shown only while a visibility pass sees the cell.
//
// The scene loader thread claims the "World" context's lists when it starts, so the scenes it
// loads wait in the deferred lists until the section code commits them on the game thread.
#pragma once

#include <cstdint>

struct LM_Instance;
struct LM_SceneSlot;

struct CELL_SCENE {
    int32_t shown;
    // The model instance that takes the cell's lights and the dynamic light: the scene
    // database's model. A scene that did not load gets a bare instance of its own while the
    // engine's pool is open, so the lights of every cell are kept alike; null without the pool.
    LM_Instance* first;
    // The engine scene; null when there is no "World" context (the engine is not open) or the
    // scene files could not be loaded. The cell then draws nothing but keeps its record, so its
    // lights and visibility bookkeeping run as for any other cell.
    LM_SceneSlot* slot;
};

// Loads "<path>" and "<path>.smd" into the "World" context, hidden. Never null. A "World"
// context that exists but cannot take the scene is reported on stderr with the path.
CELL_SCENE* CELL_loadScene(const char* path);
void CELL_showScene(CELL_SCENE* scene, int shown);
// Takes the scene out of the "World" context and frees the record; null is ignored.
void CELL_freeScene(CELL_SCENE* scene);
// The calling thread's changes to the "World" context's lists wait for CELL_commitScenes from
// now on (nothing when there is no "World" context).
void CELL_claimSceneLists();
// Moves what the scene loader added to the "World" context into its lists; game thread, while
// the scene loader is idle.
void CELL_commitScenes();
