#include "colltree/colliders/raycast_query.h"

#include "colltree/colliders/ray_walk.h"
#include "colltree/model/collision_model.h"

namespace {

// Tests a run of the triangle order; true when first-contact mode ends the query.
bool testRun(RayCollider& c, const GroupedCollisionModel& model, uint32_t first, uint32_t count, bool withBound) {
    const uint32_t triangleCount = c.mesh->triangleCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t triangle = model.triangleAt(first + i);
        if (triangle >= triangleCount) continue;
        if (RAYCOLLIDER_testTriangle(c, triangle, withBound) && (c.flags & COLLIDER_FIRST_CONTACT)) return true;
    }
    return false;
}

}  // namespace

bool RAYCAST_query(const GroupedCollisionModel* model, GroupedRayCollider& c, const Ray& ray,
                   const Matrix4x4* worldMatrix, uint32_t* cache) {
    c.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!model) return false;
    c.model = model;
    if (!model->mesh) return false;
    c.mesh = model->mesh;
    if (RAYCOLLIDER_setupQuery(c, ray, worldMatrix, cache)) return true;
    const bool segment = RAYCOLLIDER_isSegment(c);

    if (model->flags & MODEL_SINGLE_LEAF) {
        testRun(c, *model, 0, c.mesh->triangleCount, segment);
    } else {
        c.touchedLeaves.reset();
        ray_walk::walkRay<true>(c, *model, &c.touchedLeaves);
        if (c.flags & COLLIDER_CONTACT) {
            c.flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
            for (uint32_t i = 0; i < c.touchedLeaves.count; ++i) {
                const uint32_t leaf = c.touchedLeaves.data[i];
                if (leaf >= model->leafCount || !model->leafTable) continue;
                const uint32_t word = model->leafTable[leaf];
                if (testRun(c, *model, LEAFWORD_first(word), LEAFWORD_count(word), segment)) break;
            }
        }
    }
    RAYCOLLIDER_updateCache(c, cache);
    return true;
}
