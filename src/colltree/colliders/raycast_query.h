// The ray query the game runs on grouped models: a tree walk over the leaves whose boxes the ray (or
// segment) touches, with a ray-triangle test over the triangles of each such leaf. The hits are
// those of testing every touched leaf's triangles in walk order; first-contact queries stop at
// their first hit, and closest-hit queries walk nearest box first and skip the boxes beyond their
// nearest hit (ray_walk.h).
#pragma once

#include <cstdint>

#include "colltree/colliders/ray_collider.h"

class GroupedCollisionModel;

// Sets COLLIDER_SKIP_PRIMITIVE_TESTS on the collider (for good). False when the model or its mesh
// is missing; otherwise true, with COLLIDER_CONTACT in the collider's flags and the hits in its hit
// list (closest-hit mode: the first record is the nearest hit). Triangle numbers are the mesh's
// own. In first-contact mode the first accepted hit ends the query. A given cache word receives
// the first record's triangle when something was hit and a hit list is attached; with temporal
// coherence and first contact the triangle it names is tried first.
bool RAYCAST_query(const GroupedCollisionModel* model, GroupedRayCollider& collider, const Ray& ray,
                   const Matrix4x4* worldMatrix, uint32_t* cache);
