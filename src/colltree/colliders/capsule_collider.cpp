#include "colltree/colliders/capsule_collider.h"

#include <cmath>

#include "colltree/colliders/collider_walk.h"
#include "colltree/geometry/bounding_box.h"
#include "colltree/geometry/segment_distance.h"

namespace walk = collider_walk;

namespace {

template <bool PrimitiveTests>
struct CapsuleKind : walk::VolumeKind<CapsuleKind<PrimitiveTests>, PrimitiveTests> {
    CapsuleTreeCollider& c;
    float radius;        // the query's own radius, before any inflation
    float direction[3];  // p1 - p0

    explicit CapsuleKind(CapsuleTreeCollider& collider) : c(collider), radius(std::sqrt(collider.radius2)) {
        for (int k = 0; k < 3; ++k) direction[k] = c.p1[k] - c.p0[k];
    }
    VolumeTreeCollider& collider() const { return c; }

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        ++c.nodeTests;
        return c.radius2 > AABBTREE_segmentBoxSqrDistance(c.p0, c.p1, box.centre, box.extents) ? walk::NODE_OVERLAPS
                                                                                               : walk::NODE_MISSED;
    }
    // The capsule's bounding box with room for rounding, and the squared widened radius, once the
    // wide walk has set them: triangles wholly outside the box, or whose plane both ends of the
    // segment lie beyond on one side, are turned away before the exact test.
    bool boxed = false;
    float lower[3], upper[3];
    float reach2 = 0.0f;

    // Both ends lie farther than the widened radius from the triangle's plane, on the same side (a
    // degenerate or very thin triangle is left to the exact test).
    bool beyondPlane(const float* v0, const float* v1, const float* v2) const {
        float n[3], nn;
        if (!walk::trianglePlane(v0, v1, v2, n, nn)) return false;
        const float d0 = walk::planeOffset(v0, n, c.p0), d1 = walk::planeOffset(v0, n, c.p1);
        const float limit = reach2 * nn;
        return ((d0 > 0.0f && d1 > 0.0f) || (d0 < 0.0f && d1 < 0.0f)) && d0 * d0 > limit && d1 * d1 > limit;
    }

    bool touchesVertices(const float* v0, const float* v1, const float* v2) {
        ++c.primitiveTests;
        return c.radius2 > AABBTREE_segmentTriangleSqrDistance(c.p0, direction, v0, v1, v2);
    }
    bool touchesTriangle(uint32_t triangle, uint32_t) { return walk::touchesScreened(*this, triangle); }
    // The lanes of a run (the wide copy's corners) that the box and plane tests do not turn away.
    unsigned runCandidates(const float* corners) const {
#if defined(__SSE2__)
        const walk::RunLanes run(corners);
        __m128 n[3], nn;
        const unsigned shaped = run.plane(n, nn);
        const __m128 d0 = run.offset(n, c.p0), d1 = run.offset(n, c.p1);
        const __m128 zero = _mm_setzero_ps(), limit = _mm_mul_ps(_mm_set1_ps(reach2), nn);
        const __m128 sameSide = _mm_or_ps(_mm_and_ps(_mm_cmpgt_ps(d0, zero), _mm_cmpgt_ps(d1, zero)),
                                          _mm_and_ps(_mm_cmplt_ps(d0, zero), _mm_cmplt_ps(d1, zero)));
        const __m128 far = _mm_and_ps(_mm_cmpgt_ps(_mm_mul_ps(d0, d0), limit), _mm_cmpgt_ps(_mm_mul_ps(d1, d1), limit));
        const unsigned beyond = unsigned(_mm_movemask_ps(_mm_and_ps(sameSide, far))) & shaped;
        return ~(run.outside(lower, upper) | beyond) & 0xFu;
#else
        return walk::runCandidatesOneByOne(*this, corners);
#endif
    }
    uint32_t fullMask() const {
        return 0;
    }
    void prepareWalk() {}

