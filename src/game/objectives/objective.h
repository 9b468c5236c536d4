// OBJECTIVE: a named set of up to eight conditions on the level's state. Each
// frame the game update checks every active objective; once its conditions
// hold it goes inactive and runs the script command list of its key. Conditions
// latch: one met stays met. Objectives are read at the level load from the
// definition files the level's "FILES" list names under "objectives" and freed
// at the unload. Targets are looked up by name id at check time, since the
// objectives are read before furniture, cells and characters exist.
//
// Game thread.
#pragma once

#include <cstdint>

#include "game/core/objective_events.h"

class CCar;

constexpr uint32_t OBJECTIVE_FLAG_ACTIVE = 1;
constexpr uint32_t OBJECTIVE_FLAG_ANY = 2;  // one met condition completes it

constexpr uint32_t OBJECTIVE_CONDITION_MET = 1;   // latched
constexpr uint32_t OBJECTIVE_CONDITION_SEEN = 2;  // the target existed at some check

constexpr int32_t OBJECTIVE_MAX_CONDITIONS = 8;

// Condition type codes.
enum OBJECTIVE_CONDITION_TYPE : uint32_t {
    OBJECTIVE_GROUP_WIPED_OUT = 0,
    OBJECTIVE_GENERATOR_EXHAUSTED = 1,
    OBJECTIVE_GROUP_LOSSES = 2,
    OBJECTIVE_NPC_HEALTH_BELOW = 3,
    OBJECTIVE_CAR_FINISHED = 4,
    OBJECTIVE_FURNITURE_DESTROYED = 5,
    OBJECTIVE_DAMAGED = 6,
    OBJECTIVE_TRIGGER_FIRED = 7,
    OBJECTIVE_EXTERNAL = 8,
    OBJECTIVE_PLAYER_EVENT = 9,
    OBJECTIVE_PORTAL_OPEN = 10,
    OBJECTIVE_PORTAL_CLOSED = 11,
    OBJECTIVE_CELL_DESTRUCTION = 12,
};

struct OBJECTIVE_CONDITION {
    uint32_t state;
    uint32_t type;
    uint32_t target;  // name id of the target's name
    float value;      // for types 2, 3, 6 and 12
};

struct OBJECTIVE {
    uint32_t flags;
    OBJECTIVE* next;   // newest first
    uint32_t section;  // checked only while this section is current (0: always)
    uint32_t key;      // name id of "$OBJ_" and the name; also its command list's id
    uint32_t conditionCount;
    OBJECTIVE_CONDITION conditions[OBJECTIVE_MAX_CONDITIONS];
};

// Reads the "objectives" files of the current level set-up's "FILES" list
// from the level folder, after emptying the list and the event word.
void OBJECTIVE_loadAll();
// Reads one definition file and adds its objectives; a missing file adds none.
void OBJECTIVE_loadFile(const char* path);
// The same over text in memory (size bytes).
void OBJECTIVE_loadText(const char* text, uint32_t size);
// Runs the command list of each active objective whose conditions hold (and
// whose section is current) and makes it inactive; clears the event word.
void OBJECTIVE_update();
// Checks the conditions of one objective, latching those found met.
bool OBJECTIVE_check(OBJECTIVE* objective);
OBJECTIVE* OBJECTIVE_find(const char* name);
// Name id of "$OBJ_" followed by name.
void OBJECTIVE_textId(uint32_t* out, const char* name);
// Runs the command list of the objective with that name id, when it exists.
void OBJECTIVE_runList(uint32_t objectiveNameId);
// Deletes every objective and destroys its list's commands.
void OBJECTIVE_freeAll();
OBJECTIVE* OBJECTIVE_first();

// The car of that name id in the "CCar" manager, or null.
CCar* CCAR_findByName(uint32_t nameId);
