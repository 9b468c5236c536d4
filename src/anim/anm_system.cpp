// The AnimLib system object, skeletons and the skeleton evaluation.
#include "anim/anm_system.h"

#include "anim/anm_file.h"
#include "base/maths/matrix.h"
#include "base/maths/quaternion.h"
#include "base/memory/block_list.h"
#include "base/memory/memory_pool.h"
#include "base/system/debug.h"
#include "base/system/version.h"

#include <cstring>
#include <mutex>

namespace {

// Static storage: ANM_shutdown frees what the members point to but not the object, so an address
// from ANM_getSystem stays the same across a restart.
ANM_SYSTEM g_system;
// The system may first be asked for on the level loader's thread or on the main thread.
std::atomic<bool> g_created{false};
std::mutex g_creation;
uint32_t g_generation = 0;  // the live system's number, 0 while none lives
// Survives shut-down, so a number is not soon repeated: the first system is 1, g_generation falls
// to 0 at shut-down, and the next system is 2.
uint32_t g_generationsMade = 0;

constexpr uint32_t LIST_FLAGS = BLOCKLIST_RECORDED_OPTION;

[[noreturn]] void noWorkAreas(int line) {
    DEBUG_setAbortLocation("anm_System", line);
    DEBUG_abortPrintf("No work areas left\n");
}

// Runs with g_creation held by ANM_getSystem. The static flag keeps a system made after a
// shut-down from registering the version a second time.
void createSystem() {
    static bool versionAdded = false;
    if (!versionAdded) {
        versionAdded = true;
        SYS_addVersion("AnimLib", "1.1.3.1 - 11-AUGUST-2004", 0x01010301,
                       "Skeletons, animation files and controller trees");
    }
    g_system.frameTime = 1.0f / 30.0f;
    g_system.evaluating.store(0);
    for (ANM_WORKAREA*& area : g_system.workAreas) {
        area = static_cast<ANM_WORKAREA*>(MEM_alloc(sizeof(ANM_WORKAREA), MEM_ZERO));
        if (!area) DEBUG_ABORT("AnimLib: no memory for the work areas\n");
        area->slots = static_cast<ANM_BONESLOT*>(MEM_alloc(sizeof(ANM_BONESLOT) * ANM_MAX_BONES, MEM_ZERO));
        if (!area->slots) DEBUG_ABORT("AnimLib: no memory for the work areas\n");
    }
    g_system.skeletons = BLOCKLIST_create(nullptr, 10, sizeof(ANM_SKELETON), 0, 10, LIST_FLAGS, "AnimLib Skeletons");
    g_system.fileControllers =
        BLOCKLIST_create(nullptr, 20, sizeof(ANM_FILECONTROLLER), 0, 20, LIST_FLAGS, "AnimLib File Controllers");
    g_system.tracks = BLOCKLIST_create(nullptr, 100, sizeof(ANM_TRACK), 0, 100, LIST_FLAGS, "AnimLib Controllers");
    if (!g_system.skeletons || !g_system.fileControllers || !g_system.tracks)
        DEBUG_ABORT("AnimLib: no memory for the block lists\n");
    g_generation = ++g_generationsMade;
    // Stored last, with release order: a thread that reads true without the lock must also see the
    // work areas and lists filled in above.
    g_created.store(true, std::memory_order_release);
}

void resetRoot(ANM_ROOTRECORD* root, uint32_t flags) {
    QUAT_identity(&root->rotation);
    root->scale = {1.0f, 1.0f, 1.0f};
    root->position = {0.0f, 0.0f, 0.0f};
    root->previousPosition = {0.0f, 0.0f, 0.0f};
    root->flags = flags;
    root->previousValid = 0;
}

// Tests against the 20 slots, not the skeleton's boneCount. It also turns away -1, the mark of a
// missing parent, and keeps shifts such as 1u << bone inside the 32-bit masks.
bool boneInRange(int bone) {
    return bone >= 0 && bone < ANM_MAX_BONES;
}

// One bone's matrix from its rotation (the column convention of QUAT_toMatrix in the upper 3x3)
// over the reference matrix's fourth row.
void setRotation(MATRIX* m, const QUAT& q) {
    MATRIX r;
    QUAT_toMatrix(&q, &r);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) m->m[i][j] = r.m[i][j];
    }
}