    // The box test of the wide walk: four or eight boxes against the capsule's bounding box at
    // once. The segment's own distance to each box that passes turns away too few boxes to pay:
    // a box that passes needlessly costs one more node, or four triangles held against the
    // capsule's box and their planes, both cheaper than that distance.
    auto wideLanes(const WideTree& tree) {
        const float reach = std::sqrt(c.radius2) + walk::wideSlack(tree, {c.p0, c.p1});
        for (int a = 0; a < 3; ++a) {
            lower[a] = std::fmin(c.p0[a], c.p1[a]) - reach;
            upper[a] = std::fmax(c.p0[a], c.p1[a]) + reach;
        }
        reach2 = reach * reach;
        boxed = true;
        return [this]<typename Node>(const Node& node) {
            c.nodeTests += walk::wideLaneCount<Node>();
            return walk::wideLanesOverlapping(node, lower, upper);
        };
    }

    bool keptContains(const CapsuleQueryRecord& record) const {
        Capsule kept, now;
        for (int k = 0; k < 3; ++k) {
            kept.start[k] = record.keptStart[k];
            kept.end[k] = record.keptEnd[k];
            now.start[k] = c.p0[k];
            now.end[k] = c.p1[k];
        }
        kept.radius = std::sqrt(record.keptRadius2);
        now.radius = radius;
        return AABBTREE_capsuleContainsCapsule(kept, now);
    }
    void inflateAndKeep(CapsuleQueryRecord& record) {
        c.radius2 *= record.inflation;
        for (int k = 0; k < 3; ++k) {
            record.keptStart[k] = c.p0[k];
            record.keptEnd[k] = c.p1[k];
        }
        record.keptRadius2 = c.radius2;
    }
};

// Status, counters, and the capsule in the model's space; the single-leaf and temporal-coherence
// steps of the set-up are the walk's start, shared by every volume kind.
void AABBTREE_capsuleSetup(CapsuleTreeCollider& c, const Capsule& capsule, const Matrix4x4* capsuleMatrix,
                           const Matrix4x4* modelMatrix) {
    c.initQuery();
    c.radius2 = capsule.radius * capsule.radius;
    for (int k = 0; k < 3; ++k) {
        c.p0[k] = capsule.start[k];
        c.p1[k] = capsule.end[k];
    }
    walk::toModelSpace({c.p0, c.p1}, capsuleMatrix, modelMatrix);
}

}  // namespace

bool AABBTREE_capsuleCollide(const GroupedCollisionModel* model, CapsuleQueryRecord& record,
                             GroupedCapsuleTreeCollider& collider, const Capsule& capsule,
                             const Matrix4x4* capsuleMatrix, const Matrix4x4* modelMatrix) {
    collider.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!walk::useModel(collider, model)) return false;
    AABBTREE_capsuleSetup(collider, capsule, capsuleMatrix, modelMatrix);
    walk::groupedQuery<CapsuleKind>(collider, *model, record, collider.leaves);
    return true;
}

bool AABBTREE_capsulePlainCollide(const PlainCollisionModel* model, CapsuleQueryRecord& record,
                                  CapsuleTreeCollider& collider, const Capsule& capsule, const Matrix4x4* capsuleMatrix,
                                  const Matrix4x4* modelMatrix) {
    if (!walk::useModel(collider, model)) return false;
    AABBTREE_capsuleSetup(collider, capsule, capsuleMatrix, modelMatrix);
    walk::plainQuery<CapsuleKind>(collider, record);
    return true;
}

bool AABBTREE_capsuleBuildTreeCollide(CapsuleTreeCollider& collider, CapsuleQueryRecord& record, const Capsule& capsule,
                                      const BuildTree* tree) {
    if (!tree) return false;
    collider.model = nullptr;
    collider.mesh = nullptr;
    AABBTREE_capsuleSetup(collider, capsule, nullptr, nullptr);
    CapsuleKind<true> kind{collider};
    if (walk::startQuery(collider, record, kind)) return true;
    walk::walkBuildTree(*tree, kind, record.touched);
    return true;
}
