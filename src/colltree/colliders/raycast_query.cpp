#include "colltree/colliders/raycast_query.h"

#include "colltree/colliders/ray_walk.h"
#include "colltree/model/collision_model.h"

bool RAYCAST_query(const GroupedCollisionModel* model, GroupedRayCollider& c, const Ray& ray,
                   const Matrix4x4* worldMatrix, uint32_t* cache) {
    c.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!model) return false;
    c.model = model;
    if (!model->mesh) return false;
    c.mesh = model->mesh;
    if (ray_walk::setUpQuery(c, ray, worldMatrix, cache)) return true;

    if (model->flags & MODEL_SINGLE_LEAF) {
        ray_walk::testRun(c, *model, 0, c.mesh->triangleCount, RAYCOLLIDER_isSegment(c));
    } else {
        // Each touched leaf's triangles are tested when the walk reaches it: the hits are those of
        // collecting every touched leaf first, in the same order, without walking past the answer.
        c.touchedLeaves.reset();
        ray_walk::walkRayQuery<ray_walk::Leaves::RUNS>(c, *model, &c.touchedLeaves);
    }
    RAYCOLLIDER_updateCache(c, cache);
    return true;
}