// Turns the pose left in the work area into skeleton-space matrices, walking the bones in the
// file's order. A parent has to come before its children there: each child builds on the parent
// matrix and rotation finished earlier in the same pass.
void bonePass(ANM_SKELETON* s, ANM_WORKAREA* w) {
    ANM_CONTROLLERBASE* root = s->rootController;
    const ANM_FILECONTROLLER* file = root->GetFileController();
    s->flags |= ANM_SKELETON_EVALUATING;
    const int o = s->current;
    const int n = 1 - o;
    // Flipped before any bone is written: with current 0, this pass writes buffer 1, while buffer
    // 0 keeps the last complete pose for ANM_getBoneMatrix and for the local matrices rebuilt
    // below.
    s->current = n;
    const bool rotationTrack = file && (file->flags & ANM_FILE_ROTATION);
    const bool positionTrack = file && (file->flags & ANM_FILE_POSITION);
    const bool scaleTrack = file && (file->flags & ANM_FILE_SCALE);
    const bool keepScales = (s->root.flags & ANM_ROOT_KEEP_SCALES) != 0;
    const int fileBones = file ? file->boneCount : 0;
    for (int i = 0; i < fileBones; ++i) {
        const int b = root->FileToSkeletonBone(i);
        // A file bone with no counterpart in this skeleton, or one past its boneCount, is passed
        // over.
        if (!boneInRange(b) || b >= s->boneCount) continue;
        ANM_BONESLOT& slot = w->slots[b];
        if (b == s->rootBone) {
            // What the root record takes is neutralised in the slot, so the movement is not
            // applied a second time through the bone's own matrix.
            if (s->root.flags & ANM_ROOT_POSITION) {
                ANM_setRootPosition(&s->root, slot.position[0], slot.position[1], slot.position[2]);
                slot.position[0] = slot.position[1] = slot.position[2] = 0.0f;
            }
            if (s->root.flags & ANM_ROOT_ROTATION) {
                s->root.rotation = slot.rotation;
                QUAT_identity(&slot.rotation);
            }
            // Keeping scales wins over ANM_ROOT_SCALE: the record gets 1, 1, 1 even when both
            // flags are set.
            if (keepScales) {
                s->root.scale = {1.0f, 1.0f, 1.0f};
            } else if (s->root.flags & ANM_ROOT_SCALE) {
                s->root.scale = scaleTrack ? VEC3{slot.scale[0], slot.scale[1], slot.scale[2]} : VEC3{1.0f, 1.0f, 1.0f};
                slot.scale[0] = slot.scale[1] = slot.scale[2] = 1.0f;
            }
        }
        const int p = root->GetParentBone(b);
        MATRIX parent;
        // A doneMask bit means that pose[n] holds this evaluation's matrix for the bone. Without
        // it, pose[n][p] would still be an older pose, so the bone is built on the identity
        // instead.
        const bool hasParent = boneInRange(p) && (s->doneMask & (1u << p)) != 0;
        if (hasParent) {
            parent = s->pose[n][p];
            s->scale[n][b].x *= s->scale[n][p].x;
            s->scale[n][b].y *= s->scale[n][p].y;
            s->scale[n][b].z *= s->scale[n][p].z;
        } else {
            MAT_identity(&parent);
        }
        MATRIX local;
        // The starting local matrix supplies what the tracks do not replace. Without a bind pose
        // it is recovered from the previous buffer by taking the parent's matrix out of the
        // bone's; a parent that cannot be inverted counts as the identity.
        if (s->bindPose) {
            local = s->bindPose[b];
        } else if (boneInRange(p)) {
            MATRIX inverseParent;
            if (!MAT_invert(&s->pose[o][p], &inverseParent)) MAT_identity(&inverseParent);
            MAT_multiply(&inverseParent, &s->pose[o][b], &local);
        } else {
            local = s->pose[o][b];
        }
        if (rotationTrack) {
            setRotation(&local, slot.rotation);
            if (boneInRange(p)) {
                // Later bones and callbacks find skeleton-space rotations in the work area.
                QUAT combined;
                // Relies on the parent's slot having been combined already. For a chain 0, 1, 2,
                // slot 1 holds 0 and 1 combined by the time bone 2 multiplies by it.
                QUAT_multiply(&w->slots[p].rotation, &slot.rotation, &combined);
                slot.rotation = combined;
            }
        } else {
            MAT_identity(&local);
        }
        if (!keepScales && scaleTrack) {
            // The stored scale is the product down the chain: a parent at 2 and a slot scale of
            // 1.5 leave 3 here. The matrix rows take only the bone's own 1.5, as the parent matrix
            // brings the rest.
            s->scale[n][b].x *= slot.scale[0];
            s->scale[n][b].y *= slot.scale[1];
            s->scale[n][b].z *= slot.scale[2];
            for (int c = 0; c < 4; ++c) {
                local.m[0][c] *= slot.scale[0];
                local.m[1][c] *= slot.scale[1];
                local.m[2][c] *= slot.scale[2];
            }
        }
        // A bone without its mask bit keeps the fourth row that local already has; its slot may
        // hold a position from an earlier user of the area.
        if (positionTrack && (w->positionMask & (1u << b))) {
            local.m[3][0] = slot.position[0];
            local.m[3][1] = slot.position[1];
            local.m[3][2] = slot.position[2];
        }
        MAT_multiply(&parent, &local, &s->pose[n][b]);
        s->doneMask |= 1u << b;
        // Called once the bone's matrix is written and marked done, but before its children are
        // built, so a change made to that matrix in the current buffer carries on to them.
        // ANM_getBoneMatrix still answers with the previous pose here.
        if (s->callbacks[b]) s->callbacks[b](s, b, s->contexts[b]);
    }
    s->flags &= ~ANM_SKELETON_EVALUATING;
}

}  // namespace

