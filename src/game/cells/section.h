// SECTION: a numbered stretch of a level, the cells whose contents must be
// loaded while the player is in it. Switching sections streams the level: the
// cells of the sections left behind are unloaded and those of the new one are
// requested from the scene loader thread, one cell per step, so a step never
// blocks. A level without sections loads every cell's contents at set-up.
//
// The blocks "[section <n>]" of the level's set-up INI describe the sections.
// The table and the switch state belong to whichever thread steps the switch:
// the level loader thread during a load, the game thread afterwards (never
// both at once: the game thread waits for the loader thread's handshake).
#pragma once

#include <cstdint>

#include "base/maths/math_types.h"

struct OBJECTIVE;

struct CELL;

constexpr int32_t SECTION_MAX_SECTIONS = 1024;
constexpr int32_t SECTION_MAX_CELLS = 256;
constexpr int32_t SECTION_MAX_OBJECTIVES = 8;
constexpr int32_t SECTION_NAME_SIZE = 64;
constexpr int32_t SECTION_SKY_NAME_SIZE = 260;

// Section flags.
constexpr uint32_t SECTION_FLAG_LOAD = 0x2;
constexpr uint32_t SECTION_FLAG_UNLOAD = 0x4;

// Switch state word. (Whether the table owns its records is kept apart: a
// bit of its own would share the unload phase's value.)
constexpr uint32_t SECTION_STATE_READING = 0x2;
constexpr uint32_t SECTION_STATE_UNLOAD = 0x4;
constexpr uint32_t SECTION_STATE_LOAD = 0x8;
constexpr uint32_t SECTION_STATE_PURGE = 0x10;

struct SECTION_CELL {
    const char* name;  // inside the record
    CELL* cell;        // null until resolved, or when no cell has the name
};

struct SECTION {
    int32_t number;
    uint32_t size;  // bytes of the record, names included
    int32_t cellCount;
    int32_t startIndex;  // the "load" entry named by "cell", else 0
    VEC3 startPosition;
    float startAngle;  // degrees
    int32_t alert;     // 0 to 2
    int32_t checkpoint;
    uint32_t flags;
    uint32_t sky;  // name id of the sky model, 0 = none
    OBJECTIVE* objectives[SECTION_MAX_OBJECTIVES];
    SECTION_CELL* cells;  // cellCount entries, inside the record

    // Clears the table and reads the sections of the current level's set-up
    // INI ("<folder>/<set-up name>.ini"); a missing file gives no sections.
    static void LoadAll();
    // The same from a named file (tests).
    static void LoadAllFrom(const char* path);
    // Fills every section's cell pointers from the cell table.
    static void ResolveCells();
    static SECTION* Find(int32_t number);
    static int32_t Count();
    static SECTION* At(int32_t index);
    static int32_t Current();
    // Switches sections: marks the old section (and the one after it) for
    // unloading and the new one (and, with loadNext, the one after it) for
    // loading. The switch itself runs in LoadScene steps.
    static void SetCurrent(int32_t number, int loadCurrent, int loadNext);
    // One step of the switch: true when nothing is left to do.
    static bool LoadScene();
    // Runs the script lists of the current section's objectives.
    static void RunEnterScripts();
    // Waits for the scene loader to go idle, commits the deferred render
    // lists and frees the table.
    static void UnloadAll();
    // What every pool gained (or, below 0, gave back) since the last switch's unload phase.
    static int64_t MemorySinceSwitch();
    // One line of the debug overlay for a section, on text row `row`: its number, its resolved
    // cells and their memory totals in KiB. Returns the totals' sum in bytes.
    static uint64_t PrintStats(int32_t row, const SECTION* section);
    // Milliseconds from the last switch to the last step.
    static uint32_t ElapsedSinceSwitch();
    static uint32_t StateWord();
};
