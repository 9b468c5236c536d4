// The car file: a small text file of vehicle parameters read when a car is built, named after
// the car's furniture model with ".ini" after it. Its "[buildinfo]" section holds key lines
// whose keys are known only by their name ids; the buildinfo table maps each id to a typed
// slot of a temporary parameter block, and a few of the block's values are copied into the
// car's set-up record, CAR_RIG, which the car keeps for its whole life.
//
// Reading is not re-entrant (the current block is a global): cars are built one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/maths/math_types.h"

struct INI_WORK;

constexpr int CAR_PART_COUNT = 19;
constexpr int CAR_SOUND_NAMES = 5;
constexpr int CAR_NAME_BYTES = 64;  // 63 characters and the terminator; longer values are cut
constexpr int CAR_BUILDINFO_ROWS = 102;

constexpr uint32_t CAR_SECTION_ID = 0xc466c522u;          // "buildinfo"
constexpr uint32_t CAR_HELICOPTER_KIND_ID = 0x33c81cb8u;  // "helicopter"

// Slot counts of the block, by type letter.
constexpr int CAR_BUILDINFO_FLOATS = 72;    // 'F'
constexpr int CAR_BUILDINFO_INTEGERS = 18;  // 'I'
constexpr int CAR_BUILDINFO_STRINGS = 6;    // 'S'
constexpr int CAR_BUILDINFO_VECTORS = 4;    // 'V'
constexpr int CAR_BUILDINFO_TABLES = 2;     // 'T'
constexpr int CAR_BUILDINFO_TABLE_VALUES = 11;

struct CAR_BUILDINFO_ROW {
    char type;      // 'F', 'I', 'S', 'T', 'V'; 0 ends the table
    uint32_t slot;  // index into the block's array of that type
    uint32_t keyId;
};

// The 102 rows and the terminating row, in table order.
extern const CAR_BUILDINFO_ROW* const CAR_buildInfoTable;

// The parameter block: one array per type letter, each in table-row order. String 0 is the
// vehicle kind name, strings 1-5 the five sound names.
struct CAR_BUILDINFO {
    float floats[CAR_BUILDINFO_FLOATS];
    int32_t integers[CAR_BUILDINFO_INTEGERS];
    char strings[CAR_BUILDINFO_STRINGS][CAR_NAME_BYTES];
    VEC3 vectors[CAR_BUILDINFO_VECTORS];
    float tables[CAR_BUILDINFO_TABLES][CAR_BUILDINFO_TABLE_VALUES];
};

// The rows of the values the car uses (their slots are CAR_buildInfoTable[row].slot).
constexpr int CAR_BI_ROW_KIND = 0;                 // "description": the vehicle kind name
constexpr int CAR_BI_ROW_TOP_SPEED = 26;           // "max_forward_speed", miles per hour
constexpr int CAR_BI_ROW_SPEED_FACTOR = 40;        // "accel_speed_factor"
constexpr int CAR_BI_ROW_FRONT_WHEEL_RADIUS = 50;  // "front_wheel_radius"
constexpr int CAR_BI_ROW_BACK_WHEEL_RADIUS = 51;   // "back_wheel_radius"
constexpr int CAR_BI_ROW_FRONT_WHEEL_WIDTH = 52;   // "front_wheel_width"
constexpr int CAR_BI_ROW_BACK_WHEEL_WIDTH = 53;    // "back_wheel_width"
constexpr int CAR_BI_ROW_FRONT_TRACK = 56;         // "spanzf"
constexpr int CAR_BI_ROW_BACK_TRACK = 57;          // "spanzb"
constexpr int CAR_BI_ROW_WHEELBASE = 58;           // "spanx"
constexpr int CAR_BI_ROW_STARTS_AT_TENTH = 96;     // the one float that does not start at 0
constexpr int CAR_BI_ROW_FIRST_SOUND = 97;         // rows 97-101: sound names 0-4

struct LM_Object;

// The car's set-up record.
struct CAR_RIG {
    LM_Object* partNodes[CAR_PART_COUNT + 1];  // the twentieth is always null
    float topSpeed;                            // miles per hour
    float speedFactor;
    uint32_t helicopter;  // the kind name is the helicopter kind
    float wheelbase;
    float frontTrack;
    float backTrack;
    char soundNames[CAR_SOUND_NAMES][CAR_NAME_BYTES];
    float frontWheelRadius;
    float backWheelRadius;
};

// The wheel geometry of the car model, used where the file gives a value below 0.001.
struct CAR_DEFAULTS {
    float frontTrack;
    float backTrack;
    float wheelbase;
    float lengths[4];  // 0.15 each; the first two stand in for the wheel widths
    float radii[4];    // 0.25 each; the first two stand in for the wheel radii
};

// Reads the car file into a block and the block into the rig. defaults may be null. A file that
// cannot be loaded reads as one without keys when defaults are given, else leaves the rig as it is.
void CAR_readBuildInfoFile(const char* fileName, CAR_RIG* rig, const CAR_DEFAULTS* defaults);
// The same over text already in memory (the file reader and the fuzz target).
void CAR_readBuildInfoText(const char* text, size_t size, CAR_RIG* rig, const CAR_DEFAULTS* defaults);
// The block that the last reading filled (tests look at the slots the rig does not keep).
const CAR_BUILDINFO* CAR_lastBuildInfo();

// The parser's callbacks and the vehicle section's key handler. Each returns 0.
int CAR_buildInfoSection(INI_WORK* line);
int CAR_buildInfoKey(INI_WORK* line);
int CAR_readBuildInfo(INI_WORK* line);

void CAR_RIG_init(CAR_RIG* rig);
