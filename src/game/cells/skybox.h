// The level's skies: up to eight sky models per level, each named by a section of the level or by
// the "skybox" section of its set-up (the default for sections that name none). A sky is loaded
// when the section being shown needs it and drawn by the "World" context behind everything; it is
// unloaded when a section with another sky is shown.
//
// Threads: the scene loader thread loads a sky (SKYBOX_select); the main thread installs it in
// the World scene at its next commit (SKYBOX_commit), so the scene's sky only changes between
// the frames the main thread renders. Everything else runs on the main thread, or on the level
// loader thread while the level loads.
#pragma once

#include <cstdint>

#include "base/files/environment.h"

struct CELL;
struct INIFILE_TOKENS;
struct LM_Instance;
struct LEVEL_SETUP;

constexpr int SKYBOX_SLOTS = 8;
// Load flags of a sky model's database: its projector lights are built too.
constexpr uint32_t SKYBOX_DATABASE_FLAGS = 12;

struct SKYBOX_SLOT {
    uint32_t nameId;     // of the resolved model path; 0 for a free slot
    LM_Instance* model;  // null while not loaded
    char path[ENV_PATH_SIZE];
};

// At level load: every slot free, no current and no default sky, the "skybox" section registered.
void SKYBOX_register(LEVEL_SETUP* setup);
void SKYBOX_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens);
// The name id of the model (macros resolved), entered in a slot when new; the default sky's id
// for an empty or missing name, 0 when every slot is taken.
uint32_t SKYBOX_addModel(const char* name);
// The slot holding the id, or null; null too when it is the current sky's.
SKYBOX_SLOT* SKYBOX_findSlot(uint32_t nameId);
// The current slot unless it holds that id; null when no sky is current.
SKYBOX_SLOT* SKYBOX_getCurrentIfOther(uint32_t nameId);
SKYBOX_SLOT* SKYBOX_getCurrent();
int SKYBOX_isLoaded(const SKYBOX_SLOT* slot);
// Loads the slot's model when it is not loaded, and hands the slot to the main thread, which
// makes it current at its next commit while no sky is current.
void SKYBOX_select(SKYBOX_SLOT* slot);
// Main thread: installs a sky handed over by SKYBOX_select.
void SKYBOX_commit();
// Main thread, each frame: no sky is drawn while the eye is in a cell marked without one.
void SKYBOX_followEyeCell(const CELL* eye);
// Main thread: the scene's sky released and none current; then, when the slot has a model, it is
// installed and made current (1), else 0.
int SKYBOX_setCurrent(SKYBOX_SLOT* slot);
// Main thread, loader idle: a loaded slot's model released (and the scene's sky with it when it is
// current) and what the engine no longer uses purged; the slot keeps its name.
void SKYBOX_unloadSlot(SKYBOX_SLOT* slot);
void SKYBOX_unloadAll();
uint32_t SKYBOX_getDefault();
// Slot numbers as the scene loader's request word carries them: index + 1, 0 for none.
int32_t SKYBOX_slotNumber(const SKYBOX_SLOT* slot);
SKYBOX_SLOT* SKYBOX_slotOfNumber(int32_t number);
