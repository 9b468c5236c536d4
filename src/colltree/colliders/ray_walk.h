// Internal: the ray collider's kind for the shared walks (collider_walk.h): ray or segment form,
// with triangle leaves (tested at once) or touched leaves (collected for a second stage).
#pragma once

#include "colltree/colliders/collider_walk.h"
#include "colltree/colliders/ray_collider.h"

namespace ray_walk {

template <bool Segment, bool TouchedLeaves>
struct RayKind {
    RayCollider& c;
    GrowableArray* leaves;  // touched leaves (TouchedLeaves only)

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        const bool overlaps = Segment ? RAYCOLLIDER_segmentOverlapsBox(c, box.centre, box.extents)
                                      : RAYCOLLIDER_rayOverlapsBox(c, box.centre, box.extents);
        return overlaps ? collider_walk::NODE_OVERLAPS : collider_walk::NODE_MISSED;
    }
    void handleLeaf(uint32_t leaf, uint32_t) {
        if constexpr (TouchedLeaves) {
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(*leaves, leaf);
        } else {
            RAYCOLLIDER_testTriangle(c, leaf, Segment);
        }
    }
    void dumpLeaf(uint32_t) {}
    void markContact() { c.flags |= COLLIDER_CONTACT; }
    bool stop() const { return c.firstContactReached(); }
};

// Walks the model's tree in the collider's form.
template <bool TouchedLeaves>
void walkRay(RayCollider& c, const CollisionModel& model, GrowableArray* leaves) {
    if (RAYCOLLIDER_isSegment(c)) {
        RayKind<true, TouchedLeaves> kind{c, leaves};
        collider_walk::walkModel(model, kind, c.centreCoefficients, c.extentCoefficients);
    } else {
        RayKind<false, TouchedLeaves> kind{c, leaves};
        collider_walk::walkModel(model, kind, c.centreCoefficients, c.extentCoefficients);
    }
}

}  // namespace ray_walk
