/*
 * Carries a rotated box into model space once per query, then walks the model's tree against it.
 * placeBox resets the query state and stores the placement in both directions; the walk then
 * reaches the test functions at the bottom through BoxKind. Everything they share lives in the
 * collider, which therefore serves one query at a time. prepareWalk derives radii and bounds from
 * the extents, so it must run after placeBox and any inflation, and before the first node test.
 */
#include "colltree/colliders/oriented_box_collider.h"

#include <cmath>

#include "colltree/colliders/collider_walk.h"
#include "colltree/geometry/oriented_box.h"
#include "colltree/geometry/overlap_tests.h"
#include "colltree/geometry/transform_matrix.h"

namespace walk = collider_walk;

namespace {

template <bool PrimitiveTests>
struct BoxKind : walk::VolumeKind<BoxKind<PrimitiveTests>, PrimitiveTests> {
    BoxTreeCollider& c;

    explicit BoxKind(BoxTreeCollider& collider) : c(collider) {}
    VolumeTreeCollider& collider() const { return c; }

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        if (!AABBTREE_obbOverlapsBox(c, box)) return walk::NODE_MISSED;
        return AABBTREE_obbContainsBox(c, box) ? walk::NODE_INSIDE : walk::NODE_OVERLAPS;
    }
    bool touchesTriangle(uint32_t triangle, uint32_t) {
        const float* v[3];
        MESH_getTriangleVertices(*c.mesh, triangle, v);
        return AABBTREE_obbTouchesTriangle(c, v[0], v[1], v[2]);
    }
    // A box has no parts to drop on the way down, so testNode and touchesTriangle ignore the
    // walk's mask.
    uint32_t fullMask() const { return 0; }

    OBB current() const {
        OBB box;
        for (int i = 0; i < 3; ++i) {
            box.centre[i] = c.centre[i];
            box.extents[i] = c.extents[i];
            for (int j = 0; j < 3; ++j) box.rotation[i][j] = c.boxToModel[i][j];
        }
        return box;
    }
    // Both boxes are in model coordinates, so only motion of the box relative to the model can end
    // the containment.
    bool keptContains(const BoxQueryRecord& record) const { return OBB_containsBox(record.kept, current()); }
    // Inflates before copying, so the kept box matches the extents under test. prepareWalk must
    // follow, or its radii would describe the old extents.
    void inflateAndKeep(BoxQueryRecord& record) {
        for (float& e : c.extents) e *= record.inflation;
        record.kept = current();
    }

    // What the node tests need, from the (possibly inflated) extents.
    void prepareWalk() {
        const float* E = c.extents;
        // The small addition guards the cross axes: when two edges are nearly parallel their cross
        // product is almost zero, and rounding alone could otherwise report a separation.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) c.absRotation[i][j] = std::fabs(c.boxToModel[i][j]) + 1e-6f;
        const auto& A = c.absRotation;
        for (int i = 0; i < 3; ++i) {
            // Folding the translation into the bounds leaves containment only a rotation to do.
            // With E = 2 and t = 5 the bounds are -7 and -3; a rotated centre at -4 with radius
            // 0.5 spans -4.5 to -3.5, inside.
            c.containMax[i] = E[i] - c.modelToBoxTranslation[i];
            c.containMin[i] = -E[i] - c.modelToBoxTranslation[i];
        }
        for (int j = 0; j < 3; ++j) c.axisRadii[j] = E[0] * A[0][j] + E[1] * A[1][j] + E[2] * A[2][j];
        // Model axis m cross box axis i: the other two box axes i1, i2 give E[i1] A[i2][m] + E[i2] A[i1][m].
        for (int m = 0; m < 3; ++m) {
            for (int i = 0; i < 3; ++i) {
                const int i1 = i == 0 ? 1 : 0;
                const int i2 = i == 2 ? 1 : 2;
                c.crossRadii[3 * m + i] = E[i1] * A[i2][m] + E[i2] * A[i1][m];
            }
        }
    }
};

// Status, counters, and the two transforms between box and model.
void placeBox(BoxTreeCollider& c, const OBB& box, const Matrix4x4* boxMatrix, const Matrix4x4* modelMatrix) {
    c.initQuery();
    Matrix4x4 b{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) b.m[i][j] = box.rotation[i][j];
        b.m[3][i] = box.centre[i];
        c.extents[i] = box.extents[i];
    }
    b.m[3][3] = 1.0f;
    // Points are row vectors, so the left factor applies first: the box's own placement, then
    // boxMatrix.
    if (boxMatrix) AABBTREE_multiplyMatrix(b, *boxMatrix, b);
    Matrix4x4 inverse;
    AABBTREE_invertTransform(b, inverse);
    Matrix4x4 boxToModel = b, modelToBox = inverse;
    // Both directions pass through the world. Without rotation, a box at x = 10 and a model at x =
    // 4 give centre 6 and translation -6.
    if (modelMatrix) {
        Matrix4x4 modelInverse;
        AABBTREE_invertTransform(*modelMatrix, modelInverse);
        AABBTREE_multiplyMatrix(b, modelInverse, boxToModel);
        AABBTREE_multiplyMatrix(*modelMatrix, inverse, modelToBox);
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            c.boxToModel[i][j] = boxToModel.m[i][j];
            c.modelToBox[i][j] = modelToBox.m[i][j];
        }
        c.centre[i] = boxToModel.m[3][i];
        c.modelToBoxTranslation[i] = modelToBox.m[3][i];
    }
}

}  // namespace

