// Internal: the ray collider's walks.
//
// Queries that want every hit, or the first contact, walk in the shared positive-first order
// (collider_walk.h): the hit list keeps the walk's order, and first contact ends the walk at its
// first hit (walking nearest box first measured no faster for it, and would report another
// triangle). Closest-hit queries walk nearest box first: each child box that passes the ray's own
// box test also gets the distance at which the ray enters it, the nearer child is visited first,
// and every box that the ray enters beyond the nearest hit so far is skipped. The closest hit
// stays the one the positive-first walk would report: equal distances are rare, and when the
// nearest distance was hit twice the query is run again in walk order, which decides the tie as
// the positive-first walk does.
//
// Leaves are triangles (plain models) or runs of triangles (grouped models); a run is tested as
// soon as the walk reaches its leaf.
//
// Trees with a four-wide copy (wide_tree.h, made whenever a tree is filled) are walked in it: four
// boxes per slab test, and triangles four at a time. A grouped leaf's triangles are tested run by
// run (four triangles with their own box), and a plain model's lowest nodes are run lanes of their
// parents, so both forms test few triangles per ray, from corners the copy keeps. Its lanes keep
// the positive-first order, so both orders above carry over unchanged; the compact walks below
// serve trees without a copy (made by hand, or whose copy was refused memory). On processors with
// AVX2 the walks go over the copy's eight-wide form instead (eight boxes per slab test, about half
// the nodes a ray visits); its lanes keep the same order and its leaf lanes are the four-wide ones,
// so every answer is the same. Over a plain model whose eight-wide nodes outgrow the caches the
// walks read those nodes' boxes from their byte grids (wide_tree.h): boxes as large or a little
// larger, in the same order, so the answers again stay the same. Grouped queries do so too where
// the float and run nodes are large, deciding each leaf on its record's float box and taking its
// runs from the record (EightWideGroupedGrid below): in walk order they touch the leaves the float
// walks touch; nearest first, the leaves up to the nearest hit met so far, as the float walks do
// (which of those a closest-hit walk meets depends on the order it meets the boxes in, and grid
// boxes may order them a little otherwise).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "colltree/colliders/collider_walk.h"
#include "colltree/colliders/ray_collider.h"
#include "colltree/model/collision_model.h"
#include "colltree/tree/wide_tree.h"

namespace ray_walk {

enum class Leaves { TRIANGLES, TOUCHED, RUNS };

// RAYCOLLIDER_setupQuery's work, inlined into the plain and grouped queries, whose every ray runs it.
[[gnu::always_inline]] inline bool setUpQuery(RayCollider& c, const Ray& ray, const Matrix4x4* worldMatrix,
                                              uint32_t* cache) {
    c.flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    c.boxTests = c.triangleTests = c.hits = 0;
    if (c.hitList) c.hitList->reset();

    if (worldMatrix) {
        // Into the model's space: the transposed rotation, and the rigid inverse for the origin.
        const auto& m = worldMatrix->m;
        for (int i = 0; i < 3; ++i)
            c.direction[i] = ray.direction[0] * m[i][0] + ray.direction[1] * m[i][1] + ray.direction[2] * m[i][2];
        Matrix4x4 inverse;
        AABBTREE_invertTransform(*worldMatrix, inverse);
        AABBTREE_transformPoint(ray.origin, inverse, c.origin);
    } else {
        std::memcpy(c.origin, ray.origin, sizeof c.origin);
        std::memcpy(c.direction, ray.direction, sizeof c.direction);
    }

    const uint32_t flags = c.flags;
    if (c.model && (c.model->flags & MODEL_SINGLE_LEAF) && !(flags & COLLIDER_SKIP_PRIMITIVE_TESTS)) {
        if (c.mesh && c.mesh->triangleCount) RAYCOLLIDER_testTriangle(c, 0, true);
        return true;
    }
    // The cached triangle is only tried when it names a triangle of this mesh.
    if ((flags & (COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT)) ==
            (COLLIDER_TEMPORAL_COHERENCE | COLLIDER_FIRST_CONTACT) &&
        cache && *cache != RAY_NO_CACHE && c.mesh && *cache < c.mesh->triangleCount) {
        if (RAYCOLLIDER_testTriangle(c, *cache, true)) {
            c.flags |= COLLIDER_TEMPORAL_HIT;
            return true;
        }
    }
    return false;
}

// Keeps a touched leaf in a grouped query's list: without a call while the list has room.
inline void keepLeaf(GrowableArray& leaves, uint32_t leaf) {
    if (leaves.count < leaves.capacity)
        leaves.data[leaves.count++] = leaf;
    else
        AABBTREE_containerPush(leaves, leaf);
}

// Tests a run of a grouped model's triangle order; true when first-contact mode ends the query.
inline bool testRun(RayCollider& c, const GroupedCollisionModel& model, uint32_t first, uint32_t count,
                    bool withBound) {
    const uint32_t triangleCount = c.mesh->triangleCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t triangle = model.triangleAt(first + i);
        if (triangle >= triangleCount) continue;
        if (RAYCOLLIDER_testTriangle(c, triangle, withBound) && (c.flags & COLLIDER_FIRST_CONTACT)) return true;
    }
    return false;
}

// The triangles of one grouped leaf (the leaf is kept in the touched-leaf list); true when
// first-contact mode ends the query.
inline bool testLeafRun(RayCollider& c, GrowableArray* leaves, uint32_t leaf, bool withBound) {
    const auto& model = static_cast<const GroupedCollisionModel&>(*c.model);
    if (leaves) keepLeaf(*leaves, leaf);
    if (leaf >= model.leafCount || !model.leafTable) return false;
    const uint32_t word = model.leafTable[leaf];
    return testRun(c, model, LEAFWORD_first(word), LEAFWORD_count(word), withBound);
}

inline bool overlapsBox(RayCollider& c, const AABB& box, bool segment) {
    return segment ? RAYCOLLIDER_segmentOverlapsBox(c, box.centre, box.extents)
                   : RAYCOLLIDER_rayOverlapsBox(c, box.centre, box.extents);
}

// The collider's kind for the positive-first walks.
template <bool Segment, Leaves Mode>
struct RayKind {
    RayCollider& c;
    GrowableArray* leaves;  // touched leaves (TOUCHED, RUNS)

    int testNode(const AABB& box, uint32_t, uint32_t&) {
        return overlapsBox(c, box, Segment) ? collider_walk::NODE_OVERLAPS : collider_walk::NODE_MISSED;
    }
    void handleLeaf(uint32_t leaf, uint32_t) {
        if constexpr (Mode == Leaves::TOUCHED) {
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(*leaves, leaf);
        } else if constexpr (Mode == Leaves::RUNS) {
            testLeafRun(c, leaves, leaf, Segment);
        } else {
            RAYCOLLIDER_testTriangle(c, leaf, Segment);
        }
    }
    void dumpLeaf(uint32_t) {}
    void markContact() { c.flags |= COLLIDER_CONTACT; }
    bool stop() const {
        return (c.flags & (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT)) == (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT) &&
               Mode != Leaves::TOUCHED;
    }
};

// Walks the model's tree positive first, in the collider's form.
template <Leaves Mode>
void walkRay(RayCollider& c, const CollisionModel& model, GrowableArray* leaves) {
    if (RAYCOLLIDER_isSegment(c)) {
        RayKind<true, Mode> kind{c, leaves};
        collider_walk::walkModel(model, kind, c.centreCoefficients, c.extentCoefficients);
    } else {
        RayKind<false, Mode> kind{c, leaves};
        collider_walk::walkModel(model, kind, c.centreCoefficients, c.extentCoefficients);
    }
}

// What a nearest-first walk keeps besides the collider: the ray's inverse direction for entry
// distances, and the nearest accepted hit so far.
struct NearestState {
    float inverse[3];
    float absInverse[3];
    bool hit = false;
    bool tie = false;  // the nearest distance so far was hit more than once
    float nearest = 0.0f;

    void noteHit(float distance) {
        if (!hit || distance < nearest) {
            hit = true;
            tie = false;
            nearest = distance;
        } else if (distance == nearest) {
            tie = true;
        }
    }
    // True when no triangle in a box entered at `entry` can be nearer than the nearest hit (or as
    // near: a tie is only decided by the order of the walk, which a rerun repeats).
    bool beyond(float entry) const { return hit && entry > nearest + nearest * 1e-5f; }
};

