// Buckets of one view's batches by material, in ascending sort key, and the depth sort of the
// buckets whose materials are drawn far to near.
#include "base/system/debug.h"
#include "lm/context/lm_context_std.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "platform/d3dx/d3dx9_math.h"

#include <cmath>
#include <limits>

namespace {

template <typename T>
T* takeRecord(LM_BucketScratch* scratch) {
    constexpr uint32_t size = (sizeof(T) + 7u) & ~7u;
    if (scratch->capacity - scratch->used < size) {
        if (!scratch->warned) {
            DEBUG_printf("[LM] Bucket scratch full: the rest of this view is not drawn\n");
            scratch->warned = true;
        }
        return nullptr;
    }
    T* record = reinterpret_cast<T*>(scratch->bytes + scratch->used);
    scratch->used += size;
    *record = T{};
    return record;
}

struct DepthEntry {
    LM_PBatch* batch;
    float depth;
};

// One bucket's batches and their depths: fixed, so that sorting allocates nothing.
DepthEntry g_sortArray[LM_DEPTH_SORT_BATCHES];

// The nearest-to-the-plane corner's value: the batch's box corners against the plane, moved by
// the owner's world matrix when the owner has one.
float batchDepth(const LM_PBatch* batch, const float plane[4]) {
    const auto* object = static_cast<const LM_Object*>(batch->owner);
    const bool transform = object && (object->flags & LMOBJECT_TRANSFORM);
    float smallest = std::numeric_limits<float>::max();
    for (const float* corner : batch->corners) {
        D3DXVECTOR3 point(corner[0], corner[1], corner[2]);
        if (transform) {
            D3DXVECTOR3 moved;
            D3DXVec3TransformCoord(&moved, &point, reinterpret_cast<const D3DXMATRIX*>(&object->world));
            point = moved;
        }
        const float value = plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3];
        if (value < smallest) smallest = value;
    }
    return smallest;
}

// Stable insertion sort (at most 255 entries): equal depths keep their gather order.
void sortEntries(DepthEntry* entries, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        const DepthEntry moving = entries[i];
        uint32_t j = i;
        while (j > 0 && LM_depthBefore(moving.depth, entries[j - 1].depth)) {
            entries[j] = entries[j - 1];
            --j;
        }
        entries[j] = moving;
    }
}

// Scans the bucket's first batches and sets its depth; sorts the pairs when it holds 2 to 255.
void placeBucket(LM_RenderBucket* bucket, const float plane[4]) {
    uint32_t scanned = 0;
    float depth = -1.0e8f;
    LM_BatchPair* pair = bucket->batches;
    for (; pair && scanned < LM_DEPTH_SORT_BATCHES; pair = pair->next) {
        const float value = batchDepth(pair->batch, plane);
        g_sortArray[scanned++] = DepthEntry{pair->batch, value};
        if (value > depth) depth = value;
    }
    bucket->depth = depth;
    // A bucket of 256 batches or more keeps its order and the depth of the batches scanned.
    if (pair || scanned >= LM_DEPTH_SORT_BATCHES) return;
    if (bucket->material->depthKey != 0) bucket->depth = static_cast<float>(bucket->material->depthKey);
    if (scanned < 2) return;
    sortEntries(g_sortArray, scanned);
    uint32_t i = 0;
    for (LM_BatchPair* p = bucket->batches; p; p = p->next) p->batch = g_sortArray[i++].batch;
}

}  // namespace

bool LM_depthBefore(float a, float b) {
    // Depths compare by their whole part, so that values a fraction apart keep their order; a
    // depth that is not a number sorts first rather than breaking the order.
    const float ka = std::isnan(a) ? -std::numeric_limits<float>::infinity() : std::floor(a);
    const float kb = std::isnan(b) ? -std::numeric_limits<float>::infinity() : std::floor(b);
    return ka < kb;
}

bool LM_bucketBatch(LM_BucketScratch* scratch, LM_RenderBucket* head, LM_PBatch* batch) {
    LM_MATERIAL* material = batch->material;
    if (!material) return true;
    auto* bucket = static_cast<LM_RenderBucket*>(material->bucket);
    if (!bucket) {
        bucket = takeRecord<LM_RenderBucket>(scratch);
        if (!bucket) return false;
        bucket->sortKey = material->sortKey;
        bucket->material = material;
        LM_RenderBucket* group = head;
        while (group->nextGroup && group->nextGroup->sortKey < bucket->sortKey) group = group->nextGroup;
        LM_RenderBucket* before = group->nextGroup;  // the first bucket of an equal or greater key
        bucket->next = before;
        bucket->previous = before->previous;
        before->previous->next = bucket;
        before->previous = bucket;
        bucket->nextGroup = before->sortKey > bucket->sortKey ? before : before->nextGroup;
        group->nextGroup = bucket;
        material->bucket = bucket;
    }
    auto* pair = takeRecord<LM_BatchPair>(scratch);
    if (!pair) return false;
    pair->batch = batch;
    pair->next = bucket->batches;
    bucket->batches = pair;
    return true;
}

LM_RenderBucket* LM_depthSortBuckets(LM_RenderBucket* first, const float plane[4]) {
    LM_RenderBucket* keptFirst = nullptr;
    LM_RenderBucket* keptLast = nullptr;
    LM_RenderBucket* sorted = nullptr;
    for (LM_RenderBucket* bucket = first; bucket;) {
        LM_RenderBucket* next = bucket->next;
        bucket->next = nullptr;
        if (!(bucket->material->flags & LM_MATFLAG_DEPTH_SORTED)) {
            bucket->previous = keptLast;
            if (keptLast) {
                keptLast->next = bucket;
            } else {
                keptFirst = bucket;
            }
            keptLast = bucket;
        } else {
            placeBucket(bucket, plane);
            LM_RenderBucket** link = &sorted;
            while (*link && (*link)->depth < bucket->depth) link = &(*link)->next;
            bucket->next = *link;
            *link = bucket;
        }
        bucket = next;
    }
    LM_RenderBucket* previous = keptLast;
    for (LM_RenderBucket* bucket = sorted; bucket; bucket = bucket->next) {
        bucket->previous = previous;
        previous = bucket;
    }
    if (!keptLast) return sorted;
    keptLast->next = sorted;
    return keptFirst;
}
