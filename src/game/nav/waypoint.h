// Waypoints: named points of the level that NPCs and vehicles follow. Each
// belongs to a group (the groups become path splines, path.h), carries an order
// within its group, a velocity and a delay, and may name triggers to wait for,
// triggers to trip and five lists of animations to play there.
//
// Trigger and animation lists live in one 4096-byte scratch buffer that is
// handed out front to back for the whole level; a list that no longer fits is
// dropped and its flag stays clear.
#pragma once

#include <cstdint>

struct BLOCKLIST;
struct INIFILE_TOKENS;

constexpr uint32_t WAYPOINT_LOOPED = 0x01;
constexpr uint32_t WAYPOINT_HAS_WAIT_TRIGGERS = 0x04;
constexpr uint32_t WAYPOINT_HAS_TRIP_TRIGGERS = 0x08;
constexpr uint32_t WAYPOINT_HAS_ANIMATIONS = 0x10;

constexpr int WAYPOINT_LIST_VALUES = 8;
constexpr int WAYPOINT_ANIM_LISTS = 5;
constexpr int WAYPOINT_NAME_SIZE = 32;
constexpr uint32_t WAYPOINT_SCRATCH_BYTES = 4096;
constexpr int WAYPOINT_FILE_SIZE = 256;

struct WAYPOINT {
    uint32_t nameId;
    uint32_t groupId;  // id of the empty text without "group"
    uint32_t npcGroupId;
    uint32_t flags;
    float position[3];
    float order;
    float velocity;
    float delay;
};

// What the entities.ini reader gathers for one waypoint section; zero it
// before the section's key lines.
struct WAYPOINT_SECTION {
    char name[WAYPOINT_NAME_SIZE];
    char group[WAYPOINT_NAME_SIZE];
    float position[3];
    uint32_t npcGroupId;
    float order;
    float velocity;
    float delay;
    int32_t waitCount;
    uint32_t waitIds[WAYPOINT_LIST_VALUES];
    int32_t tripCount;
    uint32_t tripIds[WAYPOINT_LIST_VALUES];
    int32_t looped;
    // Per list and slot: the animation database value minus 1 (0: none).
    int32_t anims[WAYPOINT_ANIM_LISTS][WAYPOINT_LIST_VALUES];
    // The file the section was read from, for messages (null: none named).
    const char* file;
};

// Where a group was first named: its text and the file of its first waypoint, for the
// messages about the paths built from the groups.
struct WAYPOINT_GROUP_SOURCE {
    char group[WAYPOINT_NAME_SIZE];
    char file[WAYPOINT_FILE_SIZE];
};

// Creates the "WAYPOINTS" block list, the four tables and the scratch buffer.
void WAYPOINTS_load();

namespace WAYPOINTS {

// One key line of a waypoint section into the record. Values past the eighth
// of a list line are refused with a warning. Unknown keys are ignored.
void ReadKey(WAYPOINT_SECTION* record, const INIFILE_TOKENS* tokens);
// A fresh item of the "WAYPOINTS" list, or null when there is none.
WAYPOINT* Allocate();
WAYPOINT* Create(WAYPOINT* waypoint, const WAYPOINT_SECTION* record);
void FreeAll();

WAYPOINT* Find(uint32_t nameId);
// The text and file a group id was first created from, or null for a group no waypoint named.
const WAYPOINT_GROUP_SOURCE* GroupSource(uint32_t groupId);
// Every waypoint in block order; the callback answers non-zero to stop.
BLOCKLIST* List();

int GetWaitTriggerCount(const WAYPOINT* waypoint);
int GetTripTriggerCount(const WAYPOINT* waypoint);
uint32_t GetWaitTrigger(const WAYPOINT* waypoint, int i);
uint32_t GetTripTrigger(const WAYPOINT* waypoint, int i);
int GetAnimCount(const WAYPOINT* waypoint, int n);
int32_t GetAnim(const WAYPOINT* waypoint, int i, int n);

// Bytes of the scratch buffer handed out so far.
uint32_t ScratchUsed();

}  // namespace WAYPOINTS