// The distance at which the ray enters the box, rounded down: each plane distance is lowered by
// the rounding its subtraction can carry, so that a triangle inside the box is never hit nearer.
// Not below 0; axes the ray runs along without a plane in front give nothing (NaN compares false).
inline float entryDistance(const RayCollider& c, const NearestState& s, const AABB& box) {
    float entry = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float plane = s.inverse[a] >= 0.0f ? box.centre[a] - box.extents[a] : box.centre[a] + box.extents[a];
        const float slack =
            (std::fabs(box.centre[a]) + box.extents[a] + std::fabs(c.origin[a])) * s.absInverse[a] * 1e-6f;
        const float t = (plane - c.origin[a]) * s.inverse[a] - slack;
        if (t > entry) entry = t;
    }
    return entry;
}

// Handles one leaf of a nearest-first walk.
template <bool Segment, Leaves Mode>
void nearestLeaf(RayCollider& c, NearestState& s, GrowableArray* leaves, uint32_t leaf) {
    if constexpr (Mode == Leaves::RUNS) {
        const auto& model = static_cast<const GroupedCollisionModel&>(*c.model);
        if (leaves) keepLeaf(*leaves, leaf);
        if (leaf >= model.leafCount || !model.leafTable) return;
        const uint32_t word = model.leafTable[leaf];
        const uint32_t first = LEAFWORD_first(word), count = LEAFWORD_count(word);
        const uint32_t triangleCount = c.mesh->triangleCount;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t triangle = model.triangleAt(first + i);
            if (triangle < triangleCount && RAYCOLLIDER_testTriangle(c, triangle, Segment)) s.noteHit(c.hit.distance);
        }
    } else if (RAYCOLLIDER_testTriangle(c, leaf, Segment)) {
        s.noteHit(c.hit.distance);
    }
}

// The nearest-first walk of one layout from its root.
template <bool Segment, Leaves Mode, typename Node>
void walkNearest(RayCollider& c, NearestState& s, const Node* nodes, GrowableArray* leaves) {
    struct Pending {
        uint32_t node;
        float entry;
    };
    ScratchStack<Pending, collider_walk::kInlineDepth> pending;
    const float* cc = c.centreCoefficients;
    const float* ec = c.extentCoefficients;
    AABB scratch;
    const AABB& root = collider_walk::nodeBox(nodes[0], cc, ec, scratch);
    if (!overlapsBox(c, root, Segment)) return;
    Pending current{0, entryDistance(c, s, root)};
    for (;;) {
        if (!s.beyond(current.entry)) {
            uint32_t links[2];
            const int n = colltree_layout::childLinks(nodes[current.node], links);
            if (n == 1) {
                nearestLeaf<Segment, Mode>(c, s, leaves, LINK_leaf(links[0]));
            } else {
                Pending children[2];
                int count = 0;
                for (int k = 0; k < 2; ++k) {
                    if (LINK_isLeaf(links[k])) {
                        // A leaf of a no-leaf layout: the node's box was its test.
                        nearestLeaf<Segment, Mode>(c, s, leaves, LINK_leaf(links[k]));
                        continue;
                    }
                    const uint32_t child = LINK_node(links[k]);
                    const AABB& box = collider_walk::nodeBox(nodes[child], cc, ec, scratch);
                    if (!overlapsBox(c, box, Segment)) continue;
                    const float entry = entryDistance(c, s, box);
                    if (s.beyond(entry)) continue;
                    children[count++] = Pending{child, entry};
                }
                if (count == 2) {
                    if (children[1].entry < children[0].entry) std::swap(children[0], children[1]);
                    if (!pending.push(children[1])) return;
                }
                if (count > 0) {
                    current = children[0];
                    continue;
                }
            }
        }
        if (!pending.pop(current)) return;
    }
}

// A closest-hit query over the model's tree, nearest box first. Returns true when it met a tie at
// its nearest distance, which only the positive-first walk decides as the query defines.
template <Leaves Mode>
bool walkRayNearest(RayCollider& c, const CollisionModel& model, GrowableArray* leaves) {
    NearestState s;
    for (int a = 0; a < 3; ++a) {
        s.inverse[a] = 1.0f / c.direction[a];
        s.absInverse[a] = std::fabs(s.inverse[a]);
    }
    const bool segment = RAYCOLLIDER_isSegment(c);
    collider_walk::withNodes(model, c.centreCoefficients, c.extentCoefficients, [&](const auto* nodes) {
        if (segment)
            walkNearest<true, Mode>(c, s, nodes, leaves);
        else
            walkNearest<false, Mode>(c, s, nodes, leaves);
    });
    return s.tie;
}

// The compact trees' walk for the collider's settings: nearest first for the closest hit, positive
// first otherwise or to decide a tie.
template <Leaves Mode>
void compactRayQuery(RayCollider& c, const CollisionModel& model, GrowableArray* leaves) {
    RAYCOLLIDER_setupBoxTerms(c);
    if (!c.closestHit || (c.flags & COLLIDER_FIRST_CONTACT)) {
        walkRay<Mode>(c, model, leaves);
        return;
    }
    if (!walkRayNearest<Mode>(c, model, leaves) || !c.hitList) return;
    c.hitList->reset();
    c.hits = 0;
    c.flags &= ~COLLIDER_CONTACT;
    if (leaves) leaves->reset();
    walkRay<Mode>(c, model, leaves);
}

// ---- The wide walks (wide_tree.h): four child boxes per slab test.

// The ray as the slab tests of the wide walks see it. Each box is widened on every axis by a
// millionth of the largest coordinate of the tree and the origin, far more than the rounding of
// the test: a box that holds a triangle the ray hits always passes, so the wide walks reach every
// leaf the compact walks would report a hit in. A zero direction component is replaced by a tiny
// one of its sign, which keeps the products free of 0 x infinity.
struct WideRay {
#if defined(__SSE2__)
    // The three axes in lanes 0..2. The origin widened up is the one the lower planes are measured
    // from (the near planes of a positive axis), widened down the one for the upper planes.
    __m128 upOrigin;
    __m128 downOrigin;
    __m128 inverse;
    __m128 negative;     // all ones in the lanes of the axes below
    unsigned negatives;  // bit a: the direction points down axis a (the upper corners are its near planes)
#else
    float nearOrigin[3];
    float farOrigin[3];
    float inverse[3];
    bool negative[3];
#endif
    float limit;  // the bound of a segment, +infinity for a ray

    // Where the near and far planes of an axis start in a node's corners of `lanes` lanes.
    uint32_t nearPlanes(uint32_t a, uint32_t lanes) const {
        return (isNegative(a) ? 3 + a : a) * lanes;
    }
    uint32_t farPlanes(uint32_t a, uint32_t lanes) const {
        return (isNegative(a) ? a : 3 + a) * lanes;
    }
#if defined(__SSE2__)
    bool isNegative(uint32_t a) const {
        return (negatives >> a & 1u) != 0;
    }
#else
    bool isNegative(uint32_t a) const {
        return negative[a];
    }
#endif
};

// A node's corners as one array: the lower corners' three rows of lanes, then the upper's.
inline const float* wideCorners(const WideTreeNode& node) {
    static_assert(offsetof(WideTreeNode, upper) == offsetof(WideTreeNode, lower) + sizeof(float) * 3 * WIDE_LANES);
    return &node.lower[0][0];
}

// Asks for both cache lines of a node the walk is about to visit.
inline void widePrefetch(const WideTreeNode* nodes, uint32_t node) {
#if defined(__SSE2__)
    const char* at = reinterpret_cast<const char*>(nodes + node);
    _mm_prefetch(at, _MM_HINT_T0);
    _mm_prefetch(at + 64, _MM_HINT_T0);
#else
    (void)nodes;
    (void)node;
#endif
}

inline WideRay wideRayFor(const RayCollider& c, const WideTree& tree, bool segment) {
    WideRay r;
#if defined(__SSE2__)
    // The three axes at once, each lane doing what the loop below does.
    const __m128 signBit = _mm_set1_ps(-0.0f), smallest = _mm_set1_ps(1e-30f);
    const __m128 origin = _mm_setr_ps(c.origin[0], c.origin[1], c.origin[2], 0.0f);
    __m128 d = _mm_setr_ps(c.direction[0], c.direction[1], c.direction[2], 1.0f);
    const __m128 tiny = _mm_cmplt_ps(_mm_andnot_ps(signBit, d), smallest);
    d = _mm_or_ps(_mm_andnot_ps(tiny, d), _mm_and_ps(tiny, _mm_or_ps(_mm_and_ps(d, signBit), smallest)));
    const __m128 negative = _mm_cmplt_ps(d, _mm_setzero_ps());
    const __m128 widening =
        _mm_mul_ps(_mm_add_ps(_mm_set1_ps(tree.reach), _mm_andnot_ps(signBit, origin)), _mm_set1_ps(1e-6f));
    const __m128 up = _mm_add_ps(origin, widening), down = _mm_sub_ps(origin, widening);
    r.inverse = _mm_div_ps(_mm_set1_ps(1.0f), d);
    r.upOrigin = up;
    r.downOrigin = down;
    r.negative = negative;
    r.negatives = unsigned(_mm_movemask_ps(negative));
#else
    for (int a = 0; a < 3; ++a) {
        float d = c.direction[a];
        if (std::fabs(d) < 1e-30f) d = std::signbit(d) ? -1e-30f : 1e-30f;
        r.inverse[a] = 1.0f / d;
        r.negative[a] = d < 0.0f;
        const float widening = (tree.reach + std::fabs(c.origin[a])) * 1e-6f;
        r.nearOrigin[a] = r.negative[a] ? c.origin[a] - widening : c.origin[a] + widening;
        r.farOrigin[a] = r.negative[a] ? c.origin[a] + widening : c.origin[a] - widening;
    }
#endif
    r.limit = segment ? c.bound : std::numeric_limits<float>::infinity();
    return r;
}

