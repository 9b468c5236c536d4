#include "colltree/colliders/sphere_collider.h"

#include <cmath>

#include "colltree/colliders/collider_walk.h"
#include "colltree/geometry/segment_distance.h"

namespace walk = collider_walk;

namespace {

inline float distanceSq(const float* a, const float* b) {
    const float x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

template <bool PrimitiveTests>
struct SphereKind : walk::VolumeKind<SphereKind<PrimitiveTests>, PrimitiveTests> {
    SphereTreeCollider& c;
    float radius;  // the query's own radius, before any inflation

    // The sphere's bounding box with room for rounding: triangles wholly outside it are turned away
    // before the exact test.
    float lower[3], upper[3];

    explicit SphereKind(SphereTreeCollider& collider) : c(collider), radius(std::sqrt(collider.radius2)) {}
    VolumeTreeCollider& collider() const { return c; }

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        if (!AABBTREE_sphereOverlapsBox(c, box)) return walk::NODE_MISSED;
        return AABBTREE_sphereContainsBox(c, box) ? walk::NODE_INSIDE : walk::NODE_OVERLAPS;
    }
    bool boxed = false;  // lower, upper and reach2 are set
    float reach2 = 0.0f;

    // The centre lies farther than the widened radius from the triangle's plane (a degenerate or
    // very thin triangle is left to the exact test).
    bool beyondPlane(const float* v0, const float* v1, const float* v2) const {
        float n[3], nn;
        if (!walk::trianglePlane(v0, v1, v2, n, nn)) return false;
        const float d = walk::planeOffset(v0, n, c.centre);
        return d * d > reach2 * nn;
    }

    bool touchesVertices(const float* v0, const float* v1, const float* v2) {
        return AABBTREE_sphereTouchesTriangle(c, v0, v1, v2);
    }
    bool touchesTriangle(uint32_t triangle, uint32_t) { return walk::touchesScreened(*this, triangle); }
    // The lanes of a run (the wide copy's corners) that the box and plane tests do not turn away.
    unsigned runCandidates(const float* corners) const {
#if defined(__SSE2__)
        const walk::RunLanes run(corners);
        __m128 n[3], nn;
        const unsigned shaped = run.plane(n, nn);
        const __m128 d = run.offset(n, c.centre);
        const unsigned beyond =
            unsigned(_mm_movemask_ps(_mm_cmpgt_ps(_mm_mul_ps(d, d), _mm_mul_ps(_mm_set1_ps(reach2), nn)))) & shaped;
        return ~(run.outside(lower, upper) | beyond) & 0xFu;
#else
        return walk::runCandidatesOneByOne(*this, corners);
#endif
    }
    uint32_t fullMask() const {
        return 0;
    }
    void prepareWalk() {}

    // The box test of the wide walk: four or eight boxes by their distance from the centre. Its
    // triangles are first held against the sphere's bounding box and their planes.
    auto wideLanes(const WideTree& tree) {
        const float reach = std::sqrt(c.radius2) + walk::wideSlack(tree, {c.centre});
        for (int a = 0; a < 3; ++a) {
            lower[a] = c.centre[a] - reach;
            upper[a] = c.centre[a] + reach;
        }
        reach2 = reach * reach;
        boxed = true;
        return [this, reach2 = reach * reach]<typename Node>(const Node& node) {
            c.nodeTests += walk::wideLaneCount<Node>();
            return walk::wideLanesNear(node, c.centre, reach2);
        };
    }

    // The new sphere lies inside the kept one.
    bool keptContains(const SphereQueryRecord& record) const {
        const float room = std::sqrt(record.keptRadius2) - radius;
        return room > 0.0f && distanceSq(record.keptCentre, c.centre) < room * room;
    }
    void inflateAndKeep(SphereQueryRecord& record) {
        c.radius2 *= record.inflation;
        for (int k = 0; k < 3; ++k) record.keptCentre[k] = c.centre[k];
        record.keptRadius2 = c.radius2;
    }
};

// Status, counters, and the sphere in the model's space; the single-leaf and temporal-coherence
// steps of the set-up are the walk's start, shared by every volume kind.
void AABBTREE_sphereSetup(SphereTreeCollider& c, const Sphere& sphere, const Matrix4x4* sphereMatrix,
                          const Matrix4x4* modelMatrix) {
    c.initQuery();
    c.radius2 = sphere.radius * sphere.radius;
    for (int k = 0; k < 3; ++k) c.centre[k] = sphere.centre[k];
    walk::toModelSpace({c.centre}, sphereMatrix, modelMatrix);
}

}  // namespace

