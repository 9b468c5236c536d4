// The capsule collider: the triangles of a collision model within a radius of a segment. Every
// test compares a squared distance from the segment with the squared radius, strictly (touching at
// exactly the radius does not count); no subtree is ever reported untested.
#pragma once

#include <cstdint>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class BuildTree;
class GroupedCollisionModel;
class PlainCollisionModel;

class CapsuleTreeCollider : public VolumeTreeCollider {
public:
    float p0[3] = {0, 0, 0};  // segment ends in the model's space
    float p1[3] = {0, 0, 0};
    float radius2 = 0.0f;  // squared radius the tests use (inflated under temporal coherence)
};

// The variant for grouped models; its walks collect touched leaves before testing triangles.
class GroupedCapsuleTreeCollider : public CapsuleTreeCollider {
public:
    GrowableArray leaves;
};

// Grouped model. Sets COLLIDER_SKIP_PRIMITIVE_TESTS for good. False when the model or its mesh is
// missing; otherwise true with COLLIDER_CONTACT and the record's touched list (mesh triangle
// numbers). The capsule is in the space of capsuleMatrix, the model in that of modelMatrix (rigid
// transforms; none: the world).
bool AABBTREE_capsuleCollide(const GroupedCollisionModel* model, CapsuleQueryRecord& record,
                             GroupedCapsuleTreeCollider& collider, const Capsule& capsule,
                             const Matrix4x4* capsuleMatrix, const Matrix4x4* modelMatrix);
// The same on a model with one triangle per leaf.
bool AABBTREE_capsulePlainCollide(const PlainCollisionModel* model, CapsuleQueryRecord& record,
                                  CapsuleTreeCollider& collider, const Capsule& capsule, const Matrix4x4* capsuleMatrix,
                                  const Matrix4x4* modelMatrix);
// The primitive indices of every touched BuildTree leaf appended to the record's list. False for
// a missing tree.
bool AABBTREE_capsuleBuildTreeCollide(CapsuleTreeCollider& collider, CapsuleQueryRecord& record, const Capsule& capsule,
                                      const BuildTree* tree);