// The first test avoids the lock once the system exists. The second, under the lock, stops a
// thread that waited there from building it again.
ANM_SYSTEM* ANM_getSystem() {
    if (!g_created.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> hold(g_creation);
        if (!g_created.load(std::memory_order_relaxed)) createSystem();
    }
    return &g_system;
}

ANM_SYSTEM* ANM_initSystem() {
    return ANM_getSystem();
}

void ANM_shutdown() {
    std::lock_guard<std::mutex> hold(g_creation);
    if (!g_created.load(std::memory_order_relaxed)) return;
    for (ANM_WORKAREA*& area : g_system.workAreas) {
        MEM_freeMemory(area->slots);
        MEM_freeMemory(area);
        area = nullptr;
    }
    // Each call has to take its controller off the list, or the loop would not end. g_created is
    // still true here, so an ANM_getSystem call made meanwhile returns without trying to lock
    // g_creation again.
    while (auto* file = static_cast<ANM_FILECONTROLLER*>(BLOCKLIST_getAt(g_system.fileControllers, 0)))
        ANM_freeFileController(file);
    BLOCKLIST_destroy(g_system.fileControllers);
    BLOCKLIST_destroy(g_system.tracks);
    BLOCKLIST_destroy(g_system.skeletons);
    g_system.fileControllers = g_system.tracks = g_system.skeletons = nullptr;
    g_generation = 0;
    g_created.store(false, std::memory_order_release);
}

// Takes the lock because g_generation is a plain integer that creation and shut-down write under
// it.
uint32_t ANM_systemGeneration() {
    std::lock_guard<std::mutex> hold(g_creation);
    return g_generation;
}

// Searches from the front and aborts when all three areas are taken. The owner must not be 0, or
// the area would still count as free and be handed out twice. Slots are not cleared; the masks
// tell which of them count.
ANM_WORKAREA* ANM_getWorkArea(ANM_SYSTEM* system, uintptr_t owner) {
    for (ANM_WORKAREA* area : system->workAreas) {
        if (area->owner == 0) {
            area->owner = owner;
            // A fresh area holds no bones: masks left by its last user would let a mixing node
            // blend with stale slots.
            area->rotationMask = area->positionMask = area->scaleMask = 0;
            return area;
        }
    }
    noWorkAreas(189);
}

int ANM_releaseWorkArea(ANM_SYSTEM* system, ANM_WORKAREA* area) {
    for (ANM_WORKAREA* own : system->workAreas) {
        if (own == area) {
            own->owner = 0;
            return 0;
        }
    }
    return 3;
}

