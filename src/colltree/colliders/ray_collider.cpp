/*
 * Holds the one-at-a-time ray and triangle test, the step that accepts and records a hit, and the
 * two query entry points. A model query stores model and mesh first, because the set-up reads them
 * and may already answer the query; otherwise a walk tests triangles and the cache is refreshed
 * last. Each test leaves its result in the collider's current hit, which the accepting step checks
 * against the bound and copies to the hit list. The BuildTree query only gathers primitive indices
 * and tests no triangles.
 */
#include "colltree/colliders/ray_collider.h"

#include "colltree/geometry/float3.h"

#include <cmath>
#include <cstring>

#include "colltree/colliders/ray_walk.h"
#include "colltree/geometry/transform_matrix.h"
#include "colltree/model/collision_model.h"

namespace {

constexpr uint32_t kUnboundedBits = 0x7F7FFFFFu;  // the largest finite float
constexpr uint32_t kInfinityBits = 0x7F800000u;   // +infinity
// An absolute limit on det, which grows with the direction's length and the triangle's area. The
// four-lane test in ray_walk.h spells out the same value; both must agree for equal hits.
constexpr float kParallel = 1e-6f;

inline uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
// "Below zero" reads the sign bit, so -0.0 counts as negative.
inline bool negative(float value) {
    return std::signbit(value);
}

}  // namespace

const char* RayCollider::validateSettings() const {
    if (bound < 0.0f) return COLLIDER_RULE_BOUND;
    if (const char* rule = COLLIDER_checkFirstContactRule(flags)) return rule;
    if (closestHit && (flags & COLLIDER_FIRST_CONTACT)) return COLLIDER_RULE_CLOSEST;
    if (flags & COLLIDER_SKIP_PRIMITIVE_TESTS) return COLLIDER_RULE_SKIP;
    return nullptr;
}

bool RAYCOLLIDER_isSegment(const RayCollider& c) {
    // +infinity is unbounded as well: as a segment it would make the half segment infinite.
    const uint32_t bits = bitsOf(c.bound);
    return bits != kUnboundedBits && bits != kInfinityBits;
}

bool RAYCOLLIDER_rayHitsTriangle(RayCollider& c, const float* v0, const float* v1, const float* v2) {
    ++c.triangleTests;
    float e1[3], e2[3], p[3], t[3], q[3];
    for (int k = 0; k < 3; ++k) {
        e1[k] = v1[k] - v0[k];
        e2[k] = v2[k] - v0[k];
        t[k] = c.origin[k] - v0[k];
    }
    // Solves origin + distance x direction = v0 + u e1 + v e2 with det as common divisor. For v0
    // (0,0,0), v1 (1,0,0), v2 (0,1,0), origin (0.25,0.25,1) and direction (0,0,-1): p is (1,0,0),
    // det 1, u and v 0.25, distance 1.
    FLOAT3_cross(c.direction, e2, p);
    const float det = FLOAT3_dot(e1, p);
    if (c.culling) {
        // Only triangles whose normal (v1 - v0) x (v2 - v0) faces against the direction.
        if (det < kParallel) return false;
        // det is positive here, so u and v are compared with det itself and the division waits
        // until the hit is certain.
        const float u = FLOAT3_dot(t, p);
        if (negative(u) || u > det) return false;
        FLOAT3_cross(t, e1, q);
        const float v = FLOAT3_dot(c.direction, q);
        if (negative(v) || u + v > det) return false;
        const float distance = FLOAT3_dot(e2, q);
        if (negative(distance)) return false;
        const float k = 1.0f / det;
        c.hit.distance = distance * k;
        c.hit.u = u * k;
        c.hit.v = v * k;
        return true;
    }
    if (det > -kParallel && det < kParallel) return false;
    const float k = 1.0f / det;
    // det may be negative here, so the signs mean something only after the division. A rejected
    // triangle can leave partial values in the current hit.
    c.hit.u = FLOAT3_dot(t, p) * k;
    // With the sign bit clear, bit order is numeric order, and a NaN u ranks above 1 and is
    // rejected.
    if (negative(c.hit.u) || bitsOf(c.hit.u) > bitsOf(1.0f)) return false;
    FLOAT3_cross(t, e1, q);
    c.hit.v = FLOAT3_dot(c.direction, q) * k;
    if (negative(c.hit.v) || c.hit.u + c.hit.v > 1.0f) return false;
    c.hit.distance = FLOAT3_dot(e2, q) * k;
    return !negative(c.hit.distance);
}