// The ray's slab-test terms, held by each walk as its own local so that they stay in registers.
struct WideSlab {
#if defined(__SSE2__)
    __m128 inverse[3];
    __m128 nearOrigin[3];
    __m128 farOrigin[3];
    uint32_t nearPlanes[3];
    uint32_t farPlanes[3];
#else
    WideRay ray;
#endif
};

// Lane a of v in every lane.
#if defined(__SSE2__)
template <int A>
inline __m128 wideAxis(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(A, A, A, A));
}
// Lanes 0..2 of v, each in every lane of its own vector.
inline void wideAxes(__m128 v, __m128 out[3]) {
    out[0] = wideAxis<0>(v);
    out[1] = wideAxis<1>(v);
    out[2] = wideAxis<2>(v);
}
// The origin widened towards each axis's near planes, and towards its far ones: the near planes of
// an axis the ray runs down are its upper ones.
inline __m128 wideNearOrigin(const WideRay& r) {
    return _mm_or_ps(_mm_and_ps(r.negative, r.downOrigin), _mm_andnot_ps(r.negative, r.upOrigin));
}
inline __m128 wideFarOrigin(const WideRay& r) {
    return _mm_or_ps(_mm_and_ps(r.negative, r.upOrigin), _mm_andnot_ps(r.negative, r.downOrigin));
}
#endif

inline WideSlab wideSlabFor(const WideRay& r) {
    WideSlab slab;
#if defined(__SSE2__)
    wideAxes(r.inverse, slab.inverse);
    wideAxes(wideNearOrigin(r), slab.nearOrigin);
    wideAxes(wideFarOrigin(r), slab.farOrigin);
    for (uint32_t a = 0; a < 3; ++a) {
        slab.nearPlanes[a] = r.nearPlanes(a, WIDE_LANES);
        slab.farPlanes[a] = r.farPlanes(a, WIDE_LANES);
    }
#else
    slab.ray = r;
#endif
    return slab;
}

// Slab test of a wide node's four boxes against the part of the ray from 0 to limit: bit k of the
// result is set when lane k passes, and entry[k] receives the distance at which the ray enters it
// (rounded down, never below 0).
inline unsigned wideLanes(const WideTreeNode& node, const WideSlab& slab, float limit, float entry[WIDE_LANES]) {
#if defined(__SSE2__)
    __m128 enter = _mm_setzero_ps();
    __m128 leave = _mm_set1_ps(limit);
    const float* corners = wideCorners(node);
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const __m128 nearPlanes = _mm_loadu_ps(corners + slab.nearPlanes[a]);
        const __m128 farPlanes = _mm_loadu_ps(corners + slab.farPlanes[a]);
        enter = _mm_max_ps(enter, _mm_mul_ps(_mm_sub_ps(nearPlanes, slab.nearOrigin[a]), slab.inverse[a]));
        leave = _mm_min_ps(leave, _mm_mul_ps(_mm_sub_ps(farPlanes, slab.farOrigin[a]), slab.inverse[a]));
    }
    _mm_storeu_ps(entry, enter);
    return unsigned(_mm_movemask_ps(_mm_cmple_ps(enter, leave)));
#else
    const WideRay& r = slab.ray;
    unsigned mask = 0;
    for (uint32_t k = 0; k < WIDE_LANES; ++k) {
        float enter = 0.0f, leave = limit;
        for (int a = 0; a < 3; ++a) {
            const float nearPlane = r.negative[a] ? node.upper[a][k] : node.lower[a][k];
            const float farPlane = r.negative[a] ? node.lower[a][k] : node.upper[a][k];
            enter = std::fmax(enter, (nearPlane - r.nearOrigin[a]) * r.inverse[a]);
            leave = std::fmin(leave, (farPlane - r.farOrigin[a]) * r.inverse[a]);
        }
        entry[k] = enter;
        if (enter <= leave) mask |= 1u << k;
    }
    return mask;
#endif
}

// The lanes of a node whose child word has its top bit set: leaf slots, and empty lanes (which no
// ray passes). One movemask of the four child words.
inline unsigned wideLeafLanes(const WideTreeNode& node) {
#if defined(__SSE2__)
    return unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(node.child)))));
#else
    return unsigned(node.child[0] >> 31) | unsigned(node.child[1] >> 31) << 1 | unsigned(node.child[2] >> 31) << 2 |
           unsigned(node.child[3] >> 31) << 3;
#endif
}

// The lanes of a node that hold a child (the box tests a node costs).
inline uint32_t wideLaneCount(const WideTreeNode& node) {
#if defined(__SSE2__)
    static constexpr uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    const __m128i empty =
        _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(node.child)), _mm_set1_epi32(-1));
    return kBits[~unsigned(_mm_movemask_ps(_mm_castsi128_ps(empty))) & 15u];
#else
    return uint32_t(node.child[0] != WIDE_EMPTY) + uint32_t(node.child[1] != WIDE_EMPTY) +
           uint32_t(node.child[2] != WIDE_EMPTY) + uint32_t(node.child[3] != WIDE_EMPTY);
#endif
}

// Tests up to four mesh triangles (all below the mesh's triangle count) at once, each lane doing
// the arithmetic of RAYCOLLIDER_rayHitsTriangle in the same order, so every hit has the same bits.
// Accepted hits (before the bound when withBound) are then taken in list order as
// RAYCOLLIDER_testTriangle takes them: counted, marked, recorded, and passed to onHit(distance),
// whose true ends the group. Returns true when onHit ended it.
//
// The triangle tests are always inlined: the eight-wide walks are compiled for AVX2, and a call
// from them into code compiled for SSE alone would cost more than the test.
#if defined(__SSE2__)
// The ray's origin and direction in every lane, for the triangle tests: a walk makes them once
// (the collider's own copy is read again after every hit it records).
struct TriangleRay {
    __m128 origin[3];
    __m128 direction[3];
};
inline TriangleRay triangleRayFor(const RayCollider& c) {
    TriangleRay t;
    for (int a = 0; a < 3; ++a) {
        t.origin[a] = _mm_set1_ps(c.origin[a]);
        t.direction[a] = _mm_set1_ps(c.direction[a]);
    }
    return t;
}

