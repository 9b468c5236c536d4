// AnimLib: skeletons, the three work areas every evaluation shares, and the controller interface
// that every animation tree node implements.
//
// The library keeps one system object (made on first use) with the frame time that leaf
// controllers advance by. Work areas and the frame time are global: skeleton evaluations must
// never overlap, on any thread (the level loader evaluates bind poses while the main thread only
// draws loading frames). An overlap ends the program.
#pragma once

#include "base/maths/math_types.h"

#include <atomic>
#include <cstdint>

constexpr int ANM_MAX_BONES = 20;
constexpr int ANM_WORK_AREAS = 3;

// Skeleton flags.
constexpr uint32_t ANM_SKELETON_INITIALISED = 0x10000;
constexpr uint32_t ANM_SKELETON_EVALUATING = 0x20000;

// Root flags: what the evaluation takes out of the root bone into the root record.
constexpr uint32_t ANM_ROOT_SCALE = 0x1;
constexpr uint32_t ANM_ROOT_ROTATION = 0x2;
constexpr uint32_t ANM_ROOT_POSITION = 0x4;
constexpr uint32_t ANM_ROOT_DELTAS = 0x8;
constexpr uint32_t ANM_ROOT_KEEP_SCALES = 0x10;

struct ANM_FILECONTROLLER;
struct ANM_SKELETON;

// One bone's slot of a work area.
struct ANM_BONESLOT {
    QUAT rotation;
    float scale[4];     // x, y, z and a spare
    float position[4];  // x, y, z and a spare
};

// A scratch pose: one slot per skeleton bone and a mask bit per bone and kind.
struct ANM_WORKAREA {
    uintptr_t owner;  // 0 free, else the skeleton whose controller took it
    uint32_t rotationMask;
    uint32_t positionMask;
    uint32_t scaleMask;
    ANM_BONESLOT* slots;
};

// The controller interface. Times are frames, speeds frames per second.
class ANM_CONTROLLERBASE {
public:
    virtual void Update() = 0;
    virtual void SetTime(float t) = 0;
    virtual void SetSpeed(float framesPerSecond) = 0;
    virtual void SetVector(float x, float y, float z) = 0;
    virtual void SetWord(uint32_t value) = 0;
    virtual void SetFlags(uint32_t bits) = 0;
    virtual void ClearFlags(uint32_t bits) = 0;
    virtual void SetWeight(float weight) = 0;
    virtual float GetTime() = 0;
    virtual float GetPrevTime() = 0;
    virtual float GetSpeed() = 0;
    virtual uint32_t GetFlags() = 0;
    virtual float GetEnd() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    // Fills the work area with this subtree's pose; with null the controller takes one itself.
    // Returns the area it filled.
    virtual ANM_WORKAREA* Evaluate(ANM_WORKAREA* area) = 0;
    virtual int IsBlend() = 0;
    virtual int IsMixer() = 0;
    virtual ANM_FILECONTROLLER* GetFileController() = 0;
    virtual int GetParentBone(int skeletonBone) = 0;
    virtual int FileToSkeletonBone(int fileBone) = 0;
    virtual int SkeletonToFileBone(int skeletonBone) = 0;
    virtual ~ANM_CONTROLLERBASE() = default;

    ANM_CONTROLLERBASE* parent = nullptr;  // the node whose child this is
    float weight = 0.0f;
    ANM_SKELETON* skeleton = nullptr;  // the skeleton whose work areas it takes
};

struct ANM_ROOTRECORD {
    QUAT rotation;
    VEC3 scale;
    VEC3 position;
    VEC3 previousPosition;
    uint32_t flags;
    uint32_t previousValid;
};

using ANM_BONECALLBACK = void (*)(ANM_SKELETON* skeleton, int bone, uintptr_t context);

