/*
 * Answers box queries by giving the shared walks the box's own node and triangle tests. Each entry
 * point checks its model or tree, lets AABBTREE_aabbCollide load the box and run the query start,
 * and walks only when that left the answer open. The box lives in the collider, so a second
 * AabbKind built for the walk sees what the first one inflated.
 */
#include "colltree/colliders/aabb_collider.h"

#include "colltree/colliders/collider_walk.h"
#include "colltree/geometry/overlap_tests.h"

namespace walk = collider_walk;

namespace {

template <bool PrimitiveTests>
struct AabbKind : walk::VolumeKind<AabbKind<PrimitiveTests>, PrimitiveTests> {
    AabbTreeCollider& c;

    explicit AabbKind(AabbTreeCollider& collider) : c(collider) {}
    VolumeTreeCollider& collider() const { return c; }

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        ++c.nodeTests;
        const AABB query{{c.centre[0], c.centre[1], c.centre[2]}, {c.extents[0], c.extents[1], c.extents[2]}};
        if (!AABBTREE_aabbOverlapsBox(query, box)) return walk::NODE_MISSED;
        // With a query from 0 to 10, a node at centre 9 with extent 1 ends at 10 and is inside;
        // extent 2 reaches 11, so its children need tests.
        for (int a = 0; a < 3; ++a) {
            if (c.minimum[a] > box.centre[a] - box.extents[a] || box.centre[a] + box.extents[a] > c.maximum[a])
                return walk::NODE_OVERLAPS;
        }
        return walk::NODE_INSIDE;
    }
    bool touchesTriangle(uint32_t triangle, uint32_t) {
        ++c.primitiveTests;
        const float* v[3];
        MESH_getTriangleVertices(*c.mesh, triangle, v);
        // The overlap test receives no centre, so the vertices are moved to make the box's centre
        // the origin.
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) c.triangle[i][a] = v[i][a] - c.centre[a];
        return AABBTREE_boxTriangleOverlap(c.extents, c.triangle[0], c.triangle[1], c.triangle[2]);
    }
    uint32_t fullMask() const { return 0; }

    bool keptContains(const AabbQueryRecord& record) const {
        const AABB& kept = record.kept;
        for (int a = 0; a < 3; ++a) {
            // Negated so that a NaN bound fails and forces a new walk.
            if (!(kept.centre[a] - kept.extents[a] <= c.centre[a] - c.extents[a] &&
                  c.centre[a] + c.extents[a] <= kept.centre[a] + kept.extents[a]))
                return false;
        }
        return true;
    }
    // Keeps the grown box, since the list will answer for it: extent 2 with inflation 1.1 gives
    // 2.2, so an equal box shifted by 0.1 reuses the list.
    void inflateAndKeep(AabbQueryRecord& record) {
        for (int a = 0; a < 3; ++a) {
            c.extents[a] *= record.inflation;
            record.kept.centre[a] = c.centre[a];
            record.kept.extents[a] = c.extents[a];
        }
    }
    // Must follow startQuery, which may inflate the extents these bounds come from.
    void prepareWalk() {
        for (int a = 0; a < 3; ++a) {
            c.minimum[a] = c.centre[a] - c.extents[a];
            c.maximum[a] = c.centre[a] + c.extents[a];
        }
    }
};

}  // namespace

bool AABBTREE_aabbCollide(AabbQueryRecord& record, AabbTreeCollider& collider, const AABB& box) {
    collider.initQuery();
    for (int a = 0; a < 3; ++a) {
        collider.centre[a] = box.centre[a];
        collider.extents[a] = box.extents[a];
    }
    AabbKind<true> kind{collider};
    if (walk::startQuery(collider, record, kind)) return true;
    kind.prepareWalk();
    return false;
}

bool AABBTREE_aabbCollidePlain(const PlainCollisionModel* model, const AABB& box, AabbQueryRecord& record,
                               AabbTreeCollider& collider) {
    if (!walk::useModel(collider, model)) return false;
    if (AABBTREE_aabbCollide(record, collider, box)) return true;
    AabbKind<true> tested{collider};
    walk::plainWalk<AabbKind>(collider, tested);
    return true;
}

bool AABBTREE_aabbCollideGrouped(const GroupedCollisionModel* model, const AABB& box, AabbQueryRecord& record,
                                 GroupedAabbTreeCollider& collider) {
    // Set before the start, whose single-leaf shortcut would test triangle 0 alone; groupedWalk
    // tests them all.
    collider.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!walk::useModel(collider, model)) return false;
    if (AABBTREE_aabbCollide(record, collider, box)) return true;
    AabbKind<false> kind{collider};
    walk::groupedWalk(collider, *model, record, collider.leaves, kind);
    return true;
}

bool AABBTREE_aabbCollideBuildTree(AabbQueryRecord& record, const AABB& box, AabbTreeCollider& collider,
                                   const BuildTree* tree) {
    if (!tree) return false;
    // Without a mesh the start counts 0 triangles, so a kept triangle is never tested against the
    // null mesh.
    collider.model = nullptr;
    collider.mesh = nullptr;
    if (AABBTREE_aabbCollide(record, collider, box)) return true;
    AabbKind<true> kind{collider};
    walk::walkBuildTree(*tree, kind, record.touched);
    return true;
}