// The same test with the four triangles' corners given as rows of four lanes (vertex 0 x, y, z,
// vertex 1 x, y, z, vertex 2 x, y, z; lanes past count are ignored).
template <typename OnHit>
[[gnu::always_inline]] inline bool testTriangleRows(RayCollider& c, const TriangleRay& ray, const uint32_t* list,
                                                    uint32_t count, const __m128 (&rows)[WIDE_CORNER_ROWS],
                                                    bool withBound, OnHit&& onHit) {
    c.triangleTests += count;
    const __m128 e1x = _mm_sub_ps(rows[3], rows[0]), e1y = _mm_sub_ps(rows[4], rows[1]),
                 e1z = _mm_sub_ps(rows[5], rows[2]);
    const __m128 e2x = _mm_sub_ps(rows[6], rows[0]), e2y = _mm_sub_ps(rows[7], rows[1]),
                 e2z = _mm_sub_ps(rows[8], rows[2]);
    const __m128 tx = _mm_sub_ps(ray.origin[0], rows[0]), ty = _mm_sub_ps(ray.origin[1], rows[1]),
                 tz = _mm_sub_ps(ray.origin[2], rows[2]);
    const __m128 dx = ray.direction[0], dy = ray.direction[1], dz = ray.direction[2];
    auto dot = [](__m128 ax, __m128 ay, __m128 az, __m128 bx, __m128 by, __m128 bz) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(ax, bx), _mm_mul_ps(ay, by)), _mm_mul_ps(az, bz));
    };
    // p = direction x e2, q = t x e1.
    const __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
    const __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
    const __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
    const __m128 det = dot(e1x, e1y, e1z, px, py, pz);
    const __m128 u = dot(tx, ty, tz, px, py, pz);
    const __m128 qx = _mm_sub_ps(_mm_mul_ps(ty, e1z), _mm_mul_ps(tz, e1y));
    const __m128 qy = _mm_sub_ps(_mm_mul_ps(tz, e1x), _mm_mul_ps(tx, e1z));
    const __m128 qz = _mm_sub_ps(_mm_mul_ps(tx, e1y), _mm_mul_ps(ty, e1x));
    const __m128 v = dot(dx, dy, dz, qx, qy, qz);
    const __m128 distance = dot(e2x, e2y, e2z, qx, qy, qz);
    const __m128 parallel = _mm_set1_ps(1e-6f);
    const unsigned lanes = (1u << count) - 1;
    __m128 hitDistance, hitU, hitV;
    unsigned accepted;
    if (c.culling) {
        accepted = ~unsigned(_mm_movemask_ps(_mm_cmplt_ps(det, parallel)) | _mm_movemask_ps(u) |
                             _mm_movemask_ps(_mm_cmpgt_ps(u, det)) | _mm_movemask_ps(v) |
                             _mm_movemask_ps(_mm_cmpgt_ps(_mm_add_ps(u, v), det)) | _mm_movemask_ps(distance)) &
                   lanes;
        if (!accepted) return false;
        const __m128 k = _mm_div_ps(_mm_set1_ps(1.0f), det);
        hitDistance = _mm_mul_ps(distance, k);
        hitU = _mm_mul_ps(u, k);
        hitV = _mm_mul_ps(v, k);
    } else {
        // Lanes nearly parallel to the ray, or whose u, v or distance has the other sign than det
        // (a negative quotient; a NaN fails below either way), fail the test below: most groups
        // end here, before the division.
        const __m128 nearlyParallel = _mm_and_ps(_mm_cmpgt_ps(det, _mm_set1_ps(-1e-6f)), _mm_cmplt_ps(det, parallel));
        if (!(~unsigned(_mm_movemask_ps(nearlyParallel) | _mm_movemask_ps(_mm_xor_ps(u, det)) |
                        _mm_movemask_ps(_mm_xor_ps(v, det)) | _mm_movemask_ps(_mm_xor_ps(distance, det))) &
              lanes))
            return false;
        const __m128 k = _mm_div_ps(_mm_set1_ps(1.0f), det);
        hitU = _mm_mul_ps(u, k);
        hitV = _mm_mul_ps(v, k);
        hitDistance = _mm_mul_ps(distance, k);
        const __m128i beyondOne = _mm_cmpgt_epi32(_mm_castps_si128(hitU), _mm_set1_epi32(0x3F800000));
        accepted = ~unsigned(_mm_movemask_ps(nearlyParallel) | _mm_movemask_ps(hitU) |
                             _mm_movemask_ps(_mm_castsi128_ps(beyondOne)) | _mm_movemask_ps(hitV) |
                             _mm_movemask_ps(_mm_cmpgt_ps(_mm_add_ps(hitU, hitV), _mm_set1_ps(1.0f))) |
                             _mm_movemask_ps(hitDistance)) &
                   lanes;
    }
    alignas(16) float distances[4], us[4], vs[4];
    _mm_store_ps(distances, hitDistance);
    _mm_store_ps(us, hitU);
    _mm_store_ps(vs, hitV);
    for (; accepted; accepted &= accepted - 1) {
        const uint32_t j = uint32_t(__builtin_ctz(accepted));
        if (withBound && !(distances[j] < c.bound)) continue;
        c.hit = RayHit{list[j], distances[j], us[j], vs[j]};
        ++c.hits;
        c.flags |= COLLIDER_CONTACT;
        RAYCOLLIDER_recordHit(c);
        if (onHit(distances[j])) return true;
    }
    return false;
}

// The same test with the corners read from a run's copy (wide_tree.h's WIDE_CORNER_ROWS rows of
// `lanes` lanes each: four loaded a row, those past count ignored).
template <typename OnHit>
[[gnu::always_inline]] inline bool testTriangleCorners(RayCollider& c, const TriangleRay& ray, const uint32_t* list,
                                                       uint32_t count, const float* corners, uint32_t lanes,
                                                       bool withBound, OnHit&& onHit) {
    // Rows 0-3 from four row pointers, rows 4-8 four or eight rows beyond them: each load one
    // address of a pointer and a scaled stride.
    const float* const row1 = corners + lanes;
    const float* const row2 = corners + 2 * lanes;
    const float* const row3 = row1 + 2 * lanes;
    const size_t four = size_t(lanes) * 4;
    const __m128 rows[WIDE_CORNER_ROWS] = {
        _mm_loadu_ps(corners),     _mm_loadu_ps(row1),           _mm_loadu_ps(row2),
        _mm_loadu_ps(row3),        _mm_loadu_ps(corners + four), _mm_loadu_ps(row1 + four),
        _mm_loadu_ps(row2 + four), _mm_loadu_ps(row3 + four),    _mm_loadu_ps(corners + 2 * four)};
    return testTriangleRows(c, ray, list, count, rows, withBound, onHit);
}
template <typename OnHit>
[[gnu::always_inline]] inline bool testTriangleCorners(RayCollider& c, const uint32_t* list, uint32_t count,
                                                       const float* corners, uint32_t lanes, bool withBound,
                                                       OnHit&& onHit) {
    return testTriangleCorners(c, triangleRayFor(c), list, count, corners, lanes, withBound, onHit);
}
#endif

template <typename OnHit>
[[gnu::always_inline]] inline bool testTriangleGroup(RayCollider& c, const uint32_t* list, uint32_t count,
                                                     bool withBound, OnHit&& onHit) {
#if defined(__SSE2__)
    // Each vertex read as x, y, z (and a zero), four triangles' same vertex turned into rows.
    const MeshInterface& mesh = *c.mesh;
    auto vertex = [&](uint32_t index) {
        const float* at = mesh.vertices + size_t(index) * 3;
        return _mm_movelh_ps(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at))),
                             _mm_load_ss(at + 2));
    };
    __m128 rows[WIDE_CORNER_ROWS];
#pragma GCC unroll 3
    for (int corner = 0; corner < 3; ++corner) {
        __m128 lane[4];
#pragma GCC unroll 4
        for (uint32_t j = 0; j < 4; ++j) lane[j] = vertex(mesh.triangles[size_t(list[j < count ? j : 0]) * 3 + corner]);
        _MM_TRANSPOSE4_PS(lane[0], lane[1], lane[2], lane[3]);
        rows[3 * corner] = lane[0];
        rows[3 * corner + 1] = lane[1];
        rows[3 * corner + 2] = lane[2];
    }
    return testTriangleRows(c, triangleRayFor(c), list, count, rows, withBound, onHit);
#else
    for (uint32_t j = 0; j < count; ++j) {
        if (RAYCOLLIDER_testTriangle(c, list[j], withBound) && onHit(c.hit.distance)) return true;
    }
    return false;
#endif
}

// Tests a list of mesh triangles four at a time, in order; true when onHit ended the list.
template <typename OnHit>
[[gnu::always_inline]] inline bool testTriangleList(RayCollider& c, const uint32_t* list, uint32_t count,
                                                    bool withBound, OnHit&& onHit) {
    for (uint32_t i = 0; i < count; i += 4) {
        if (testTriangleGroup(c, list + i, count - i < 4 ? count - i : 4, withBound, onHit)) return true;
    }
    return false;
}

// Tests the runs of a grouped leaf's run node that the ray passes, in order, as wideSlot does;
// true when onHit ended the query.
template <bool Segment, typename OnHit>
[[gnu::always_inline]] inline bool wideRuns(RayCollider& c, const NearestState* s, const WideTree& tree,
                                            const WideSlab& slab, float rayLimit, const WideTreeNode& runs,
                                            OnHit&& onHit) {
    const float limit = s && s->hit ? collider_walk::lesserOf(rayLimit, s->nearest + s->nearest * 1e-5f) : rayLimit;
    float entry[WIDE_LANES];
    unsigned mask = wideLanes(runs, slab, limit, entry);
    c.boxTests += wideLaneCount(runs);
    for (; mask; mask &= mask - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(mask));
        const uint32_t slot = runs.child[k];
#if defined(__SSE2__)
        if (testTriangleCorners(c, tree.runTriangles + slot, runs.second[k],
                                tree.runCorners + size_t(slot) * WIDE_CORNER_ROWS, WIDE_RUN_LENGTH, Segment, onHit))
            return true;
#else
        if (testTriangleGroup(c, tree.runTriangles + slot, runs.second[k], Segment, onHit)) return true;
#endif
    }
    return false;
}