bool RAYCOLLIDER_testTriangle(RayCollider& c, uint32_t triangle, bool withBound) {
    const float* v[3];
    MESH_getTriangleVertices(*c.mesh, triangle, v);
    if (!RAYCOLLIDER_rayHitsTriangle(c, v[0], v[1], v[2])) return false;
    // A hit exactly at the bound is refused, and so is a NaN distance.
    if (withBound && !(c.hit.distance < c.bound)) return false;
    ++c.hits;
    c.flags |= COLLIDER_CONTACT;
    c.hit.triangle = triangle;
    RAYCOLLIDER_recordHit(c);
    return true;
}

void RAYCOLLIDER_updateCache(const RayCollider& c, uint32_t* cache) {
    if (!cache || !(c.flags & COLLIDER_CONTACT) || !c.hitList) return;
    *cache = c.hitList->count >= RAY_HIT_WORDS ? c.hitList->data[0] : RAY_NO_CACHE;
}

bool RAYCOLLIDER_setupQuery(RayCollider& c, const Ray& ray, const Matrix4x4* worldMatrix, uint32_t* cache) {
    return ray_walk::setUpQuery(c, ray, worldMatrix, cache);
}

void RAYCOLLIDER_setupBoxTerms(RayCollider& c) {
    if (RAYCOLLIDER_isSegment(c)) {
        for (int k = 0; k < 3; ++k) {
            // Origin 0, direction (2,0,0) and bound 3 give half segment 3 and centre 3 on x,
            // covering 0 to 6.
            c.halfSegment[k] = c.direction[k] * 0.5f * c.bound;
            c.segmentCentre[k] = c.halfSegment[k] + c.origin[k];
            c.absDir[k] = std::fabs(c.halfSegment[k]);
        }
    } else {
        for (int k = 0; k < 3; ++k) c.absDir[k] = std::fabs(c.direction[k]);
    }
}

bool RAYCOLLIDER_collide(RayCollider& c, const PlainCollisionModel* model, const Ray& ray, const Matrix4x4* worldMatrix,
                         uint32_t* cache) {
    if (!model) return false;
    c.model = model;
    if (!model->mesh) return false;
    c.mesh = model->mesh;
    if (ray_walk::setUpQuery(c, ray, worldMatrix, cache)) return true;
    if (model->flags & MODEL_SINGLE_LEAF) {
        // Reached only with primitive tests skipped, which the ray collider does not do: the one
        // triangle is tested all the same.
        if (model->mesh->triangleCount) RAYCOLLIDER_testTriangle(c, 0, true);
    } else {
        ray_walk::walkRayQuery<ray_walk::Leaves::TRIANGLES>(c, *model, nullptr);
    }
    RAYCOLLIDER_updateCache(c, cache);
    return true;
}

bool RAYCOLLIDER_collideBuildTree(RayCollider& c, const Ray& ray, const BuildTree* tree, GrowableArray& indices) {
    if (!tree) return false;
    c.model = nullptr;
    c.mesh = nullptr;
    // With model and mesh cleared, the set-up cannot complete the query, so its result is ignored.
    RAYCOLLIDER_setupQuery(c, ray, nullptr, nullptr);
    RAYCOLLIDER_setupBoxTerms(c);
    if (RAYCOLLIDER_isSegment(c)) {
        ray_walk::RayKind<true, ray_walk::Leaves::TOUCHED> kind{c, nullptr};
        collider_walk::walkBuildTree(*tree, kind, indices);
    } else {
        ray_walk::RayKind<false, ray_walk::Leaves::TOUCHED> kind{c, nullptr};
        collider_walk::walkBuildTree(*tree, kind, indices);
    }
    return true;
}
