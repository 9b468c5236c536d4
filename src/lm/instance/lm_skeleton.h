// The skeleton entry points instances animate through. The animation library is not written
// yet; until it is, this is the smallest skeleton it would hand out: a block list of records,
// each holding one 4x4 bone matrix per node (identity when initialised).
#pragma once

#include "base/maths/math_types.h"

#include <cstdint>

constexpr uint32_t ANM_SKELETON_CAPACITY = 256;
constexpr uint32_t ANM_SKELETON_MAX_NODES = 128;

struct ANM_SKELETON {
    uint32_t nodeCount;
    MATRIX bones[ANM_SKELETON_MAX_NODES];
};

// Sets the library up once; later calls do nothing. Its first call also registers the shutdown
// at exit.
void ANM_init();
// A skeleton from the block list, or null when every one is taken.
ANM_SKELETON* ANM_allocSkeleton();
// Gives a skeleton back to the block list (null is ignored).
void ANM_freeSkeleton(ANM_SKELETON* skeleton);
// nodeCount nodes (at most ANM_SKELETON_MAX_NODES), identity matrices. Returns the skeleton.
ANM_SKELETON* ANM_initSkeleton(ANM_SKELETON* skeleton, uint32_t nodeCount);
// Bone i's matrix; null past the node count.
const MATRIX* ANM_getBoneMatrix(const ANM_SKELETON* skeleton, uint32_t index);
// Skeletons taken from the block list (for tests).
uint32_t ANM_skeletonsInUse();