bool AABBTREE_obbOverlapsBox(BoxTreeCollider& c, const AABB& node) {
    ++c.nodeTests;
    const float* e = node.extents;
    const float* E = c.extents;
    const auto& A = c.absRotation;
    const auto& R = c.boxToModel;
    const float D[3] = {c.centre[0] - node.centre[0], c.centre[1] - node.centre[1], c.centre[2] - node.centre[2]};
    for (int j = 0; j < 3; ++j) {
        if (std::fabs(D[j]) > c.axisRadii[j] + e[j]) return false;
    }
    for (int i = 0; i < 3; ++i) {
        const float projected = R[i][0] * D[0] + R[i][1] * D[1] + R[i][2] * D[2];
        if (std::fabs(projected) > e[0] * A[i][0] + e[1] * A[i][1] + e[2] * A[i][2] + E[i]) return false;
    }
    // nodeTests was raised on entry, so it is 1 only for the query's first node. Stopping here
    // with true can let extra nodes through but cannot lose one.
    if (!c.fullBoxTest && c.nodeTests != 1) return true;
    // Model x cross box axis i is (0, -R[i][2], R[i][1]), so the node's x extent drops out of the
    // radius. The next two loops do the same for y and z.
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(R[i][1] * D[2] - R[i][2] * D[1]) > e[1] * A[i][2] + e[2] * A[i][1] + c.crossRadii[i])
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(R[i][2] * D[0] - R[i][0] * D[2]) > e[0] * A[i][2] + e[2] * A[i][0] + c.crossRadii[3 + i])
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(R[i][0] * D[1] - R[i][1] * D[0]) > e[0] * A[i][1] + e[1] * A[i][0] + c.crossRadii[6 + i])
            return false;
    }
    return true;
}

bool AABBTREE_obbContainsBox(const BoxTreeCollider& c, const AABB& node) {
    const auto& M = c.modelToBox;
    const float* n = node.centre;
    const float* e = node.extents;
    for (int i = 0; i < 3; ++i) {
        const float p = n[0] * M[0][i] + n[1] * M[1][i] + n[2] * M[2][i];
        const float r = std::fabs(M[0][i] * e[0]) + std::fabs(M[1][i] * e[1]) + std::fabs(M[2][i] * e[2]);
        if (p + r > c.containMax[i] || p - r < c.containMin[i]) return false;
    }
    return true;
}

bool AABBTREE_obbTouchesTriangle(BoxTreeCollider& c, const float* v0, const float* v1, const float* v2) {
    ++c.primitiveTests;
    const auto& M = c.modelToBox;
    const float* v[3] = {v0, v1, v2};
    // In box coordinates the box is axis-aligned and centred on the origin, so the overlap test
    // needs only its extents.
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            c.triangle[i][k] = v[i][0] * M[0][k] + v[i][1] * M[1][k] + v[i][2] * M[2][k] + c.modelToBoxTranslation[k];
    return AABBTREE_boxTriangleOverlap(c.extents, c.triangle[0], c.triangle[1], c.triangle[2]);
}

bool AABBTREE_obbCollide(GroupedBoxTreeCollider& collider, BoxQueryRecord& record, const OBB& box,
                         const Matrix4x4* boxMatrix, const GroupedCollisionModel* model, const Matrix4x4* modelMatrix) {
    // Set before the model check, so the flag stays on even when the call returns false.
    collider.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!walk::useModel(collider, model)) return false;
    placeBox(collider, box, boxMatrix, modelMatrix);
    walk::groupedQuery<BoxKind>(collider, *model, record, collider.leaves);
    return true;
}

bool AABBTREE_obbPlainCollide(BoxTreeCollider& collider, BoxQueryRecord& record, const OBB& box,
                              const Matrix4x4* boxMatrix, const PlainCollisionModel* model,
                              const Matrix4x4* modelMatrix) {
    if (!walk::useModel(collider, model)) return false;
    placeBox(collider, box, boxMatrix, modelMatrix);
    walk::plainQuery<BoxKind>(collider, record);
    return true;
}
