// The game's 24 profiler slots: the main loop, the render step, the whole game
// update and each of its steps. Each slot is one of the base profiler's
// counters, linked into its list before main() runs, so the slots appear in
// the profiler's per-frame evaluation and report under their labels.
#pragma once

#include "base/system/profiler.h"

#include <cstdint>
#include <cstdio>

enum PROFILE_SLOT : int {
    PROFILE_SLOT_MAIN = 0,
    PROFILE_SLOT_RENDER = 1,
    PROFILE_SLOT_ALL = 2,
    PROFILE_SLOT_LEVEL = 3,
    PROFILE_SLOT_CAMERA = 4,
    PROFILE_SLOT_TARGET_TIME = 5,
    PROFILE_SLOT_MODEL = 6,
    PROFILE_SLOT_FOG = 7,
    PROFILE_SLOT_WATCHER = 8,
    PROFILE_SLOT_SPEECH = 9,
    PROFILE_SLOT_CELL = 10,
    PROFILE_SLOT_BULLET = 11,
    PROFILE_SLOT_OBJECTIVE = 12,
    PROFILE_SLOT_TIMER = 13,
    PROFILE_SLOT_PARTICLES = 14,
    PROFILE_SLOT_SPLINE = 15,
    PROFILE_SLOT_CRIBS = 16,
    PROFILE_SLOT_CONSTRAINTS = 17,
    PROFILE_SLOT_PROJECTOR = 18,
    PROFILE_SLOT_TARGET = 19,
    PROFILE_SLOT_AUDIO = 20,
    PROFILE_SLOT_ANIM_FURN = 21,
    PROFILE_SLOT_FURN = 22,
    PROFILE_SLOT_FURN_MODEL = 23,
    PROFILE_SLOT_COUNT = 24,
};

// Flags every slot carries once named: enabled, frame-share, frame-time and
// all-time average bars.
constexpr uint32_t PROFILE_SLOT_FLAGS = 0x55;

PROFILE_COUNTER* PROFILE_getSlot(PROFILE_SLOT slot);
// The slot's short name ("MAIN", "level", ...) and its name id (0 until named).
const char* PROFILE_getSlotName(PROFILE_SLOT slot);
uint32_t PROFILE_getSlotNameId(PROFILE_SLOT slot);

// Names the slots: name ids, flags and labels.
void PROFILE_initSlots();

// A timed scope on a slot; nested scopes on one slot count once, at the
// outermost end. A disabled slot costs nothing.
void PROFILE_begin(PROFILE_SLOT slot);
void PROFILE_end(PROFILE_SLOT slot);

// With no name, the first slot whose name id is 0; otherwise the first slot
// with that name's id; null when none matches.
PROFILE_COUNTER* PROFILE_findSlot(const char* name);

// The slots' totals since start as a text table, one line a slot in index order:
// calls, total time, average per call and the peak frame, in microseconds.
// Written at the end of a run; frames is how many frames the run showed.
void PROFILE_writeSlotReport(std::FILE* out, uint32_t frames);
