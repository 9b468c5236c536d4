// The skeleton block list instances take their animation objects from.
#include "lm/instance/lm_skeleton.h"

#include "base/maths/matrix.h"

#include <cstdlib>

namespace {

// Hands out skeleton records from a fixed array, with a parallel array of flags marking which are
// taken. A caller takes a record with ANM_allocSkeleton and must run ANM_initSkeleton on it before
// reading bones, because a reused record still holds its last user's node count and matrices.
ANM_SKELETON g_skeletons[ANM_SKELETON_CAPACITY];
bool g_taken[ANM_SKELETON_CAPACITY];
bool g_initialised = false;

void shutdownSkeletons() {
    for (bool& taken : g_taken) taken = false;
    g_initialised = false;
}

}  // namespace

void ANM_init() {
    if (g_initialised) return;
    // Stays true after shutdownSkeletons, so setting up again does not register the exit handler
    // twice.
    static bool registered = false;
    if (!registered) {
        registered = true;
        std::atexit(shutdownSkeletons);
    }
    g_initialised = true;
}

ANM_SKELETON* ANM_allocSkeleton() {
    for (uint32_t i = 0; i < ANM_SKELETON_CAPACITY; ++i) {
        if (!g_taken[i]) {
            g_taken[i] = true;
            return &g_skeletons[i];
        }
    }
    return nullptr;
}

void ANM_freeSkeleton(ANM_SKELETON* skeleton) {
    if (!skeleton) return;
    const auto index = static_cast<size_t>(skeleton - g_skeletons);
    if (index < ANM_SKELETON_CAPACITY) g_taken[index] = false;
}

ANM_SKELETON* ANM_initSkeleton(ANM_SKELETON* skeleton, uint32_t nodeCount) {
    // A count of 200 is cut to 128, the length of bones.
    skeleton->nodeCount = nodeCount < ANM_SKELETON_MAX_NODES ? nodeCount : ANM_SKELETON_MAX_NODES;
    for (uint32_t i = 0; i < skeleton->nodeCount; ++i) MAT_identity(&skeleton->bones[i]);
    return skeleton;
}

const MATRIX* ANM_getBoneMatrix(const ANM_SKELETON* skeleton, uint32_t index) {
    return index < skeleton->nodeCount ? &skeleton->bones[index] : nullptr;
}

uint32_t ANM_skeletonsInUse() {
    uint32_t count = 0;
    for (bool taken : g_taken) count += taken ? 1u : 0u;
    return count;
}
