// The ray collider: stabs a ray, or a finite segment, through a collision model and reports the
// triangles it passes through, each with its distance along the ray (in units of the direction's
// length) and its barycentric coordinates.
//
// The bound chooses the form of a query: the largest finite float (the default) or +infinity
// means an unbounded ray; any other value the segment from the origin to origin + bound x
// direction, whose hits must lie strictly before the bound.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "colltree/support/growable_array.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_shapes.h"

class BuildTree;
class PlainCollisionModel;

struct Ray {
    float origin[3];
    float direction[3];  // never normalised here
};

// A hit as the hit list stores it: four 32-bit words. The hit point is origin + distance x
// direction = (1 - u - v) V0 + u V1 + v V2.
struct RayHit {
    uint32_t triangle = 0;
    float distance = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

constexpr uint32_t RAY_NO_CACHE = 0xFFFFFFFFu;  // a cache word that names no triangle
constexpr uint32_t RAY_HIT_WORDS = 4;

class RayCollider : public TreeCollider {
public:
    // The ray rules, first broken one: negative bound, temporal coherence without first contact,
    // closest hit with first contact, skipped primitive tests.
    const char* validateSettings() const override;

    // Set up by each query, in the model's space.
    float origin[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    // The box tests' terms, set up only by queries that walk a tree's compact nodes (a tree
    // without a wide copy, or a BuildTree): the wide walks have their own.
    float absDir[3] = {0, 0, 0};         // |direction| (ray form) or |halfSegment| (segment form)
    float halfSegment[3] = {0, 0, 0};    // direction x bound / 2 (segment form)
    float segmentCentre[3] = {0, 0, 0};  // origin + halfSegment (segment form)
    RayHit hit;                          // written by every triangle test
    uint32_t boxTests = 0;
    uint32_t triangleTests = 0;
    uint32_t hits = 0;
    float centreCoefficients[3] = {0, 0, 0};  // of the quantized tree being walked
    float extentCoefficients[3] = {0, 0, 0};

    // Settings.
    GrowableArray* hitList = nullptr;  // receives hit records (four words each); not owned
    float bound = COLLTREE_FLOAT_MAX;
    uint32_t closestHit = 0;  // 1: the list keeps only the nearest hit (the first found wins ties)
    uint32_t culling = 1;     // 1: triangles seen from their back are not hit
};

// The variant RAYCAST_query runs: its walks collect touched leaves.
class GroupedRayCollider : public RayCollider {
public:
    GrowableArray touchedLeaves;
};

// True when the bound makes queries segments rather than unbounded rays.
bool RAYCOLLIDER_isSegment(const RayCollider& collider);

// Clears status, counters and the hit list, brings the ray into the model's space (worldMatrix:
// the model's rigid transform, none: the world) and answers what needs no walk: a single-triangle
// model, or (temporal coherence with first contact) the cached triangle when it is still hit.
// True when the query is complete. The collider's model must be stored first.
bool RAYCOLLIDER_setupQuery(RayCollider& collider, const Ray& ray, const Matrix4x4* worldMatrix, uint32_t* cache);
// Sets the box tests' terms (absDir, halfSegment, segmentCentre) for the ray set up.
void RAYCOLLIDER_setupBoxTerms(RayCollider& collider);
// Model with one triangle per leaf. False only when the model or its mesh is missing. After a walk
// that hit something, a given cache receives the first record's triangle when a hit list is
// attached.
bool RAYCOLLIDER_collide(RayCollider& collider, const PlainCollisionModel* model, const Ray& ray,
                         const Matrix4x4* worldMatrix, uint32_t* cache);
// Appends the primitive indices of every BuildTree leaf whose box the ray or segment touches. False
// for a missing tree.
bool RAYCOLLIDER_collideBuildTree(RayCollider& collider, const Ray& ray, const BuildTree* tree, GrowableArray& indices);

// The collider's tests, on the data of the query in progress (each counts itself). The box tests
// are inline: the walks run them at every node.
inline bool RAYCOLLIDER_rayOverlapsBox(RayCollider& c, const float centre[3], const float extents[3]) {
    ++c.boxTests;
    const float* dir = c.direction;
    float D[3];
    for (int a = 0; a < 3; ++a) {
        D[a] = c.origin[a] - centre[a];
        // Outside the slab and heading away.
        if (std::fabs(D[a]) > extents[a] && D[a] * dir[a] >= 0.0f) return false;
    }
    const float* f = c.absDir;
    const float* e = extents;
    if (std::fabs(dir[1] * D[2] - dir[2] * D[1]) > f[1] * e[2] + f[2] * e[1]) return false;
    if (std::fabs(dir[2] * D[0] - dir[0] * D[2]) > f[0] * e[2] + f[2] * e[0]) return false;
    if (std::fabs(dir[0] * D[1] - dir[1] * D[0]) > f[0] * e[1] + f[1] * e[0]) return false;
    return true;
}

inline bool RAYCOLLIDER_segmentOverlapsBox(RayCollider& c, const float centre[3], const float extents[3]) {
    ++c.boxTests;
    const float* e = extents;
    const float* f = c.absDir;
    float D[3];
    for (int a = 0; a < 3; ++a) {
        D[a] = c.segmentCentre[a] - centre[a];
        if (std::fabs(D[a]) > e[a] + f[a]) return false;
    }
    const float* h = c.halfSegment;
    if (std::fabs(D[2] * h[1] - D[1] * h[2]) > e[1] * f[2] + e[2] * f[1]) return false;
    if (std::fabs(D[0] * h[2] - D[2] * h[0]) > e[0] * f[2] + e[2] * f[0]) return false;
    if (std::fabs(D[1] * h[0] - D[0] * h[1]) > e[0] * f[1] + e[1] * f[0]) return false;
    return true;
}
// Writes distance, u and v into the collider's current hit; no bound applies.
bool RAYCOLLIDER_rayHitsTriangle(RayCollider& collider, const float* v0, const float* v1, const float* v2);
// The current hit into the hit list (closest-hit mode: over the first record when nearer).
// (Inline: the walks record their hits with it, and a record that fits is four stores.)
inline void RAYCOLLIDER_recordHit(RayCollider& c) {
    GrowableArray* list = c.hitList;
    if (!list) return;
    const uint32_t record[RAY_HIT_WORDS] = {c.hit.triangle, std::bit_cast<uint32_t>(c.hit.distance),
                                            std::bit_cast<uint32_t>(c.hit.u), std::bit_cast<uint32_t>(c.hit.v)};
    if (c.closestHit && list->count >= RAY_HIT_WORDS) {
        if (std::bit_cast<float>(list->data[1]) > c.hit.distance) std::memcpy(list->data, record, sizeof record);
        return;
    }
    if (list->capacity - list->count >= RAY_HIT_WORDS) {
        std::memcpy(list->data + list->count, record, sizeof record);
        list->count += RAY_HIT_WORDS;
        return;
    }
    AABBTREE_containerPushFour(*list, record[0], record[1], record[2], record[3]);
}

// Tests one mesh triangle; an accepted hit (before the bound when withBound) counts, sets
// COLLIDER_CONTACT and is recorded. Returns whether it was accepted.
bool RAYCOLLIDER_testTriangle(RayCollider& collider, uint32_t triangle, bool withBound);
// After a query that hit something: a given cache receives the first record's triangle, or
// RAY_NO_CACHE when the list holds no record.
void RAYCOLLIDER_updateCache(const RayCollider& collider, uint32_t* cache);
