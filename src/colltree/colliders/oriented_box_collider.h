// The oriented-box collider: the triangles of a collision model that an arbitrarily rotated box
// touches. Node boxes are tested on up to fifteen separating axes, triangles on thirteen, in the
// box's own frame. Touching counts as overlap.
#pragma once

#include <cstdint>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class GroupedCollisionModel;
class PlainCollisionModel;

class BoxTreeCollider : public VolumeTreeCollider {
public:
    // The first-contact rule.
    const char* validateSettings() const override { return COLLIDER_checkFirstContactRule(flags); }

    float absRotation[3][3] = {};         // |R[i][j]| + 1e-6
    float modelToBox[3][3] = {};          // M: a model point p has box coordinates p x M + t
    float boxToModel[3][3] = {};          // R: row i is box axis i in model coordinates
    float modelToBoxTranslation[3] = {};  // t
    float centre[3] = {};                 // T: the box centre in model coordinates
    float extents[3] = {};                // E (inflated under temporal coherence)
    float containMax[3] = {};             // E - t
    float containMin[3] = {};             // -E - t
    float axisRadii[3] = {};              // the box's projection radius on the model's x, y, z
    float crossRadii[9] = {};             // ... on model axis m cross box axis i, at 3m + i
    float triangle[3][3] = {};            // the triangle under test, in box coordinates
    // Node tests use all fifteen axes; when cleared, the nine cross axes only at the root (more
    // triangles reach the exact test, none is lost).
    bool fullBoxTest = true;
};

// The variant for grouped models; its walks collect touched leaves before testing triangles.
class GroupedBoxTreeCollider : public BoxTreeCollider {
public:
    GrowableArray leaves;
};

// Grouped model. Sets COLLIDER_SKIP_PRIMITIVE_TESTS for good. False when the model or its mesh is
// missing; otherwise true with COLLIDER_CONTACT and the record's touched list (mesh triangle
// numbers). The box is in the space of boxMatrix, the model in that of modelMatrix (rigid
// transforms; none: the world).
bool AABBTREE_obbCollide(GroupedBoxTreeCollider& collider, BoxQueryRecord& record, const OBB& box,
                         const Matrix4x4* boxMatrix, const GroupedCollisionModel* model, const Matrix4x4* modelMatrix);
// The same on a model with one triangle per leaf.
bool AABBTREE_obbPlainCollide(BoxTreeCollider& collider, BoxQueryRecord& record, const OBB& box,
                              const Matrix4x4* boxMatrix, const PlainCollisionModel* model,
                              const Matrix4x4* modelMatrix);

// The collider's tests, on the data of the query in progress (each counts itself).
bool AABBTREE_obbOverlapsBox(BoxTreeCollider& collider, const AABB& node);
bool AABBTREE_obbContainsBox(const BoxTreeCollider& collider, const AABB& node);
bool AABBTREE_obbTouchesTriangle(BoxTreeCollider& collider, const float* v0, const float* v1, const float* v2);
