// The axis-aligned box collider: the triangles of a collision model that a box (centre, half
// extents, in the model's own space) touches. Touching counts as overlap.
#pragma once

#include <cstdint>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class BuildTree;
class GroupedCollisionModel;
class PlainCollisionModel;

class AabbTreeCollider : public VolumeTreeCollider {
public:
    float centre[3] = {0, 0, 0};
    float extents[3] = {0, 0, 0};  // inflated under temporal coherence
    float minimum[3] = {0, 0, 0};  // centre - extents
    float maximum[3] = {0, 0, 0};  // centre + extents
    float triangle[3][3] = {};     // the triangle under test, relative to the centre
};

// The variant for grouped models; its walks collect touched leaves before testing triangles.
class GroupedAabbTreeCollider : public AabbTreeCollider {
public:
    GrowableArray leaves;
};

// The query's start on the collider's current model (status, box, single-leaf model, temporal
// coherence). True when that already answered the query; false when the walk must run.
bool AABBTREE_aabbCollide(AabbQueryRecord& record, AabbTreeCollider& collider, const AABB& box);
// Model with one triangle per leaf. False when the model or its mesh is missing (nothing done);
// otherwise true with COLLIDER_CONTACT and the record's touched list.
bool AABBTREE_aabbCollidePlain(const PlainCollisionModel* model, const AABB& box, AabbQueryRecord& record,
                               AabbTreeCollider& collider);
// Grouped model; sets COLLIDER_SKIP_PRIMITIVE_TESTS for good.
bool AABBTREE_aabbCollideGrouped(const GroupedCollisionModel* model, const AABB& box, AabbQueryRecord& record,
                                 GroupedAabbTreeCollider& collider);
// Appends the primitive indices of every touched leaf, or of every subtree inside the box, of a
// BuildTree. No triangle tests, no first-contact stop. False for a missing tree.
bool AABBTREE_aabbCollideBuildTree(AabbQueryRecord& record, const AABB& box, AabbTreeCollider& collider,
                                   const BuildTree* tree);