// What the walks hand the plain models' triangle tests besides the collider.
#if defined(__SSE2__)
using WideTriangleRay = TriangleRay;
inline TriangleRay wideTriangleRayFor(const RayCollider& c) {
    return triangleRayFor(c);
}
#else
struct WideTriangleRay {};
inline WideTriangleRay wideTriangleRayFor(const RayCollider&) {
    return {};
}
#endif

// A node's lanes as the leaf tests read them: their child words and second words. A grid node
// whose leaf lanes are all run lanes keeps their lengths (lengths; second is then nullptr); any
// other keeps its second words in the float node of its number. runLanes: every leaf lane is a run
// lane, whose length second's low bits (or lengths) give.
struct WideLeafWords {
    const uint32_t* child;
    const uint32_t* second;
    const uint8_t* lengths = nullptr;
    bool runLanes = false;

    uint32_t secondOf(uint32_t lane) const { return second ? second[lane] : WIDE_RUNS | WIDE_RUN_LANE | lengths[lane]; }
};

// Tests the triangles of one leaf slot of a grouped model's wide walk (its leaf's runs, or the
// leaf's triangles, with the second leaf of the slot after the first), noting hits in s when given;
// true when first-contact mode ends the query. Plain models' slots go to wideTriangleLanes.
template <bool Segment>
[[gnu::always_inline]] inline bool wideSlot(RayCollider& c, NearestState* s, GrowableArray* leaves,
                                            const WideTree& tree, const WideSlab& slab, float limit,
                                            const WideLeafWords& node, uint32_t lane) {
    const bool firstContact = (c.flags & COLLIDER_FIRST_CONTACT) != 0;
    auto onHit = [&](float distance) {
        if (s) s->noteHit(distance);
        return firstContact;
    };
    const uint32_t second = node.secondOf(lane);
    if (second != WIDE_EMPTY && (second & WIDE_RUNS)) {
        if (leaves) keepLeaf(*leaves, node.child[lane] & ~WIDE_LEAF);
        return wideRuns<Segment>(c, s, tree, slab, limit, tree.nodes[second & ~WIDE_RUNS], onHit);
    }
    const auto& model = static_cast<const GroupedCollisionModel&>(*c.model);
    const uint32_t triangleCount = c.mesh->triangleCount;
    for (const uint32_t leaf : {node.child[lane] & ~WIDE_LEAF, second}) {
        if (leaf == WIDE_EMPTY) break;
        if (leaves) keepLeaf(*leaves, leaf);
        if (leaf >= model.leafCount || !model.leafTable) continue;
        const uint32_t word = model.leafTable[leaf];
        const uint32_t first = LEAFWORD_first(word), count = LEAFWORD_count(word);
        uint32_t triangles[LEAF_MAX_TRIANGLES];
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t triangle = model.triangleAt(first + i);
            if (triangle < triangleCount) triangles[n++] = triangle;
        }
        if (testTriangleList(c, triangles, n, Segment, onHit)) return true;
    }
    return false;
}

// What the wide walks keep pending: an inner lane's wide node, or WIDE_LEAF | node << LaneBits |
// lane for a leaf slot (the trees keep node indices below 2^29, their eight-wide forms below 2^28).
template <uint32_t LaneBits>
constexpr uint32_t wideLeafRef(uint32_t node, uint32_t lane) {
    return WIDE_LEAF | node << LaneBits | lane;
}

// The pending words of an in-order wide walk. The walk keeps its own top, bottom and end of room
// in locals (a node pushes all its pending lanes with one store of a full node's width), and
// asks for more room only when a node's lanes might not fit: the first entries live here, more
// come from the library's allocator.
class WideStack {
public:
    static constexpr size_t kInline = 512;

    WideStack() = default;
    WideStack(const WideStack&) = delete;
    WideStack& operator=(const WideStack&) = delete;
    ~WideStack() {
        if (heap_) COLLTREE_free(heap_);
    }

    uint32_t* bottom() { return heap_ ? heap_ : inline_; }
    // The highest top at which `width` more words still fit.
    uint32_t* room(size_t width) { return bottom() + capacity_ - width; }
    // Doubles the room, keeping the entries below top; the new top, or nullptr when refused.
    [[gnu::noinline]] uint32_t* grow(uint32_t* top) {
        const size_t count = size_t(top - bottom());
        uint32_t* data = COLLTREE_allocArray<uint32_t>(capacity_ * 2);
        if (!data) return nullptr;
        std::memcpy(data, bottom(), count * sizeof(uint32_t));
        COLLTREE_free(heap_);
        heap_ = data;
        capacity_ *= 2;
        return data + count;
    }

private:
    uint32_t inline_[kInline];
    uint32_t* heap_ = nullptr;
    size_t capacity_ = kInline;
};

// The leaf slots of a plain model among a node's passing lanes, tested as groups of four triangles
// in lane order (a slot's first leaf before its second), as one slot after the other would test
// them; true when first contact ends the query.
template <bool Segment, typename Ray, typename OnHit>
[[gnu::always_inline]] inline bool wideTriangleLanes(RayCollider& c, const Ray& ray, const WideTree& tree,
                                                     const WideLeafWords& node, unsigned lanes, OnHit&& onHit) {
    // The triangles of the run lane starting at run slot `first`, its length from its word.
    auto testRun = [&](uint32_t first, uint32_t word) __attribute__((always_inline)) {
        const uint32_t length = word & (WIDE_RUN_LENGTH * 2 - 1);
#if defined(__SSE2__)
        return testTriangleCorners(c, ray, tree.runTriangles + first, length,
                                   tree.runCorners + size_t(first) * WIDE_CORNER_ROWS, length, Segment, onHit);
#else
        (void)ray;
        return testTriangleGroup(c, tree.runTriangles + first, length, Segment, onHit);
#endif
    };
    if (node.runLanes) {
        // Every leaf lane is a run lane: no mesh triangles to gather.
        for (; lanes; lanes &= lanes - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(lanes));
            if (testRun(node.child[k] & ~WIDE_LEAF, node.lengths ? node.lengths[k] : node.second[k])) return true;
        }
        return false;
    }
    const uint32_t triangleCount = c.mesh->triangleCount;
    uint32_t triangles[2 * WIDE8_LANES];
    uint32_t n = 0;
    for (; lanes; lanes &= lanes - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(lanes));
        const uint32_t first = node.child[k] & ~WIDE_LEAF, second = node.secondOf(k);
        if (WIDE_isRunLane(second)) {
            // The triangles of the lanes before it come first.
            if (n && testTriangleList(c, triangles, n, Segment, onHit)) return true;
            n = 0;
            if (testRun(first, second)) return true;
            continue;
        }
        if (first < triangleCount) triangles[n++] = first;
        if (second != WIDE_EMPTY && second < triangleCount) triangles[n++] = second;
    }
    return n && testTriangleList(c, triangles, n, Segment, onHit);
}

// The four-wide form's node tests for the walks (wide_walks.h).
struct FourWide {
    using Node = WideTreeNode;
    using Slab = WideSlab;
    static constexpr uint32_t kLanes = WIDE_LANES;
    static constexpr uint32_t kLaneBits = 2;
    static const Node* nodes(const WideTree& tree) { return tree.nodes; }
    static Slab slabFor(const WideRay& r) { return wideSlabFor(r); }
    static unsigned lanes(const Node& node, const Slab& slab, float limit, float entry[kLanes]) {
        return wideLanes(node, slab, limit, entry);
    }
    static uint32_t laneCount(const Node& node) { return wideLaneCount(node); }
    static unsigned leafLanes(const Node& node) { return wideLeafLanes(node); }
    static void prefetch(const Node* nodes, uint32_t node) { widePrefetch(nodes, node); }
    static WideLeafWords leafWords(const WideTree&, uint32_t, const Node& node) { return {node.child, node.second}; }
    // Pushes the lanes of rest (an inner lane's wide node, a leaf lane's wideLeafRef) highest
    // first, so that they pop in lane order; the new top.
    static uint32_t* pushLanes(const Node& node, uint32_t current, unsigned rest, uint32_t* top) {
        for (; rest;) {
            const uint32_t k = 31u - uint32_t(__builtin_clz(rest));
            rest &= ~(1u << k);
            const uint32_t child = node.child[k];
            *top++ = child & WIDE_LEAF ? wideLeafRef<kLaneBits>(current, k) : child;
        }
        return top;
    }
};

