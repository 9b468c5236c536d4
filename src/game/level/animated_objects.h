// Animated level objects: each "animate" section of the level's set-up INI names an animation
// file and binds furniture instances to bones of its skeleton. While an object is active its
// animation advances every frame, each bound instance sits on its bone's matrix (skeleton space
// is world space here), optionally changes cell, and has its body rebuilt; command lists tied to
// times of the animation run as the animation passes them.
//
// An object's identity in the command-list keys is its index in the table, so the keys do not
// depend on where the table happens to be allocated.
#pragma once

#include <cstdint>

class ANIMCTRL;
struct ANM_FILECONTROLLER;
struct ANM_SKELETON;
struct DATABASE_ENTRY;
struct INIFILE_TOKENS;
struct LEVEL_SETUP;

constexpr int32_t ANIMATE_MAX_OBJECTS = 12;
constexpr int32_t ANIMATE_MAX_BOUND = 8;
constexpr int32_t ANIMATE_MAX_EVENTS = 8;

// Object flags.
constexpr uint32_t ANIMATE_ACTIVE = 0x1;
constexpr uint32_t ANIMATE_HOLD_ONE_FRAME = 0x2;
constexpr uint32_t ANIMATE_LOOPED = 0x4;
constexpr uint32_t ANIMATE_TRAVERSE_CELLS = 0x8;
constexpr uint32_t ANIMATE_UPDATED = 0x10;

// The modes of the animate script command.
constexpr int32_t ANIMATE_COMMAND_STOP = 0;
constexpr int32_t ANIMATE_COMMAND_START = 1;
constexpr int32_t ANIMATE_COMMAND_STOP_TOO = 2;
constexpr int32_t ANIMATE_COMMAND_CONTINUE = 3;

struct ANIMATE_OBJECT {
    uint32_t name = 0;  // name id of the section's name, 0 without one
    ANIMATE_OBJECT* next = nullptr;
    uint32_t flags = 0;
    float speed = 1.0f;  // x 30 frames per second
    DATABASE_ENTRY* file = nullptr;
    uint32_t pivot = 0;  // kept; nothing reads it
    ANM_FILECONTROLLER* fileController = nullptr;
    ANM_SKELETON* skeleton = nullptr;
    ANIMCTRL* controller = nullptr;
    int32_t boundCount = 0;
    int32_t bones[ANIMATE_MAX_BOUND] = {};
    uint32_t boundNames[ANIMATE_MAX_BOUND] = {};
    int32_t eventCount = 0;
    float eventTimes[ANIMATE_MAX_EVENTS] = {};  // frames, in the order of the "frame" lines
};

struct ANIMATE_TABLE {
    ANIMATE_OBJECT* objects;  // ANIMATE_MAX_OBJECTS entries
    int32_t count;
    ANIMATE_OBJECT* active;
    ANIMATE_OBJECT* inactive;
};

// Level load: forgets any parse state and registers the "animate" section (level INI only).
void ANIMATE_register(LEVEL_SETUP* setup);
// The section handler: a header starts an object, key lines fill the current one.
void ANIMATE_sectionHandler(int sectionBegins, INIFILE_TOKENS* tokens);
// The latest event frame a "frame" line may give: 2^24 hundredths of a frame, the last a float
// tells apart one from the next.
constexpr float ANIMATE_LAST_EVENT_FRAME = 167772.0f;
// A "frame" line of the object: ("frame", time, command words...). A time that is not a number of
// 0 to ANIMATE_LAST_EVENT_FRAME is refused with a line naming the file and line.
void ANIMATE_keyHandler(ANIMATE_OBJECT* object, const INIFILE_TOKENS* tokens);
// The name id of the command-list key of an object's event time.
uint32_t ANIMATE_eventKey(const ANIMATE_OBJECT* object, float time);

// The table, null before the first "animate" section and after ANIMATE_deleteTable.
ANIMATE_TABLE* ANIMATE_getTable();
ANIMATE_OBJECT* ANIMATE_find(uint32_t name);
void ANIMATE_activate(ANIMATE_OBJECT* object);
void ANIMATE_deactivate(ANIMATE_OBJECT* object);
void ANIMATE_setup(ANIMATE_OBJECT* object);
void ANIMATE_setSpeed(ANIMATE_OBJECT* object, float speed);
void ANIMATE_holdFrame(ANIMATE_OBJECT* object, float time);
void ANIMATE_command(int32_t mode, ANIMATE_OBJECT* object);
// One step of an object by the animation library's frame time.
void ANIMATE_update(ANIMATE_OBJECT* object);
// ANIMATE_update of every active object, in list order.
void ANIMATE_updateAll();
void ANIMATE_destroy(ANIMATE_OBJECT* object);
// Level unload: every object destroyed, the table freed.
void ANIMATE_deleteTable();
void ANIMATE_freeAll();
