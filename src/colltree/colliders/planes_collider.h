// The planes collider: the triangles of a collision model that touch a convex volume given as up
// to 31 planes (for example a view frustum), the volume being the points on the inner side of, or
// on, every plane. The triangle test is conservative: a triangle outside the volume that no single
// plane has wholly beyond it is reported.
#pragma once

#include <cstdint>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class GroupedCollisionModel;
class PlainCollisionModel;

constexpr uint32_t PLANES_MAX = 31;  // one bit per plane in a 32-bit mask, (1 << N) - 1 defined

class PlanesTreeCollider : public VolumeTreeCollider {
public:
    PlanesTreeCollider() = default;
    ~PlanesTreeCollider() override;
    // The first-contact rule.
    const char* validateSettings() const override { return COLLIDER_checkFirstContactRule(flags); }

    uint32_t planeCount = 0;  // N of the current query
    Plane* planes = nullptr;  // in the model's space; owned, kept while queries need no more
    const float* triangle[3] = {nullptr, nullptr, nullptr};  // the vertices of the triangle under test
};

// The variant for grouped models; its walks collect touched leaves before testing triangles.
class GroupedPlanesTreeCollider : public PlanesTreeCollider {
public:
    GrowableArray leaves;
};

// The query's start on the collider's current model: status, the planes brought into the model's
// space (worldMatrix: the model's rigid transform, none: the world), single-leaf model, temporal
// coherence (the collider keeps no region: without first-contact mode it walks every time). True
// when that ended the query; an unusable plane set (more than PLANES_MAX planes, none given,
// memory refused) ends it with nothing touched.
bool AABBTREE_planesCollide(uint32_t n, PlanesTreeCollider& collider, QueryRecord& record, const Plane* planes,
                            const Matrix4x4* worldMatrix);
// Model with one triangle per leaf. False, with nothing done, when the model or its mesh is
// missing or the plane set is unusable; otherwise true with COLLIDER_CONTACT and the record's list.
bool AABBTREE_planesCollidePlain(const PlainCollisionModel* model, uint32_t n, const Plane* planes, QueryRecord& record,
                                 const Matrix4x4* worldMatrix, PlanesTreeCollider& collider);
// Grouped model; sets COLLIDER_SKIP_PRIMITIVE_TESTS for good.
bool AABBTREE_planesCollideGrouped(const GroupedCollisionModel* model, uint32_t n, const Plane* planes,
                                   QueryRecord& record, const Matrix4x4* worldMatrix,
                                   GroupedPlanesTreeCollider& collider);