#define VANTREL_WIDE_WALKS_TARGET
#include "colltree/colliders/wide_walks.h"
#undef VANTREL_WIDE_WALKS_TARGET

}  // namespace ray_walk

#if defined(__SSE2__) && defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
// The walks again over the eight-wide form, for processors with AVX2 (chosen at run time). Every
// function of that form carries this target attribute, which GCC and clang both honour; lambdas
// take none from the function around them, so they carry it too.
#define VANTREL_RAY_WALK_AVX2 1
#define VANTREL_RAY_WALK_AVX2_TARGET __attribute__((target("avx2,fma,bmi,bmi2,popcnt")))
namespace ray_walk::avx2 {

// The three axes of v (its lanes 0..2), each in all eight lanes.
VANTREL_RAY_WALK_AVX2_TARGET inline void eightWideAxes(__m128 v, __m256 (&axes)[3]) {
    axes[0] = _mm256_broadcastss_ps(wideAxis<0>(v));
    axes[1] = _mm256_broadcastss_ps(wideAxis<1>(v));
    axes[2] = _mm256_broadcastss_ps(wideAxis<2>(v));
}

// The ray's slab terms in eight lanes, folded for one fused multiply-subtract a plane: a plane p is
// crossed at p * inverse - origin * inverse, the origin moved by WideRay's widening away from the
// plane (up for lower corners, down for upper ones). The fold rounds differently from
// (p - origin) * inverse, by a few units in the last place of terms no larger than the tree's reach
// plus the origin's magnitude times the inverse: far below the millionth of that by which the
// widening moves every plane, so a box that holds a hit still passes. Each axis's nearer crossing
// is the lesser of its two: no plane offsets to keep in registers.
struct EightWideSlab {
    __m256 inverse[3];
    __m256 lowerScaled[3];  // the origin widened up, times inverse
    __m256 upperScaled[3];  // the origin widened down, times inverse
};

// For each set of eight lanes, their numbers highest first, one a byte.
struct LaneOrders {
    uint64_t lanes[256];
};
constexpr LaneOrders highestFirst() {
    LaneOrders orders{};
    for (unsigned set = 0; set < 256; ++set) {
        int n = 0;
        for (int k = 7; k >= 0; --k) {
            if (set >> k & 1u) orders.lanes[set] |= uint64_t(k) << (8 * n++);
        }
    }
    return orders;
}
inline constexpr LaneOrders kHighestFirst = highestFirst();

// The slab test on eight lanes, folded (EightWideSlab): it may decide a box the ray grazes at the
// edge of the widening otherwise than wideLanes does, which no hit depends on (EightWideExact
// serves the queries whose answers do).
struct EightWide {
    using Node = WideTreeNode8;
    using Slab = EightWideSlab;
    static constexpr uint32_t kLanes = WIDE8_LANES;
    static constexpr uint32_t kLaneBits = 3;
    VANTREL_RAY_WALK_AVX2_TARGET static const Node* nodes(const WideTree& tree) { return tree.nodes8; }
    VANTREL_RAY_WALK_AVX2_TARGET static Slab slabFor(const WideRay& r) {
        Slab slab;
        eightWideAxes(r.inverse, slab.inverse);
        eightWideAxes(_mm_mul_ps(r.upOrigin, r.inverse), slab.lowerScaled);
        eightWideAxes(_mm_mul_ps(r.downOrigin, r.inverse), slab.upperScaled);
        return slab;
    }
    // Lanes that hold a child: an empty lane's corners are infinities, which cross at plus and
    // minus infinity and would pass.
    template <typename AnyNode>
    VANTREL_RAY_WALK_AVX2_TARGET static unsigned usedLanes(const AnyNode& node) {
        return unsigned(
                   _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(children(node), _mm256_set1_epi32(-1))))) ^
               0xFFu;
    }
    VANTREL_RAY_WALK_AVX2_TARGET static unsigned lanes(const Node& node, const Slab& slab, float limit,
                                                       float entry[kLanes]) {
        __m256 enter = _mm256_setzero_ps();
        __m256 leave = _mm256_set1_ps(limit);
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            const __m256 low = _mm256_fmsub_ps(_mm256_loadu_ps(node.lower[a]), slab.inverse[a], slab.lowerScaled[a]);
            const __m256 high = _mm256_fmsub_ps(_mm256_loadu_ps(node.upper[a]), slab.inverse[a], slab.upperScaled[a]);
            enter = _mm256_max_ps(enter, _mm256_min_ps(low, high));
            leave = _mm256_min_ps(leave, _mm256_max_ps(low, high));
        }
        _mm256_storeu_ps(entry, enter);
        return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(enter, leave, _CMP_LE_OQ))) & usedLanes(node);
    }
    // (The child-word reads serve the grid form's nodes too.)
    template <typename AnyNode>
    VANTREL_RAY_WALK_AVX2_TARGET static __m256i children(const AnyNode& node) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(node.child));
    }
    VANTREL_RAY_WALK_AVX2_TARGET static uint32_t laneCount(const Node& node) {
        return uint32_t(_mm_popcnt_u32(usedLanes(node)));
    }
    template <typename AnyNode>
    VANTREL_RAY_WALK_AVX2_TARGET static unsigned leafLanes(const AnyNode& node) {
        return unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(children(node))));
    }
    VANTREL_RAY_WALK_AVX2_TARGET static void prefetch(const Node* nodes, uint32_t node) {
        const char* at = reinterpret_cast<const char*>(nodes + node);
        for (int line = 0; line < 4; ++line) _mm_prefetch(at + 64 * line, _MM_HINT_T0);
    }
    VANTREL_RAY_WALK_AVX2_TARGET static WideLeafWords leafWords(const WideTree& tree, uint32_t, const Node& node) {
        return {node.child, node.second, nullptr, tree.runLanes8};
    }
    // FourWide::pushLanes in one store: the lanes' words, leaf lanes turned into their
    // references, gathered highest lane first by one permutation (the stack has room for eight).
    template <typename AnyNode>
    VANTREL_RAY_WALK_AVX2_TARGET static uint32_t* pushLanes(const AnyNode& node, uint32_t current, unsigned rest,
                                                            uint32_t* top) {
        const __m256i child = children(node);
        const __m256i leafRefs = _mm256_or_si256(_mm256_set1_epi32(int(wideLeafRef<kLaneBits>(current, 0))),
                                                 _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 refs =
            _mm256_blendv_ps(_mm256_castsi256_ps(child), _mm256_castsi256_ps(leafRefs), _mm256_castsi256_ps(child));
        const __m256i order =
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kHighestFirst.lanes[rest])));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(top),
                            _mm256_permutevar8x32_epi32(_mm256_castps_si256(refs), order));
        return top + _mm_popcnt_u32(rest);
    }
};

// The ray's slab terms in eight lanes as wideLanes takes them: a lower plane p is crossed at
// (p - origin widened up) * inverse, an upper one at (p - origin widened down) * inverse.
struct EightWideExactSlab {
    __m256 inverse[3];
    __m256 lowerOrigin[3];
    __m256 upperOrigin[3];
};

// The eight-wide form for grouped queries, which report the leaves whose boxes the ray passes:
// each box decided, and its entry distance taken, bit for bit as the four-wide form (wideLanes)
// does, so that the leaves a query touches do not depend on the processor. Each axis's nearer
// crossing is the lesser of its two, which for a box (lower <= upper) is wideLanes' near plane.
struct EightWideExact : EightWide {
    using Slab = EightWideExactSlab;
    VANTREL_RAY_WALK_AVX2_TARGET static Slab slabFor(const WideRay& r) {
        Slab slab;
        eightWideAxes(r.inverse, slab.inverse);
        eightWideAxes(r.upOrigin, slab.lowerOrigin);
        eightWideAxes(r.downOrigin, slab.upperOrigin);
        return slab;
    }
    VANTREL_RAY_WALK_AVX2_TARGET static unsigned lanes(const Node& node, const Slab& slab, float limit,
                                                       float entry[kLanes]) {
        __m256 enter = _mm256_setzero_ps();
        __m256 leave = _mm256_set1_ps(limit);
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            const __m256 low =
                _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(node.lower[a]), slab.lowerOrigin[a]), slab.inverse[a]);
            const __m256 high =
                _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(node.upper[a]), slab.upperOrigin[a]), slab.inverse[a]);
            enter = _mm256_max_ps(enter, _mm256_min_ps(low, high));
            leave = _mm256_min_ps(leave, _mm256_max_ps(low, high));
        }
        _mm256_storeu_ps(entry, enter);
        return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(enter, leave, _CMP_LE_OQ))) & usedLanes(node);
    }
};

