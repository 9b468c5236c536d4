/*
 * Collides a set of planes with a collision model by walking its tree and passing down, from node
 * to node, a mask of the planes still to be tested. AABBTREE_planesCollide prepares a query
 * without walking: it copies the planes into the collider, in model space, and the two model
 * entries walk only if it leaves work to do. The collider owns that copy, so the caller's array is
 * needed only during the call.
 */
#include "colltree/colliders/planes_collider.h"

#include "colltree/colliders/collider_walk.h"
#include "colltree/geometry/overlap_tests.h"
#include "colltree/geometry/transform_matrix.h"

namespace walk = collider_walk;

namespace {

template <bool PrimitiveTests>
struct PlanesKind : walk::VolumeKind<PlanesKind<PrimitiveTests>, PrimitiveTests> {
    PlanesTreeCollider& c;

    explicit PlanesKind(PlanesTreeCollider& collider) : c(collider) {}
    VolumeTreeCollider& collider() const { return c; }

    int testNode(const AABB& box, uint32_t mask, uint32_t& childMask) {
        ++c.nodeTests;
        if (!AABBTREE_planesOverlapBox(c.planes, mask, box, childMask)) return walk::NODE_MISSED;
        // An empty childMask means no plane is left to test below this node, so the whole node
        // counts as inside.
        return childMask == 0 ? walk::NODE_INSIDE : walk::NODE_OVERLAPS;
    }
    bool touchesTriangle(uint32_t triangle, uint32_t mask) {
        ++c.primitiveTests;
        MESH_getTriangleVertices(*c.mesh, triangle, c.triangle);
        return AABBTREE_planesTouchTriangle(c.planes, mask, c.triangle[0], c.triangle[1], c.triangle[2]);
    }
    // One low bit per plane: 6 planes give 63, none gives 0. The shift needs planeCount below 32.
    uint32_t fullMask() const { return c.planeCount ? (1u << c.planeCount) - 1 : 0; }
    // Planes keep no enlarged volume between queries, so there is never one to reuse.
    bool keptContains(const QueryRecord&) const { return false; }
    void inflateAndKeep(QueryRecord&) {}
    void prepareWalk() {}
};

// The collide entries refuse these before doing anything.
bool usablePlanes(uint32_t n, const Plane* planes) {
    return n <= PLANES_MAX && (n == 0 || planes);
}

}  // namespace

PlanesTreeCollider::~PlanesTreeCollider() {
    COLLTREE_free(planes);
    planes = nullptr;
    planeCount = 0;
}

bool AABBTREE_planesCollide(uint32_t n, PlanesTreeCollider& collider, QueryRecord& record, const Plane* planes,
                            const Matrix4x4* worldMatrix) {
    collider.initQuery();
    if (!usablePlanes(n, planes)) {
        record.touched.reset();
        return true;
    }
    // planeCount is both the number in use and the capacity this check goes by, so calls with 6, 3
    // and then 5 planes allocate on the first and third.
    if (n > collider.planeCount) {
        COLLTREE_free(collider.planes);
        collider.planes = COLLTREE_allocArray<Plane>(n);
        if (!collider.planes) {
            // The count drops to 0 along with the null array, so a later call with planes
            // allocates again.
            collider.planeCount = 0;
            record.touched.reset();
            return true;
        }
        for (uint32_t k = 0; k < n; ++k) collider.planes[k] = Plane{{0, 0, 0}, 0};
    }
    collider.planeCount = n;
    // The planes move into model space once, so node boxes and triangle vertices can be tested as
    // stored.
    if (worldMatrix) {
        Matrix4x4 inverse;
        AABBTREE_invertTransform(*worldMatrix, inverse);
        for (uint32_t k = 0; k < n; ++k) AABBTREE_transformPlane(planes[k], inverse, collider.planes[k]);
    } else {
        for (uint32_t k = 0; k < n; ++k) collider.planes[k] = planes[k];
    }
    PlanesKind<true> kind{collider};
    // True means the query is already answered; the model entries below go on to walk the tree
    // only on false.
    return walk::startQuery(collider, record, kind);
}

bool AABBTREE_planesCollidePlain(const PlainCollisionModel* model, uint32_t n, const Plane* planes, QueryRecord& record,
                                 const Matrix4x4* worldMatrix, PlanesTreeCollider& collider) {
    if (!usablePlanes(n, planes) || !walk::useModel(collider, model)) return false;
    if (AABBTREE_planesCollide(n, collider, record, planes, worldMatrix)) return true;
    PlanesKind<true> tested{collider};
    walk::plainWalk<PlanesKind>(collider, tested);
    return true;
}

bool AABBTREE_planesCollideGrouped(const GroupedCollisionModel* model, uint32_t n, const Plane* planes,
                                   QueryRecord& record, const Matrix4x4* worldMatrix,
                                   GroupedPlanesTreeCollider& collider) {
    collider.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!usablePlanes(n, planes) || !walk::useModel(collider, model)) return false;
    if (AABBTREE_planesCollide(n, collider, record, planes, worldMatrix)) return true;
    PlanesKind<false> kind{collider};
    walk::groupedWalk(collider, *model, record, collider.leaves, kind);
    return true;
}
