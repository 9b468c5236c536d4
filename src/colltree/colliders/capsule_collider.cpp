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
    // The capsule's bounding box with room for rounding, once the wide walk has set it: triangles
    // wholly outside it are turned away before the exact test.
    bool boxed = false;
    float lower[3], upper[3];

    bool touchesTriangle(uint32_t triangle, uint32_t) {
        ++c.primitiveTests;
        const float* v[3];
        MESH_getTriangleVertices(*c.mesh, triangle, v);
        if (boxed && walk::triangleOutside(v[0], v[1], v[2], lower, upper)) return false;
        return c.radius2 > AABBTREE_segmentTriangleSqrDistance(c.p0, direction, v[0], v[1], v[2]);
    }
    uint32_t fullMask() const { return 0; }
    void prepareWalk() {}

    // The box test of the wide walk: four boxes against the capsule's bounding box at once, then
    // the segment's distance to each box that passed.
    auto wideLanes(const WideTree& tree) {
        const float reach = std::sqrt(c.radius2) + walk::wideSlack(tree, {c.p0, c.p1});
        struct Lanes {
            CapsuleKind& kind;
            float reach2;
            float lower[3], upper[3];
            unsigned operator()(const WideTreeNode& node) const {
                CapsuleTreeCollider& c = kind.c;
                c.nodeTests += WIDE_LANES;
                unsigned mask = walk::wideLanesOverlapping(node, lower, upper);
                for (unsigned left = mask; left; left &= left - 1) {
                    const uint32_t k = uint32_t(__builtin_ctz(left));
                    float centre[3], extents[3];
                    for (int a = 0; a < 3; ++a) {
                        centre[a] = 0.5f * (node.lower[a][k] + node.upper[a][k]);
                        extents[a] = 0.5f * (node.upper[a][k] - node.lower[a][k]);
                    }
                    if (!(AABBTREE_segmentBoxSqrDistance(c.p0, c.p1, centre, extents) <= reach2)) mask &= ~(1u << k);
                }
                return mask;
            }
        };
        Lanes lanes{*this, reach * reach, {}, {}};
        for (int a = 0; a < 3; ++a) {
            lower[a] = lanes.lower[a] = std::fmin(c.p0[a], c.p1[a]) - reach;
            upper[a] = lanes.upper[a] = std::fmax(c.p0[a], c.p1[a]) + reach;
        }
        boxed = true;
        return lanes;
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

// Status, counters, and the capsule in the model's space.
void placeCapsule(CapsuleTreeCollider& c, const Capsule& capsule, const Matrix4x4* capsuleMatrix,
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
    placeCapsule(collider, capsule, capsuleMatrix, modelMatrix);
    walk::groupedQuery<CapsuleKind>(collider, *model, record, collider.leaves);
    return true;
}

bool AABBTREE_capsulePlainCollide(const PlainCollisionModel* model, CapsuleQueryRecord& record,
                                  CapsuleTreeCollider& collider, const Capsule& capsule, const Matrix4x4* capsuleMatrix,
                                  const Matrix4x4* modelMatrix) {
    if (!walk::useModel(collider, model)) return false;
    placeCapsule(collider, capsule, capsuleMatrix, modelMatrix);
    walk::plainQuery<CapsuleKind>(collider, record);
    return true;
}

bool AABBTREE_capsuleBuildTreeCollide(CapsuleTreeCollider& collider, CapsuleQueryRecord& record, const Capsule& capsule,
                                      const BuildTree* tree) {
    if (!tree) return false;
    collider.model = nullptr;
    collider.mesh = nullptr;
    placeCapsule(collider, capsule, nullptr, nullptr);
    CapsuleKind<true> kind{collider};
    if (walk::startQuery(collider, record, kind)) return true;
    walk::walkBuildTree(*tree, kind, record.touched);
    return true;
}