void ANM_clearWorkAreas(ANM_SYSTEM* system) {
    for (ANM_WORKAREA* area : system->workAreas) area->owner = 0;
}

// The controller tree must leave its result in the lowest area still owned, since the first one
// found is taken. None owned ends the program.
ANM_WORKAREA* ANM_findResultWorkArea(ANM_SYSTEM* system) {
    for (ANM_WORKAREA* area : system->workAreas) {
        if (area->owner != 0) return area;
    }
    noWorkAreas(222);
}

// Null when the list gives no block. A bone count outside 0 to 20 still returns a skeleton, but
// one with no bones and without ANM_SKELETON_INITIALISED.
ANM_SKELETON* ANM_createSkeleton(int boneCount, uint32_t flags) {
    auto* skeleton = static_cast<ANM_SKELETON*>(BLOCLIST_alloc(ANM_getSystem()->skeletons));
    if (skeleton) ANM_initSkeleton(skeleton, boneCount, flags);
    return skeleton;
}

// The list is asked before anything is freed, so null or a pointer that is not in it changes
// nothing. The question itself makes a system when none lives.
int ANM_freeSkeleton(ANM_SKELETON* skeleton) {
    ANM_SYSTEM* system = ANM_getSystem();
    if (!skeleton || !BLOCKLIST_contains(system->skeletons, skeleton)) return 0;
    BLOCKLIST_free(system->skeletons, skeleton);
    return 1;
}

uint32_t ANM_skeletonsInUse() {
    return BLOCKLIST_countUsed(ANM_getSystem()->skeletons);
}

void ANM_initSkeleton(ANM_SKELETON* s, int boneCount, uint32_t flags) {
    s->rootBone = -1;
    s->rootController = nullptr;
    s->current = 0;
    s->events = 0;
    s->bindPose = nullptr;
    s->doneMask = 0;
    resetRoot(&s->root, 0);
    for (int b = 0; b < ANM_MAX_BONES; ++b) {
        s->callbacks[b] = nullptr;
        s->contexts[b] = 0;
        // Both buffers need a start value: the first evaluation reads the old pose from one and
        // multiplies its scales into the other.
        for (int buffer = 0; buffer < 2; ++buffer) {
            MAT_identity(&s->pose[buffer][b]);
            s->scale[buffer][b] = {1.0f, 1.0f, 1.0f};
        }
    }
    if (boneCount > ANM_MAX_BONES || boneCount < 0) {
        s->boneCount = 0;
        s->flags = 0;
        return;
    }
    s->flags = flags | ANM_SKELETON_INITIALISED;
    s->boneCount = boneCount;
}

// A bone out of range leaves the skeleton with no root bone and the record as it was; the record's
// address is returned either way.
ANM_ROOTRECORD* ANM_setRootBone(ANM_SKELETON* s, uint32_t rootFlags, int bone) {
    s->rootBone = -1;
    if (bone >= 0 && bone < s->boneCount) {
        resetRoot(&s->root, rootFlags);
        s->rootBone = bone;
    }
    return &s->root;
}

// Takes the first file bone whose parent is -1 and maps it to its skeleton bone. Without a map the
// root bone is cleared; without a file or a parentless bone the skeleton is left alone.
void ANM_findRootBone(ANM_CONTROLLERBASE* controller, ANM_SKELETON* s, uint32_t rootFlags) {
    const ANM_FILECONTROLLER* file = controller ? controller->GetFileController() : nullptr;
    if (!file) return;
    for (int i = 0; i < file->boneCount; ++i) {
        if (file->parents[i] != -1) continue;
        ANM_setRootBone(s, rootFlags, file->fileToSkeleton ? file->fileToSkeleton[i] : -1);
        return;
    }
}

// Replaces the whole flag word but keeps the record: ANM_ROOT_DELTAS switched on midway measures
// its first step from the last position stored.
void ANM_setRootFlags(ANM_SKELETON* s, uint32_t flags) {
    s->root.flags = flags;
}

void ANM_clearRootFlags(ANM_SKELETON* s, uint32_t bits) {
    s->root.flags &= ~bits;
}

