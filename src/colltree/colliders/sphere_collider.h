// The sphere collider: the triangles of a collision model that a sphere touches. Touching counts:
// a vertex on the sphere's surface touches; an edge that only grazes it (squared distance equal
// to the squared radius) does not.
#pragma once

#include <cstdint>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class BuildTree;
class GroupedCollisionModel;
class PlainCollisionModel;

class SphereTreeCollider : public VolumeTreeCollider {
public:
    float centre[3] = {0, 0, 0};  // in the model's space, set by each query
    float radius2 = 0.0f;         // squared radius the tests use (inflated under temporal coherence)
};

// The variant for grouped models; its walks collect touched leaves before testing triangles.
class GroupedSphereTreeCollider : public SphereTreeCollider {
public:
    GrowableArray leaves;
};

// Grouped model (leaves of 1 to 16 triangles). Sets COLLIDER_SKIP_PRIMITIVE_TESTS for good. False
// when the model or its mesh is missing; otherwise true with COLLIDER_CONTACT and the record's
// touched list (mesh triangle numbers). The sphere is in the space of sphereMatrix (none: the
// world), the model in that of modelMatrix (none: the world; rigid transforms only).
bool AABBTREE_sphereCollide(const GroupedCollisionModel* model, const Matrix4x4* modelMatrix, SphereQueryRecord& record,
                            GroupedSphereTreeCollider& collider, const Sphere& sphere, const Matrix4x4* sphereMatrix);
// The same on a model with one triangle per leaf; with COLLIDER_SKIP_PRIMITIVE_TESTS the list
// names every triangle whose leaf box the sphere touches.
bool AABBTREE_spherePlainCollide(const PlainCollisionModel* model, const Matrix4x4* modelMatrix,
                                 SphereQueryRecord& record, SphereTreeCollider& collider, const Sphere& sphere,
                                 const Matrix4x4* sphereMatrix);
// The primitive indices of every BuildTree leaf (or subtree inside the sphere) touched, appended
// to the record's list. False for a missing tree.
bool AABBTREE_sphereBuildTreeCollide(SphereTreeCollider& collider, SphereQueryRecord& record, const Sphere& sphere,
                                     const BuildTree* tree);

// The collider's tests (each counts itself in the collider).
// Node test: the squared distance from the centre to the box is at most radius2.
bool AABBTREE_sphereOverlapsBox(SphereTreeCollider& collider, const AABB& box);
// Every corner strictly inside the sphere.
bool AABBTREE_sphereContainsBox(const SphereTreeCollider& collider, const AABB& box);
// A vertex within the sphere (<= radius2), or the triangle closer than the radius (< radius2).
bool AABBTREE_sphereTouchesTriangle(SphereTreeCollider& collider, const float* v0, const float* v1, const float* v2);
