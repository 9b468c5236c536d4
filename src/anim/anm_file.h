// Animation file images (.ANI, and the members of the animation databases) and the tracks that
// sample them.
//
// The image stays read-only and must outlive its file controller: the parse validates every
// chunk, count, key run, event table and bone map against the image length and keeps what it
// finds (key run offsets, parents, bone maps) in tables of the file controller. A bad image gives
// no file controller and a debug line with the reason. Positions in the image are counted from
// its first byte, so chunk and quaternion alignment do not depend on where the image lies.
#pragma once

#include "anim/anm_system.h"
#include "base/maths/math_types.h"

#include <cstdint>

struct ANM_SKELETON;
class ANM_CONTROLLERBASE;

// Chunked images may describe more bones than a skeleton has; this many are accepted.
constexpr int ANM_MAX_FILE_BONES = 64;
constexpr uint32_t ANM_MAX_VERSION = 400;

// File controller flags.
constexpr uint32_t ANM_FILE_ROTATION = 0x1;
constexpr uint32_t ANM_FILE_POSITION = 0x2;
constexpr uint32_t ANM_FILE_SCALE = 0x4;
constexpr uint32_t ANM_FILE_EVENTS = 0x8;
constexpr uint32_t ANM_FILE_OLD_8BIT = 0x100;

enum ANM_TRACKTYPE : int32_t {
    ANM_TRACK_ROTATION = 0,
    ANM_TRACK_POSITION = 1,
    ANM_TRACK_SCALE = 2,
    ANM_TRACK_EVENTS = 3
};

struct ANM_FILECONTROLLER;

struct ANM_TRACK {
    int32_t type;
    float length;  // frames: the loop period
    ANM_FILECONTROLLER* file;
    int32_t old;  // 1 for the tracks of an "AN08"/"AN16" image
};

// One bone's keys in one chunked track: where its first key lies in the image (rotations: its
// first entry in the decoded tables), where its first value lies, and how many it has.
struct ANM_KEYRUN {
    uint32_t keys;
    uint32_t values;
    uint32_t count;
};

struct ANM_FILECONTROLLER {
    const uint8_t* image;
    uint32_t size;
    uint32_t alignment;
    const int8_t* skeletonToFile;  // ANM_MAX_BONES entries, or null without maps
    const int8_t* fileToSkeleton;  // one per file bone, or null
    const uint8_t* anim;           // the "ANIM" data, null unless the chunked parse succeeded
    const uint8_t* oldHeader;      // null unless the image is "AN08"/"AN16"
    uint32_t flags;
    int32_t trackCount;
    ANM_TRACK* tracks[4];

    // What the parse found.
    int32_t boneCount;
    float length;
    float rootOffset[3];
    uint32_t eventTable;  // offset of the event table, 0 for none
    uint32_t eventCount;
    int8_t parents[ANM_MAX_FILE_BONES];
    int8_t fileToSkeletonMap[ANM_MAX_FILE_BONES];
    int8_t skeletonToFileMap[ANM_MAX_BONES];
    ANM_KEYRUN runs[3][ANM_MAX_FILE_BONES];  // rotation, position, scale
    // The chunked rotation keys decoded, bone after bone (a rotation run's `keys` indexes them):
    // sampling is the hot path of every evaluation. One block from the pool, or null.
    float* rotationTimes;
    QUAT* rotationValues;
    // Old layout: the rotation frames, the frame count and the root position keys.
    uint32_t oldRotations;
    int32_t frameCount;
    ANM_KEYRUN oldRootKeys;
};

// A file controller over the image, or null (with a debug line) when the image is refused.
ANM_FILECONTROLLER* ANM_createFileController(const void* image, uint32_t size);
// 1 when freed, 0 when the item is not one of the list's.
int ANM_freeFileController(ANM_FILECONTROLLER* file);
// Parses the image into the file controller and makes its tracks; 1 when the image was accepted.
int ANM_initFileController(ANM_FILECONTROLLER* file, const void* image, uint32_t size);
// The same over a controller already parsed: its tracks and decoded keys go first.
int ANM_reinitFileController(ANM_FILECONTROLLER* file, const void* image, uint32_t size);

ANM_TRACK* ANM_getTrack(const ANM_FILECONTROLLER* file, int i);
// The track's type, 4 when there is none.
int ANM_getTrackType(const ANM_FILECONTROLLER* file, int i);
ANM_TRACK* ANM_findTrack(const ANM_FILECONTROLLER* file, int type);
void ANM_deleteTracks(ANM_FILECONTROLLER* file);
// The file parent of a file bone, -1 for none (or a bone outside the file).
int ANM_getFileParent(const ANM_FILECONTROLLER* file, int fileBone);
// The first file bone whose parent is the given one, -1 when none.
int ANM_findFirstChild(const ANM_FILECONTROLLER* file, int parent);
int ANM_hasNoChild(const ANM_FILECONTROLLER* file, int parent);

// The bone's value at `time` into out (a quaternion, or x, y, z): 1, or 0 when the track has no
// value for the bone. Root motion applies when the skeleton's root bone is this file bone
// (through the controller's bone map) and its root flags ask for deltas. The loop flag is bit 0x1
// of the controller flags; bits 0x4 / 0x8 say the step wrapped backward / forward.
int ANM_evaluateTrack(const ANM_TRACK* track, int fileBone, const ANM_SKELETON* skeleton,
                      ANM_CONTROLLERBASE* controller, float time, float previousTime, uint32_t controllerFlags,
                      float out[4]);
// The OR of the bits of the events with from < time <= to; a window that wrapped past the loop
// end (to below from) collects from `from` to the end and from the start to `to`.
uint32_t ANM_queryEvents(const ANM_TRACK* track, float from, float to);
