// Buckets of one view's batches by material, in ascending sort key, and the depth sort of the
// buckets whose materials are drawn far to near. Opaque buckets, whose order shows only where two
// surfaces lie at the same depth, are drawn near to far instead (their batches, and the buckets
// of one sort key among themselves), so that the depth test turns away what they hide before it
// is shaded.
#include "base/system/debug.h"
#include "lm/context/lm_context_std.h"
#include "lm/objects/lm_object.h"
#include "lm/objects/lm_pbatch.h"
#include "lm/resources/lm_material.h"
#include "platform/d3dx/d3dx9_math.h"

#include <algorithm>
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

// The least and the greatest of the batch's box corners against the plane, moved by the owner's
// world matrix when the owner has one. The near plane's normal points back at the eye: the least
// is the farthest corner, the greatest the nearest.
struct PlaneRange {
    float least, greatest;
};

PlaneRange batchRange(const LM_PBatch* batch, const float plane[4]) {
    const auto* object = static_cast<const LM_Object*>(batch->owner);
    const bool transform = object && (object->flags & LMOBJECT_TRANSFORM);
    PlaneRange range{std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    for (const float* corner : batch->corners) {
        D3DXVECTOR3 point(corner[0], corner[1], corner[2]);
        if (transform) {
            D3DXVECTOR3 moved;
            D3DXVec3TransformCoord(&moved, &point, reinterpret_cast<const D3DXMATRIX*>(&object->world));
            point = moved;
        }
        const float value = plane[0] * point.x + plane[1] * point.y + plane[2] * point.z + plane[3];
        range.least = std::min(range.least, value);
        range.greatest = std::max(range.greatest, value);
    }
    return range;
}

// Stable insertion sort (at most 256 entries): entries that `before` does not order keep their
// order.
template <typename Entry, typename Before>
void sortEntries(Entry* entries, uint32_t count, Before before) {
    for (uint32_t i = 1; i < count; ++i) {
        const Entry moving = entries[i];
        uint32_t j = i;
        while (j > 0 && before(moving, entries[j - 1])) {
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
        const float value = batchRange(pair->batch, plane).least;
        g_sortArray[scanned++] = DepthEntry{pair->batch, value};
        if (value > depth) depth = value;
    }
    bucket->depth = depth;
    // A bucket of 256 batches or more keeps its order and the depth of the batches scanned.
    if (pair || scanned >= LM_DEPTH_SORT_BATCHES) return;
    if (bucket->material->depthKey != 0) bucket->depth = static_cast<float>(bucket->material->depthKey);
    if (scanned < 2) return;
    sortEntries(g_sortArray, scanned,
                [](const DepthEntry& a, const DepthEntry& b) { return LM_depthBefore(a.depth, b.depth); });
    uint32_t i = 0;
    for (LM_BatchPair* p = bucket->batches; p; p = p->next) p->batch = g_sortArray[i++].batch;
}

// Whether the order of the material's batches shows only at equal depths: every pass drawn
// without blending, depth tested, the first writing depth, no modifier (whose instance
// operations may draw or count in their own order).
bool freeOrder(const LM_MATERIAL* material) {
    if (material->passCount == 0) return false;
    for (uint32_t p = 0; p < material->passCount && p < static_cast<uint32_t>(LM_MAX_PASSES); ++p) {
        const LM_PASS* pass = material->passes[p];
        if (!pass) continue;
        if (pass->modifier || pass->blendMode != 0 || !(pass->flags & LM_PASSFLAG_DEPTH_TEST)) return false;
        if (p == 0 && !(pass->flags & LM_PASSFLAG_DEPTH_WRITE)) return false;
    }
    return material->passes[0] != nullptr;
}

// An opaque bucket's batches nearest first, by where their boxes end: a small thing in front of a
// room's walls is drawn before the room around it. Returns how near the bucket's nearest batch
// ends, or NaN for a bucket of 256 batches or more, which keeps its order and its place. Equal
// distances keep their order.
float orderNearFirst(LM_RenderBucket* bucket, const float plane[4]) {
    uint32_t count = 0;
    LM_BatchPair* pair = bucket->batches;
    float nearest = std::numeric_limits<float>::max();
    for (; pair && count < LM_DEPTH_SORT_BATCHES; pair = pair->next) {
        // The plane's normal points back at the eye: the least value is the farthest corner.
        const float farEnd = -batchRange(pair->batch, plane).least;
        g_sortArray[count++] = DepthEntry{pair->batch, farEnd};
        nearest = std::min(nearest, farEnd);
    }
    if (pair || count >= LM_DEPTH_SORT_BATCHES) return std::numeric_limits<float>::quiet_NaN();
    sortEntries(g_sortArray, count, [](const DepthEntry& a, const DepthEntry& b) { return a.depth < b.depth; });
    uint32_t i = 0;
    for (LM_BatchPair* p = bucket->batches; p; p = p->next) p->batch = g_sortArray[i++].batch;
    return nearest;
}

struct BucketEntry {
    LM_RenderBucket* bucket;
    float nearest;  // NaN: the bucket keeps its place
};

// The buckets the depth sort leaves in the list, in list order: fixed like the batches' array.
BucketEntry g_keptArray[LM_DEPTH_SORT_BATCHES];

// Each run of opaque buckets of one sort key, nearest first. No immediate-mode layer is drawn
// within a run (they go between keys), and a bucket that is not opaque ends one.
void orderRuns(BucketEntry* entries, uint32_t count) {
    for (uint32_t start = 0; start < count;) {
        uint32_t end = start + 1;
        if (std::isnan(entries[start].nearest)) {
            start = end;
            continue;
        }
        while (end < count && !std::isnan(entries[end].nearest) &&
               entries[end].bucket->sortKey == entries[start].bucket->sortKey) {
            ++end;
        }
        sortEntries(entries + start, end - start,
                    [](const BucketEntry& a, const BucketEntry& b) { return a.nearest < b.nearest; });
        start = end;
    }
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
    uint32_t keptCount = 0;
    for (LM_RenderBucket* bucket = first; bucket;) {
        LM_RenderBucket* next = bucket->next;
        bucket->next = nullptr;
        if (!(bucket->material->flags & LM_MATFLAG_DEPTH_SORTED)) {
            const float nearest =
                freeOrder(bucket->material) ? orderNearFirst(bucket, plane) : std::numeric_limits<float>::quiet_NaN();
            if (keptCount < LM_DEPTH_SORT_BATCHES) g_keptArray[keptCount] = BucketEntry{bucket, nearest};
            ++keptCount;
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
    // More buckets than the array holds keep the order they were bucketed in.
    if (keptCount >= 2 && keptCount <= LM_DEPTH_SORT_BATCHES) {
        orderRuns(g_keptArray, keptCount);
        keptFirst = g_keptArray[0].bucket;
        keptFirst->previous = nullptr;
        for (uint32_t i = 1; i < keptCount; ++i) {
            g_keptArray[i - 1].bucket->next = g_keptArray[i].bucket;
            g_keptArray[i].bucket->previous = g_keptArray[i - 1].bucket;
        }
        keptLast = g_keptArray[keptCount - 1].bucket;
        keptLast->next = nullptr;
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