bool AABBTREE_sphereOverlapsBox(SphereTreeCollider& c, const AABB& box) {
    ++c.nodeTests;
    float d = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float s = c.centre[a] - box.centre[a];
        const float below = s + box.extents[a];
        const float above = s - box.extents[a];
        if (below < 0.0f) {
            d += below * below;
            if (d > c.radius2) return false;
        } else if (above > 0.0f) {
            d += above * above;
            if (d > c.radius2) return false;
        }
    }
    return c.radius2 >= d;
}

bool AABBTREE_sphereContainsBox(const SphereTreeCollider& c, const AABB& box) {
    for (int corner = 0; corner < 8; ++corner) {
        float d = 0.0f;
        for (int a = 0; a < 3; ++a) {
            const float offset = (corner >> a) & 1 ? box.extents[a] : -box.extents[a];
            const float gap = box.centre[a] + offset - c.centre[a];
            d += gap * gap;
        }
        if (!(d < c.radius2)) return false;
    }
    return true;
}

bool AABBTREE_sphereTouchesTriangle(SphereTreeCollider& c, const float* v0, const float* v1, const float* v2) {
    ++c.primitiveTests;
    // Most touching triangles have a vertex inside: that is the cheap test.
    if (distanceSq(v0, c.centre) <= c.radius2 || distanceSq(v1, c.centre) <= c.radius2 ||
        distanceSq(v2, c.centre) <= c.radius2)
        return true;
    return c.radius2 > AABBTREE_pointTriangleSqrDistance(c.centre, v0, v1, v2);
}

bool AABBTREE_sphereCollide(const GroupedCollisionModel* model, const Matrix4x4* modelMatrix, SphereQueryRecord& record,
                            GroupedSphereTreeCollider& collider, const Sphere& sphere, const Matrix4x4* sphereMatrix) {
    collider.flags |= COLLIDER_SKIP_PRIMITIVE_TESTS;
    if (!walk::useModel(collider, model)) return false;
    AABBTREE_sphereSetup(collider, sphere, sphereMatrix, modelMatrix);
    walk::groupedQuery<SphereKind>(collider, *model, record, collider.leaves);
    return true;
}

bool AABBTREE_spherePlainCollide(const PlainCollisionModel* model, const Matrix4x4* modelMatrix,
                                 SphereQueryRecord& record, SphereTreeCollider& collider, const Sphere& sphere,
                                 const Matrix4x4* sphereMatrix) {
    if (!walk::useModel(collider, model)) return false;
    AABBTREE_sphereSetup(collider, sphere, sphereMatrix, modelMatrix);
    walk::plainQuery<SphereKind>(collider, record);
    return true;
}

bool AABBTREE_sphereBuildTreeCollide(SphereTreeCollider& collider, SphereQueryRecord& record, const Sphere& sphere,
                                     const BuildTree* tree) {
    if (!tree) return false;
    collider.model = nullptr;
    collider.mesh = nullptr;
    AABBTREE_sphereSetup(collider, sphere, nullptr, nullptr);
    SphereKind<true> kind{collider};
    if (walk::startQuery(collider, record, kind)) return true;
    walk::walkBuildTree(*tree, kind, record.touched);
    return true;
}