struct ANM_SKELETON {
    MATRIX pose[2][ANM_MAX_BONES];  // skeleton-space bone matrices, two buffers
    VEC3 scale[2][ANM_MAX_BONES];   // accumulated scales, two buffers
    const MATRIX* bindPose;         // ANM_MAX_BONES local matrices, or null
    int32_t boneCount;
    uint32_t flags;
    uint32_t events;  // event bits crossed during the last evaluation
    ANM_CONTROLLERBASE* rootController;
    int32_t current;  // the buffer the last evaluation wrote
    int32_t rootBone;
    ANM_ROOTRECORD root;
    uint32_t doneMask;
    ANM_BONECALLBACK callbacks[ANM_MAX_BONES];
    uintptr_t contexts[ANM_MAX_BONES];
};

struct BLOCKLIST;

struct ANM_SYSTEM {
    ANM_WORKAREA* workAreas[ANM_WORK_AREAS];
    // Seconds that leaf controllers advance by in one Update (time += speed x frame time).
    float frameTime;
    BLOCKLIST* skeletons;
    BLOCKLIST* fileControllers;
    BLOCKLIST* tracks;
    std::atomic<int> evaluating;
};

// The singleton, made on first use.
ANM_SYSTEM* ANM_getSystem();
ANM_SYSTEM* ANM_initSystem();
// Frees everything the system holds; the next use makes a fresh system (tests reset with it).
void ANM_shutdown();
// Which system lives, counted from 1 (each made after a shut-down takes the next number), or 0
// when none does: a holder of one of its objects tells by it whether the object went with a
// shut-down. Makes no system.
uint32_t ANM_systemGeneration();

ANM_WORKAREA* ANM_getWorkArea(ANM_SYSTEM* system, uintptr_t owner);
// 0 when released, 3 when the area is not one of the system's.
int ANM_releaseWorkArea(ANM_SYSTEM* system, ANM_WORKAREA* area);
void ANM_clearWorkAreas(ANM_SYSTEM* system);
ANM_WORKAREA* ANM_findResultWorkArea(ANM_SYSTEM* system);

ANM_SKELETON* ANM_createSkeleton(int boneCount, uint32_t flags);
// 1 when freed, 0 when the skeleton is not one of the list's.
int ANM_freeSkeleton(ANM_SKELETON* skeleton);
// Skeletons taken from the list and not given back.
uint32_t ANM_skeletonsInUse();

void ANM_initSkeleton(ANM_SKELETON* skeleton, int boneCount, uint32_t flags);
ANM_ROOTRECORD* ANM_setRootBone(ANM_SKELETON* skeleton, uint32_t rootFlags, int bone);
void ANM_findRootBone(ANM_CONTROLLERBASE* controller, ANM_SKELETON* skeleton, uint32_t rootFlags);
void ANM_setRootFlags(ANM_SKELETON* skeleton, uint32_t flags);
void ANM_clearRootFlags(ANM_SKELETON* skeleton, uint32_t bits);
ANM_ROOTRECORD* ANM_getRootRecord(ANM_SKELETON* skeleton, int bone);
void ANM_setRootPosition(ANM_ROOTRECORD* root, float x, float y, float z);
void ANM_setBoneCallback(ANM_SKELETON* skeleton, int bone, ANM_BONECALLBACK callback, uintptr_t context);
void ANM_clearBoneCallback(ANM_SKELETON* skeleton, int bone);
void ANM_updateRootController(ANM_SKELETON* skeleton);
void ANM_evaluateSkeleton(ANM_SKELETON* skeleton);
// The bone's last complete pose (the other buffer while an evaluation runs). 1, or 0 with the
// identity for a bone outside the skeleton's 20 slots.
int ANM_getBoneMatrix(const ANM_SKELETON* skeleton, int bone, MATRIX* out);
// Buffer 0 or 1, or the current one when negative; null for a bone outside the 20 slots.
MATRIX* ANM_getBoneMatrixAddress(ANM_SKELETON* skeleton, int bone, int buffer);
int ANM_getLocalMatrix(ANM_SKELETON* skeleton, int bone, MATRIX* out);