ANM_ROOTRECORD* ANM_getRootRecord(ANM_SKELETON* s, int bone) {
    return bone == s->rootBone ? &s->root : nullptr;
}

// With ANM_ROOT_DELTAS only z becomes a step; x and y stay as given. For z of 2 and then 5,
// position.z is 0 the first time and 3 the next. The raw position is remembered even without the
// flag.
void ANM_setRootPosition(ANM_ROOTRECORD* root, float x, float y, float z) {
    root->position = {x, y, z};
    if (root->flags & ANM_ROOT_DELTAS) {
        const float previousZ = root->previousValid ? root->previousPosition.z : z;
        root->position.z = z - previousZ;
    }
    root->previousPosition = {x, y, z};
    root->previousValid = 1;
}

// Accepts any of the 20 slots, but bonePass skips bones from boneCount up, so a callback there is
// not called.
void ANM_setBoneCallback(ANM_SKELETON* s, int bone, ANM_BONECALLBACK callback, uintptr_t context) {
    if (!boneInRange(bone)) return;
    s->callbacks[bone] = callback;
    s->contexts[bone] = context;
}

void ANM_clearBoneCallback(ANM_SKELETON* s, int bone) {
    ANM_setBoneCallback(s, bone, nullptr, 0);
}

void ANM_updateRootController(ANM_SKELETON* s) {
    if (s->rootController) s->rootController->Update();
}

void ANM_evaluateSkeleton(ANM_SKELETON* s) {
    ANM_SYSTEM* system = ANM_getSystem();
    // Held until the bones are done, so a bone callback that evaluates another skeleton ends the
    // program too.
    if (system->evaluating.exchange(1, std::memory_order_acquire) != 0)
        DEBUG_ABORT("AnimLib: two skeleton evaluations overlap (the work areas are shared)\n");
    ANM_clearWorkAreas(system);
    if (s->rootController) {
        // Old bits would make bonePass take parents from a buffer it has not written yet.
        s->doneMask = 0;
        s->events = 0;
        if (!(s->root.flags & ANM_ROOT_KEEP_SCALES)) {
            // This clears the buffer written last time, not the one bonePass is about to fill: it
            // flips first. The reset therefore serves the next evaluation, and the first one
            // starts from the ones set by ANM_initSkeleton.
            for (VEC3& scale : s->scale[s->current]) scale = {1.0f, 1.0f, 1.0f};
        }
        s->rootController->SetWeight(1.0f);
        // Null lets the root controller take its own area, which ANM_findResultWorkArea then looks
        // up by its owner.
        s->rootController->Evaluate(nullptr);
        bonePass(s, ANM_findResultWorkArea(system));
    }
    system->evaluating.store(0, std::memory_order_release);
}

int ANM_getBoneMatrix(const ANM_SKELETON* s, int bone, MATRIX* out) {
    if (!boneInRange(bone)) {
        MAT_identity(out);
        return 0;
    }
    const int buffer = (s->flags & ANM_SKELETON_EVALUATING) ? 1 - s->current : s->current;
    *out = s->pose[buffer][bone];
    return 1;
}

// A negative buffer means current, which during an evaluation is the one being written, unlike
// ANM_getBoneMatrix. Other numbers use their lowest bit: 2 gives buffer 0, 3 gives buffer 1.
MATRIX* ANM_getBoneMatrixAddress(ANM_SKELETON* s, int bone, int buffer) {
    if (!boneInRange(bone)) return nullptr;
    return &s->pose[buffer < 0 ? s->current : (buffer & 1)][bone];
}

// Undoes the parent's matrix to get the bone relative to it. Returns 0 and leaves out untouched
// without a root controller, for a bone with no parent, or when the parent's matrix has no
// inverse.
int ANM_getLocalMatrix(ANM_SKELETON* s, int bone, MATRIX* out) {
    if (!s->rootController || !boneInRange(bone)) return 0;
    const int p = s->rootController->GetParentBone(bone);
    if (!boneInRange(p)) return 0;
    MATRIX inverseParent;
    if (!MAT_invert(&s->pose[s->current][p], &inverseParent)) return 0;
    MAT_multiply(&inverseParent, &s->pose[s->current][bone], out);
    return 1;
}