// The eight-wide form with its boxes on each node's grid (wide_tree.h's nodes8q): the same lanes,
// each box as large as its float box or a little larger, and the same slab test on the grid's
// corners; a leaf lane's second word is read from the float node.
struct EightWideGridSlab {
    __m256 inverse[3];
    __m256 lowerScaled[3];  // as EightWideSlab's
    __m256 spread[3];       // EightWideSlab's lowerScaled less its upperScaled
};

struct EightWideGrid : EightWide {
    using Node = WideTreeNode8Q;
    using Slab = EightWideGridSlab;
    VANTREL_RAY_WALK_AVX2_TARGET static const Node* nodes(const WideTree& tree) { return tree.nodes8q; }
    VANTREL_RAY_WALK_AVX2_TARGET static Slab slabFor(const WideRay& r) {
        Slab slab;
        const __m128 lowerScaled = _mm_mul_ps(r.upOrigin, r.inverse);
        eightWideAxes(r.inverse, slab.inverse);
        eightWideAxes(lowerScaled, slab.lowerScaled);
        eightWideAxes(_mm_sub_ps(lowerScaled, _mm_mul_ps(r.downOrigin, r.inverse)), slab.spread);
        return slab;
    }
    // A row of eight bytes as floats.
    VANTREL_RAY_WALK_AVX2_TARGET static __m256 row(const uint8_t* bytes) {
        return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes))));
    }
    VANTREL_RAY_WALK_AVX2_TARGET static unsigned lanes(const Node& node, const Slab& slab, float limit,
                                                       float entry[kLanes]) {
        __m256 enter = _mm256_setzero_ps();
        __m256 leave = _mm256_set1_ps(limit);
        // The grid is folded into the slab terms once a node: grid line q of axis a is crossed at
        // q * (step * inverse) + (base * inverse - origin * inverse), one fused multiply-add on the
        // converted byte; the upper planes' origin term is the lower planes' plus the spread. Its
        // rounding, like the float fold's, stays far below the boxes' widening; the grid lines
        // themselves hold the float boxes in exact arithmetic (WIDE_gridPlane).
#pragma GCC unroll 3
        for (int a = 0; a < 3; ++a) {
            const __m256 scale = _mm256_mul_ps(_mm256_broadcast_ss(&node.step[a]), slab.inverse[a]);
            const __m256 lowerOffset =
                _mm256_fmsub_ps(_mm256_broadcast_ss(&node.base[a]), slab.inverse[a], slab.lowerScaled[a]);
            const __m256 low = _mm256_fmadd_ps(row(node.lower[a]), scale, lowerOffset);
            const __m256 high = _mm256_fmadd_ps(row(node.upper[a]), scale, _mm256_add_ps(lowerOffset, slab.spread[a]));
            enter = _mm256_max_ps(enter, _mm256_min_ps(low, high));
            leave = _mm256_min_ps(leave, _mm256_max_ps(low, high));
        }
        _mm256_storeu_ps(entry, enter);
        return unsigned(_mm256_movemask_ps(_mm256_cmp_ps(enter, leave, _CMP_LE_OQ))) & node.used;
    }
    VANTREL_RAY_WALK_AVX2_TARGET static uint32_t laneCount(const Node& node) {
        return uint32_t(_mm_popcnt_u32(node.used));
    }
    VANTREL_RAY_WALK_AVX2_TARGET static void prefetch(const Node* nodes, uint32_t node) {
        const char* at = reinterpret_cast<const char*>(nodes + node);
        _mm_prefetch(at, _MM_HINT_T0);
        _mm_prefetch(at + 64, _MM_HINT_T0);
    }
    VANTREL_RAY_WALK_AVX2_TARGET static WideLeafWords leafWords(const WideTree& tree, uint32_t index,
                                                                const Node& node) {
        if (node.runLanes) return {node.child, nullptr, node.lengths, true};
        return {node.child, tree.nodes8[index].second};
    }
};

// Grouped queries over a large copy with leaf records (wide_tree.h): a touched leaf's runs are
// tested on the record's grid, one line where the run node takes two. The grid boxes hold the runs'
// float boxes and are tested with the ray widened four times as much as the float tests widen it:
// their folded rounding stays far below that margin, so a run whose triangle the ray hits always
// passes. In walk order the form below touches the leaves EightWideExact touches, in its order, and
// so hits the same triangles; nearest first it finds the same nearest hit. (At a small tree, whose
// nodes stay in the caches, the float and run nodes measured faster: the byte grids cost more
// instructions than they save lines.)
struct RecordRunTerms {
    // Four lanes, as EightWideSlab's eight.
    __m128 runInverse[3];
    __m128 runLowerScaled[3];
    __m128 runUpperScaled[3];
};

// The ray's origin widened up (lowerScaled) and down (upperScaled) by four widenings, times the
// inverse direction, for the folded tests of the grid boxes; all three axes in lanes 0..2.
VANTREL_RAY_WALK_AVX2_TARGET inline void fourWidenings(const WideRay& r, __m128& lowerScaled, __m128& upperScaled) {
    const __m128 up = r.upOrigin, down = r.downOrigin;                        // widened once
    const __m128 more = _mm_mul_ps(_mm_sub_ps(up, down), _mm_set1_ps(1.5f));  // three more either way
    lowerScaled = _mm_mul_ps(_mm_add_ps(up, more), r.inverse);
    upperScaled = _mm_mul_ps(_mm_sub_ps(down, more), r.inverse);
}

VANTREL_RAY_WALK_AVX2_TARGET inline void recordRunTermsFor(const WideRay& r, RecordRunTerms& terms) {
    __m128 lowerScaled, upperScaled;
    fourWidenings(r, lowerScaled, upperScaled);
    wideAxes(r.inverse, terms.runInverse);
    wideAxes(lowerScaled, terms.runLowerScaled);
    wideAxes(upperScaled, terms.runUpperScaled);
}

// Asks for the records of the leaf lanes `lanes` of a node: they are read next, or when the walk
// comes back for them.
VANTREL_RAY_WALK_AVX2_TARGET inline void prefetchRecords(const WideTree& tree, const uint32_t* child, unsigned lanes) {
    for (; lanes; lanes &= lanes - 1)
        _mm_prefetch(reinterpret_cast<const char*>(&tree.leafRecords[child[__builtin_ctz(lanes)] & ~WIDE_LEAF]),
                     _MM_HINT_T0);
}

// Whether the part of the ray up to limit passes the record's leaf box: wideLanes' arithmetic on one
// lane, the axes' terms in the same order, so NaNs and roundings fall alike.
VANTREL_RAY_WALK_AVX2_TARGET inline bool passesLeaf(const WideLeafRecord& record, const WideRay& r, float limit) {
    const __m128 negative = r.negative;
    const __m128 lower = _mm_loadu_ps(record.lower), upper = _mm_loadu_ps(record.upper);
    const __m128 enters = _mm_mul_ps(_mm_sub_ps(_mm_blendv_ps(lower, upper, negative), wideNearOrigin(r)), r.inverse);
    const __m128 leaves = _mm_mul_ps(_mm_sub_ps(_mm_blendv_ps(upper, lower, negative), wideFarOrigin(r)), r.inverse);
    __m128 enter = _mm_setzero_ps(), leave = _mm_set_ss(limit);
    enter = _mm_max_ss(enter, enters);
    leave = _mm_min_ss(leave, leaves);
    enter = _mm_max_ss(enter, wideAxis<1>(enters));
    leave = _mm_min_ss(leave, wideAxis<1>(leaves));
    enter = _mm_max_ss(enter, wideAxis<2>(enters));
    leave = _mm_min_ss(leave, wideAxis<2>(leaves));
    return _mm_comile_ss(enter, leave) != 0;
}

// Four signed bytes as floats.
VANTREL_RAY_WALK_AVX2_TARGET inline __m128 recordRow(const int8_t* bytes) {
    int32_t word;
    std::memcpy(&word, bytes, sizeof(word));
    return _mm_cvtepi32_ps(_mm_cvtepi8_epi32(_mm_cvtsi32_si128(word)));
}

// One leaf lane of a grouped query through its record, the ray taken up to limit (as the float
// walks' lane tests take it): the record's box decides the leaf; a touched leaf is kept and the runs
// whose grid boxes the ray passes are tested, in order, hits noted in s when given. True when onHit
// ended the query.
template <bool Segment, typename OnHit>
[[gnu::always_inline]] VANTREL_RAY_WALK_AVX2_TARGET inline bool recordLeaf(
    RayCollider& c, NearestState* s, GrowableArray* leaves, const WideTree& tree, const WideRay& r, float limit,
    const RecordRunTerms& terms, const WideSlab& runSlab, const WideTriangleRay& ray, uint32_t child, OnHit&& onHit) {
    const WideLeafRecord& record = tree.leafRecords[child & ~WIDE_LEAF];
    if (!passesLeaf(record, r, limit)) return false;
    if (record.runs == WIDE_EMPTY) {
        // No runs: the leaf's triangles from the model, as the float walks test them.
        const uint32_t second = WIDE_EMPTY;
        return wideSlot<Segment>(c, s, leaves, tree, runSlab, limit, WideLeafWords{&child, &second}, 0);
    }
    if (leaves) keepLeaf(*leaves, child & ~WIDE_LEAF);
    const uint32_t first = WIDE_recordFirstSlot(record.runs), count = WIDE_recordTriangles(record.runs);
    const uint32_t runCount = (count + WIDE_RUN_LENGTH - 1) / WIDE_RUN_LENGTH;
    c.boxTests += runCount;
    __m128 enter = _mm_setzero_ps();
    __m128 leave = _mm_set1_ps(limit);
#pragma GCC unroll 3
    for (int a = 0; a < 3; ++a) {
        const __m128 base = _mm_set1_ps(record.lower[a]);
        const __m128 scale = _mm_mul_ps(_mm_set1_ps(record.step[a]), terms.runInverse[a]);
        const __m128 low = _mm_fmadd_ps(recordRow(record.runLower[a]), scale,
                                        _mm_fmsub_ps(base, terms.runInverse[a], terms.runLowerScaled[a]));
        const __m128 high = _mm_fmadd_ps(recordRow(record.runUpper[a]), scale,
                                         _mm_fmsub_ps(base, terms.runInverse[a], terms.runUpperScaled[a]));
        enter = _mm_max_ps(enter, _mm_min_ps(low, high));
        leave = _mm_min_ps(leave, _mm_max_ps(low, high));
    }
    unsigned mask = unsigned(_mm_movemask_ps(_mm_cmple_ps(enter, leave))) & ((1u << runCount) - 1);
    // The passing runs' corners are all wanted soon, unless a hit ends the leaf.
    for (unsigned left = mask & (mask - 1); left; left &= left - 1) {
        const char* at = reinterpret_cast<const char*>(
            tree.runCorners + size_t(first + uint32_t(__builtin_ctz(left)) * WIDE_RUN_LENGTH) * WIDE_CORNER_ROWS);
        _mm_prefetch(at, _MM_HINT_T0);
        _mm_prefetch(at + 64, _MM_HINT_T0);
        _mm_prefetch(at + 143, _MM_HINT_T0);
    }
    for (; mask; mask &= mask - 1) {
        const uint32_t k = uint32_t(__builtin_ctz(mask));
        const uint32_t slot = first + k * WIDE_RUN_LENGTH;
        const uint32_t length =
            count - k * WIDE_RUN_LENGTH < WIDE_RUN_LENGTH ? count - k * WIDE_RUN_LENGTH : WIDE_RUN_LENGTH;
        if (testTriangleCorners(c, ray, tree.runTriangles + slot, length,
                                tree.runCorners + size_t(slot) * WIDE_CORNER_ROWS, WIDE_RUN_LENGTH, Segment, onHit))
            return true;
    }
    return false;
}

// The grid nodes (EightWideGrid's) tested with the ray widened four times: they decide the inner
// lanes and pass every leaf lane that may be touched, and the record's box then decides the leaf
// as EightWideExact would. A walk reads two lines a node instead of four.
struct GroupedGridSlab : EightWideGridSlab, RecordRunTerms {};

struct EightWideGroupedGrid : EightWideGrid {
    using Slab = GroupedGridSlab;
    static constexpr bool kLeafRecords = true;
    VANTREL_RAY_WALK_AVX2_TARGET static Slab slabFor(const WideRay& r) {
        Slab slab;
        __m128 lowerScaled, upperScaled;
        fourWidenings(r, lowerScaled, upperScaled);
        eightWideAxes(r.inverse, slab.inverse);
        eightWideAxes(lowerScaled, slab.lowerScaled);
        eightWideAxes(_mm_sub_ps(lowerScaled, upperScaled), slab.spread);
        recordRunTermsFor(r, slab);
        return slab;
    }
    VANTREL_RAY_WALK_AVX2_TARGET static WideLeafWords leafWords(const WideTree&, uint32_t, const Node& node) {
        return {node.child, nullptr, node.lengths};
    }
    VANTREL_RAY_WALK_AVX2_TARGET static void prefetchLeaves(const WideTree& tree, const Node& node, unsigned lanes) {
        prefetchRecords(tree, node.child, lanes);
    }
    template <bool Segment, typename OnHit>
    [[gnu::always_inline]] VANTREL_RAY_WALK_AVX2_TARGET static bool testLeaf(
        RayCollider& c, NearestState* s, GrowableArray* leaves, const WideTree& tree, const WideRay& r, float limit,
        const Slab& slab, const WideSlab& runSlab, const WideTriangleRay& ray, uint32_t child, OnHit&& onHit) {
        return recordLeaf<Segment>(c, s, leaves, tree, r, limit, slab, runSlab, ray, child, onHit);
    }
};

#define VANTREL_WIDE_WALKS_TARGET VANTREL_RAY_WALK_AVX2_TARGET
#include "colltree/colliders/wide_walks.h"
#undef VANTREL_WIDE_WALKS_TARGET

}  // namespace ray_walk::avx2
#endif

namespace ray_walk {

// Runs a wide query through Walks (a form's WideWalks): the in-order walk straight away where the
// settings ask for it, the query that chooses otherwise.
template <typename Walks>
[[gnu::always_inline]] inline void startWideQuery(RayCollider& c, const WideTree& tree, bool segment,
                                                  GrowableArray* leaves) {
    if (!c.closestHit || (c.flags & COLLIDER_FIRST_CONTACT))
        (segment ? Walks::inOrderSegment : Walks::inOrderRay)(c, tree, leaves);
    else
        Walks::query(c, tree, segment, leaves);
}

// Runs the model's walk for the collider's settings: nearest first for the closest hit, positive
// first otherwise or to decide a tie. Trees with a wide copy are walked in it, in its eight-wide
// form where the processor has AVX2. (Inlined: every ray query runs it.)
template <Leaves Mode>
[[gnu::always_inline]] inline void walkRayQuery(RayCollider& c, const CollisionModel& model, GrowableArray* leaves) {
    const WideTree* wide = model.tree ? model.tree->wide : nullptr;
    if (!wide || (wide->mesh && wide->mesh != c.mesh)) {
        compactRayQuery<Mode>(c, model, leaves);
        return;
    }
    const bool segment = RAYCOLLIDER_isSegment(c);
#if defined(VANTREL_RAY_WALK_AVX2)
    if (wide->nodes8 && COLLTREE_eightWideWalks()) {
        // The folded box tests only where their products stay finite (WIDE_FOLD_LIMIT); beyond, the
        // unfolded arithmetic of the four-wide form.
        const bool folds = wide->reach <= WIDE_FOLD_LIMIT && std::fabs(c.origin[0]) <= WIDE_FOLD_LIMIT &&
                           std::fabs(c.origin[1]) <= WIDE_FOLD_LIMIT && std::fabs(c.origin[2]) <= WIDE_FOLD_LIMIT;
        // Grouped queries report the leaves whose boxes the ray passes: they decide each leaf on
        // its float box as the four-wide form decides it (at large trees after the grid nodes).
        if constexpr (Mode == Leaves::TRIANGLES) {
            if (!folds)
                startWideQuery<avx2::WideWalks<Mode, avx2::EightWideExact>>(c, *wide, segment, leaves);
            else if (COLLTREE_gridWalks(*wide))
                startWideQuery<avx2::WideWalks<Mode, avx2::EightWideGrid>>(c, *wide, segment, leaves);
            else
                startWideQuery<avx2::WideWalks<Mode, avx2::EightWide>>(c, *wide, segment, leaves);
        } else if (folds && COLLTREE_groupedGridWalks(*wide)) {
            // The grid nodes, and the leaf records deciding each leaf on its float box.
            startWideQuery<avx2::WideWalks<Mode, avx2::EightWideGroupedGrid>>(c, *wide, segment, leaves);
        } else {
            startWideQuery<avx2::WideWalks<Mode, avx2::EightWideExact>>(c, *wide, segment, leaves);
        }
        return;
    }
#endif
    startWideQuery<WideWalks<Mode, FourWide>>(c, *wide, segment, leaves);
}

}  // namespace ray_walk
