// Internal: the query skeleton that every collider runs, written once over a "kind" that supplies
// the volume's own tests. The walks keep their pending links on an explicit stack (trees can be
// as deep as they have leaves), visit positive children before negative ones, and stop as soon
// as first-contact mode has its contact.
//
// A kind is a small struct over its collider with:
//   int testNode(const AABB& box, uint32_t mask, uint32_t& childMask)
//       NODE_MISSED, NODE_OVERLAPS, or NODE_INSIDE (the whole subtree is reported untested);
//       childMask is what the node's children test with (only the planes collider uses it).
//   void handleLeaf(uint32_t leaf, uint32_t mask)    a leaf whose parent overlapped
//   void dumpLeaf(uint32_t leaf)                     a leaf inside a contained subtree
//   void markContact()
//   bool stop() const                                the walk ends now
// Volume kinds add the hooks of the query start (see startQuery).
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "colltree/geometry/transform_matrix.h"
#include "colltree/model/collision_model.h"
#include "colltree/support/scratch_stack.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_layout.h"
#include "colltree/tree/wide_tree.h"

namespace collider_walk {

// The lesser and the greater of two floats as std::fmin and std::fmax take them (a NaN yields the
// other), without their library calls: the compiler makes those calls unless it may assume finite
// values, and a call inside a walk clobbers every vector register the walk keeps.
inline float lesserOf(float a, float b) {
    return a < b ? a : (b == b ? b : a);
}
inline float greaterOf(float a, float b) {
    return a > b ? a : (b == b ? b : a);
}

enum NodeResult : int { NODE_MISSED = 0, NODE_OVERLAPS = 1, NODE_INSIDE = 2 };

// Stores the model and its mesh in the collider; false (nothing stored) when either is missing.
inline bool useModel(TreeCollider& c, const CollisionModel* model) {
    if (!model || !model->mesh) return false;
    c.model = model;
    c.mesh = model->mesh;
    return true;
}

// Points of a volume given in the space of volumeMatrix (none: the world) into the space of a
// model placed by modelMatrix (none: the world; a rigid transform).
inline void toModelSpace(std::initializer_list<float*> points, const Matrix4x4* volumeMatrix,
                         const Matrix4x4* modelMatrix) {
    if (volumeMatrix) {
        for (float* p : points) AABBTREE_transformPoint(p, *volumeMatrix, p);
    }
    if (modelMatrix) {
        Matrix4x4 inverse;
        AABBTREE_invertTransform(*modelMatrix, inverse);
        for (float* p : points) AABBTREE_transformPoint(p, inverse, p);
    }
}

// Pending links of a walk; 256 entries cover any tree of sane depth without allocating.
constexpr size_t kInlineDepth = 256;

inline const AABB& nodeBox(const LeafTreeNode& node, const float*, const float*, AABB&) {
    return node.box;
}
inline const AABB& nodeBox(const NoLeafTreeNode& node, const float*, const float*, AABB&) {
    return node.box;
}
inline const AABB& nodeBox(const QuantizedLeafTreeNode& node, const float* centre, const float* extent, AABB& box) {
    COLLTREE_dequantize(node.centre, node.extents, centre, extent, box);
    return box;
}
inline const AABB& nodeBox(const QuantizedNoLeafTreeNode& node, const float* centre, const float* extent, AABB& box) {
    COLLTREE_dequantize(node.centre, node.extents, centre, extent, box);
    return box;
}

// Reports every leaf below a node, positive before negative, without tests.
template <typename Node, typename Kind>
void dumpSubtree(const Node* nodes, uint32_t node, Kind& kind) {
    ScratchStack<uint32_t, kInlineDepth> pending;
    pending.push(LINK_fromNode(node));
    uint32_t link = 0;
    while (pending.pop(link)) {
        if (LINK_isLeaf(link)) {
            kind.dumpLeaf(LINK_leaf(link));
            if (kind.stop()) return;
            continue;
        }
        uint32_t links[2];
        const int n = colltree_layout::childLinks(nodes[LINK_node(link)], links);
        if (n == 2 && !pending.push(links[1])) return;
        if (!pending.push(links[0])) return;
    }
}

// The walk of one layout from its root.
template <typename Node, typename Kind>
void walkNodes(const Node* nodes, const float* centreCoefficients, const float* extentCoefficients, Kind& kind,
               uint32_t rootMask) {
    struct Pending {
        uint32_t link;
        uint32_t mask;
    };
    ScratchStack<Pending, kInlineDepth> pending;
    pending.push(Pending{LINK_fromNode(0), rootMask});
    Pending entry{};
    while (pending.pop(entry)) {
        if (LINK_isLeaf(entry.link)) {
            kind.handleLeaf(LINK_leaf(entry.link), entry.mask);
            if (kind.stop()) return;
            continue;
        }
        const uint32_t index = LINK_node(entry.link);
        const Node& node = nodes[index];
        AABB scratch;
        const AABB& box = nodeBox(node, centreCoefficients, extentCoefficients, scratch);
        uint32_t mask = entry.mask;
        const int result = kind.testNode(box, entry.mask, mask);
        if (result == NODE_MISSED) continue;
        if (result == NODE_INSIDE) {
            kind.markContact();
            dumpSubtree(nodes, index, kind);
            if (kind.stop()) return;
            continue;
        }
        uint32_t links[2];
        if (colltree_layout::childLinks(node, links) == 1) {
            // A leaf node: its own box was the test.
            kind.handleLeaf(LINK_leaf(links[0]), mask);
            if (kind.stop()) return;
            continue;
        }
        if (!pending.push(Pending{links[1], mask}) || !pending.push(Pending{links[0], mask})) return;
    }
}

// Calls walk(nodes) with the node array of the model's tree in the layout it has; a quantized tree's
// coefficients are first copied into the collider's two arrays (which the node boxes are rebuilt
// from). Nothing happens for a model without tree nodes.
template <typename Walk>
void withNodes(const CollisionModel& model, float centreCoefficients[3], float extentCoefficients[3], Walk&& walk) {
    const CollisionTree* tree = model.tree;
    if (!tree || tree->nodeCount == 0) return;
    auto copyCoefficients = [&](const float* centre, const float* extent) {
        for (int a = 0; a < 3; ++a) {
            centreCoefficients[a] = centre[a];
            extentCoefficients[a] = extent[a];
        }
    };
    switch (tree->layoutFlags()) {
        case 0: walk(static_cast<const LeafTree*>(tree)->nodes); break;
        case MODEL_NO_LEAF: walk(static_cast<const NoLeafTree*>(tree)->nodes); break;
        case MODEL_QUANTIZED: {
            const auto* quantized = static_cast<const QuantizedLeafTree*>(tree);
            copyCoefficients(quantized->centreCoefficients, quantized->extentCoefficients);
            walk(quantized->nodes);
            break;
        }
        default: {
            const auto* quantized = static_cast<const QuantizedNoLeafTree*>(tree);
            copyCoefficients(quantized->centreCoefficients, quantized->extentCoefficients);
            walk(quantized->nodes);
            break;
        }
    }
}

// Walks the model's tree with the layout it has, positive children first.
template <typename Kind>
void walkModel(const CollisionModel& model, Kind& kind, float centreCoefficients[3], float extentCoefficients[3],
               uint32_t rootMask = 0) {
    withNodes(model, centreCoefficients, extentCoefficients,
              [&](const auto* nodes) { walkNodes(nodes, centreCoefficients, extentCoefficients, kind, rootMask); });
}

// Walk of a BuildTree: a touched leaf, or a node the kind finds inside its volume, appends its
// whole stretch of primitive indices in one block. No first-contact stop.
template <typename Kind>
void walkBuildTree(const BuildTree& tree, Kind& kind, GrowableArray& out) {
    ScratchStack<const BuildNode*, kInlineDepth> pending;
    pending.push(&tree.root);
    const BuildNode* node = nullptr;
    while (pending.pop(node)) {
        uint32_t mask = 0;
        const int result = kind.testNode(node->box, 0, mask);
        if (result == NODE_MISSED) continue;
        if (result == NODE_INSIDE || node->isLeaf()) {
            kind.markContact();
            AABBTREE_containerAppend(out, node->primitives, node->primitiveCount);
            continue;
        }
        if (!pending.push(node->negative()) || !pending.push(node->positive())) return;
    }
}

// What the volume kinds share: leaf handling, contact and the stop rule. Derived supplies
// touchesTriangle(triangle, mask) and collider().
template <typename Derived, bool PrimitiveTests>
struct VolumeKind {
    void handleLeaf(uint32_t leaf, uint32_t mask) {
        VolumeTreeCollider& c = self().collider();
        if constexpr (PrimitiveTests) {
            if (!self().touchesTriangle(leaf, mask)) return;
        }
        c.flags |= COLLIDER_CONTACT;
        AABBTREE_containerPush(*c.touched, leaf);
    }
    void dumpLeaf(uint32_t leaf) { AABBTREE_containerPush(*self().collider().touched, leaf); }
    void markContact() { self().collider().flags |= COLLIDER_CONTACT; }
    bool stop() const { return static_cast<const Derived&>(*this).collider().firstContactReached(); }

private:
    Derived& self() { return static_cast<Derived&>(*this); }
};

// Start of a volume query, after the status bits and counters were cleared and the kind turned its
// volume into model space: the touched list, the single-leaf model, temporal coherence. Returns
// true when the query is complete. The kind supplies
//   bool touchesTriangle(uint32_t triangle, uint32_t mask)   (mask: every plane)
//   uint32_t fullMask() const
//   bool keptContains(const Record&) const   the new volume lies inside the kept one
//   void inflateAndKeep(Record&)             inflates the volume and keeps it in the record
template <typename Kind, typename Record>
bool startQuery(VolumeTreeCollider& c, Record& record, Kind& kind) {
    c.touched = &record.touched;
    GrowableArray& list = record.touched;
    const CollisionModel* model = c.model;
    const uint32_t triangleCount = c.mesh ? c.mesh->triangleCount : 0;
    // The list is about to hold this model's triangles for something other than a kept region, so
    // no region is kept any more.
    auto replaceList = [&] {
        list.reset();
        record.listModel = model;
        record.model = nullptr;
    };

    if (model && (model->flags & MODEL_SINGLE_LEAF) && !(c.flags & COLLIDER_SKIP_PRIMITIVE_TESTS)) {
        replaceList();
        if (triangleCount && kind.touchesTriangle(0, kind.fullMask())) {
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(list, 0);
        }
        return true;
    }
    if (!(c.flags & COLLIDER_TEMPORAL_COHERENCE)) {
        replaceList();
        return false;
    }
    if (!(c.flags & COLLIDER_FIRST_CONTACT)) {
        // Reuse of a region: a volume inside the kept one touches no more than the kept list.
        if (model && record.model == model && record.listModel == model && kind.keptContains(record)) {
            if (list.count) c.flags |= COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT;
            return true;
        }
        replaceList();
        record.model = model;
        kind.inflateAndKeep(record);
        return false;
    }
    // Reuse of a triangle: the one found last time is tried first. The list is only trusted for
    // the model it was made on.
    const bool kept = list.count && record.listModel == model;
    const uint32_t first = kept ? list.data[0] : 0;
    replaceList();
    if (kept && first < triangleCount && kind.touchesTriangle(first, kind.fullMask())) {
        c.flags |= COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT;
        AABBTREE_containerPush(list, first);
        return true;
    }
    return false;
}

// The walk of a plain model (one triangle per leaf) after the query start: the layout the model
// has, with or without primitive tests as COLLIDER_SKIP_PRIMITIVE_TESTS says. Kind<bool
// primitiveTests> is constructed from the collider.
template <template <bool> class Kind, typename Collider>
void plainWalk(Collider& c, Kind<true>& tested) {
    if (c.model->flags & MODEL_SINGLE_LEAF) {
        // Only reached with primitive tests skipped: the one triangle has no box, so it is tested.
        if (c.mesh->triangleCount && tested.touchesTriangle(0, tested.fullMask())) {
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(*c.touched, 0);
        }
        return;
    }
    if (c.flags & COLLIDER_SKIP_PRIMITIVE_TESTS) {
        Kind<false> untested{c};
        walkModel(*c.model, untested, c.centreCoefficients, c.extentCoefficients, tested.fullMask());
    } else {
        walkModel(*c.model, tested, c.centreCoefficients, c.extentCoefficients, tested.fullMask());
    }
}

// A plain query after the collider's own set-up: start, then the walk.
template <template <bool> class Kind, typename Collider, typename Record>
void plainQuery(Collider& c, Record& record) {
    Kind<true> tested{c};
    if (startQuery(c, record, tested)) return;
    tested.prepareWalk();
    plainWalk<Kind>(c, tested);
}

// Tests a run of the grouped model's triangle order against the kind's volume, pushing touched
// triangle numbers. Returns true when first-contact mode ends the query.
template <typename Kind>
bool testRun(VolumeTreeCollider& c, const GroupedCollisionModel& model, uint32_t first, uint32_t count, Kind& kind) {
    const uint32_t triangleCount = c.mesh->triangleCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t triangle = model.triangleAt(first + i);
        if (triangle >= triangleCount || !kind.touchesTriangle(triangle, kind.fullMask())) continue;
        c.flags |= COLLIDER_CONTACT;
        AABBTREE_containerPush(*c.touched, triangle);
        if (c.flags & COLLIDER_FIRST_CONTACT) return true;
    }
    return false;
}

// The walk of a grouped model that tests a leaf's triangles as soon as the walk reaches the leaf.
// The touched triangles come in the order of the two-stage query (every touched leaf collected
// first, then their triangles leaf by leaf), and first-contact mode stops at the same triangle,
// but without walking the rest of the tree. The reached leaves are kept in the leaf array.
template <typename Kind>
struct GroupedLeafKind {
    Kind& kind;
    VolumeTreeCollider& c;
    const GroupedCollisionModel& model;
    GrowableArray& leaves;

    int testNode(const AABB& box, uint32_t mask, uint32_t& childMask) { return kind.testNode(box, mask, childMask); }
    void handleLeaf(uint32_t leaf, uint32_t) { testLeaf(leaf); }
    void dumpLeaf(uint32_t leaf) { testLeaf(leaf); }
    void markContact() {}  // contact comes from triangles only
    bool stop() const {
        return (c.flags & (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT)) == (COLLIDER_FIRST_CONTACT | COLLIDER_CONTACT);
    }
    void testLeaf(uint32_t leaf) {
        AABBTREE_containerPush(leaves, leaf);
        if (leaf >= model.leafCount || !model.leafTable) return;
        const uint32_t word = model.leafTable[leaf];
        testRun(c, model, LEAFWORD_first(word), LEAFWORD_count(word), kind);
    }
};

// The tree's four-wide copy when a walk may use it (one measured on another mesh may not), or null.
inline const WideTree* usableWideTree(const TreeCollider& c, const CollisionModel& model) {
    const WideTree* wide = model.tree ? model.tree->wide : nullptr;
    return wide && wide->nodeCount && (!wide->mesh || wide->mesh == c.mesh) ? wide : nullptr;
}

// How many lanes a wide node of either form has.
template <typename Node>
constexpr uint32_t wideLaneCount() {
    return uint32_t(sizeof(Node::child) / sizeof(uint32_t));
}

// True when a leaf lane's second word names the run node of a grouped leaf of more than four
// triangles (not a second leaf, no run lane, not empty).
constexpr bool wideHasRunNode(uint32_t second) {
    return second != WIDE_EMPTY && (second & WIDE_RUNS) && !WIDE_isRunLane(second);
}

// Asks for the cache lines of [at, at + bytes) ahead of their use.
inline void prefetchLines(const void* at, size_t bytes) {
    const char* first = static_cast<const char*>(at);
    for (size_t offset = 0; offset < bytes + 63; offset += 64)
        __builtin_prefetch(first + (offset < bytes ? offset : bytes - 1));
}

template <typename Kind>
concept HandlesRunNodes = requires(Kind& kind, uint32_t leaf, const WideTreeNode& runs) {
    {kind.handleRunLeaf(leaf, runs)};
};

// The walk of a wide copy (its four-wide nodes, or its eight-wide form's) in the compact tree's
// positive-first order: lanes in order, each lane's subtree whole before the next, a leaf slot's
// first leaf before its second (a plain model's run lane gives its triangles in order; a grouped
// leaf's run node goes to kind.handleRunLeaf where the kind has one, otherwise the leaf is left to
// its own tests). lanes(node) answers the bit mask of the node's lanes whose boxes the volume may
// touch; it may let through boxes the exact test would reject, never the reverse, so only walks
// whose leaves are tested (or whose leaf boxes do not matter) use it. Both forms meet the leaves
// in the same order, as their leaf lanes are the same words.
template <typename Node, typename Lanes, typename Kind>
void walkWide(const WideTree& tree, const Node* nodes, Lanes&& lanes, Kind& kind) {
    constexpr uint32_t laneBits = wideLaneCount<Node>() == 8 ? 3 : 2;
    ScratchStack<uint32_t, kInlineDepth> pending;  // node << laneBits | lane
    uint32_t current = 0;
    for (;;) {
        const Node& node = nodes[current];
        const unsigned mask = lanes(node);
        for (unsigned left = mask; left;) {
            const uint32_t k = 31u - uint32_t(__builtin_clz(left));
            left &= ~(1u << k);
            if (!pending.push(current << laneBits | k)) return;
            if (!(node.child[k] & WIDE_LEAF)) {
                prefetchLines(nodes + node.child[k], sizeof(Node));
                continue;
            }
            if constexpr (HandlesRunNodes<Kind>) {
                // The run node is read as soon as the lane comes off the stack: start fetching it.
                if (wideHasRunNode(node.second[k]))
                    prefetchLines(tree.nodes + (node.second[k] & ~WIDE_RUNS), sizeof(WideTreeNode));
            }
        }
        uint32_t ref = 0;
        for (;;) {
            if (!pending.pop(ref)) return;
            const Node& owner = nodes[ref >> laneBits];
            const uint32_t lane = ref & ((1u << laneBits) - 1);
            const uint32_t child = owner.child[lane];
            if (!(child & WIDE_LEAF)) {
                current = child;
                break;
            }
            const uint32_t second = owner.second[lane];
            if (WIDE_isRunLane(second)) {  // a plain model's run of triangles
                const uint32_t* run = tree.runTriangles + (child & ~WIDE_LEAF);
                for (uint32_t j = 0; j < (second & (WIDE_RUN_LENGTH * 2 - 1)); ++j) {
                    kind.handleLeaf(run[j], 0);
                    if (kind.stop()) return;
                }
                continue;
            }
            if constexpr (HandlesRunNodes<Kind>) {
                if (wideHasRunNode(second)) {
                    kind.handleRunLeaf(child & ~WIDE_LEAF, tree.nodes[second & ~WIDE_RUNS]);
                    if (kind.stop()) return;
                    continue;
                }
            }
            kind.handleLeaf(child & ~WIDE_LEAF, 0);
            if (kind.stop()) return;
            if (!(second & WIDE_RUNS)) {  // a second leaf, not WIDE_EMPTY or a leaf's run node
                kind.handleLeaf(second, 0);
                if (kind.stop()) return;
            }
        }
    }
}

// Lanes of a wide node whose boxes lie within `reach` of a point (squared: reach2), by the
// distance from the point to each box. Empty lanes (infinite corners) never pass.
template <typename Node>
unsigned wideLanesNear(const Node& node, const float point[3], float reach2) {
    unsigned mask = 0;
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), limit = _mm_set1_ps(reach2);
    const __m128 p[3] = {_mm_set1_ps(point[0]), _mm_set1_ps(point[1]), _mm_set1_ps(point[2])};
    for (uint32_t h = 0; h < wideLaneCount<Node>(); h += 4) {
        __m128 sum = zero;
        for (int a = 0; a < 3; ++a) {
            const __m128 below = _mm_sub_ps(_mm_loadu_ps(&node.lower[a][h]), p[a]);
            const __m128 above = _mm_sub_ps(p[a], _mm_loadu_ps(&node.upper[a][h]));
            const __m128 d = _mm_max_ps(_mm_max_ps(below, above), zero);
            sum = _mm_add_ps(sum, _mm_mul_ps(d, d));
        }
        mask |= unsigned(_mm_movemask_ps(_mm_cmple_ps(sum, limit))) << h;
    }
#else
    constexpr uint32_t n = wideLaneCount<Node>();
    float sum[n] = {};
    for (int a = 0; a < 3; ++a) {
        for (uint32_t k = 0; k < n; ++k) {
            const float below = node.lower[a][k] - point[a], above = point[a] - node.upper[a][k];
            const float d = below > above ? below : above;
            sum[k] += d > 0.0f ? d * d : 0.0f;
        }
    }
    for (uint32_t k = 0; k < n; ++k) mask |= unsigned(sum[k] <= reach2) << k;
#endif
    return mask;
}

// Lanes of a wide node whose boxes overlap the box [lower, upper].
template <typename Node>
unsigned wideLanesOverlapping(const Node& node, const float lower[3], const float upper[3]) {
    constexpr uint32_t n = wideLaneCount<Node>();
    unsigned mask = (1u << n) - 1;
#if defined(__SSE2__)
    for (uint32_t h = 0; h < n; h += 4) {
        __m128 apart = _mm_setzero_ps();
        for (int a = 0; a < 3; ++a) {
            // Not (lower <= upper and upper >= lower): a NaN turns the lane away, as in the scalar form.
            apart = _mm_or_ps(apart, _mm_cmpnle_ps(_mm_loadu_ps(&node.lower[a][h]), _mm_set1_ps(upper[a])));
            apart = _mm_or_ps(apart, _mm_cmpnge_ps(_mm_loadu_ps(&node.upper[a][h]), _mm_set1_ps(lower[a])));
        }
        mask &= ~(unsigned(_mm_movemask_ps(apart)) << h);
    }
#else
    for (int a = 0; a < 3; ++a) {
        for (uint32_t k = 0; k < n; ++k) {
            if (!(node.lower[a][k] <= upper[a] && node.upper[a][k] >= lower[a])) mask &= ~(1u << k);
        }
    }
#endif
    return mask;
}

// How far a box test of the wide walks reaches past the volume: the float error of a distance
// between points of magnitude up to the tree's reach and the query's, with room to spare, so that
// a box holding a triangle that the exact test finds touched always passes.
inline float wideSlack(const WideTree& tree, std::initializer_list<const float*> points) {
    float magnitude = tree.reach;
    for (const float* p : points) {
        for (int a = 0; a < 3; ++a) magnitude = greaterOf(magnitude, std::fabs(p[a]));
    }
    return magnitude * 1e-5f + 1e-6f;
}

// True when the triangle lies wholly beyond one face of the box [lower, upper]: then it cannot
// touch a volume inside that box. Queries put it before their exact tests, with the box widened
// by a wide slack, so that it only ever turns away triangles the exact test turns away too.
inline bool triangleOutside(const float* v0, const float* v1, const float* v2, const float lower[3],
                            const float upper[3]) {
    for (int a = 0; a < 3; ++a) {
        if ((v0[a] < lower[a] && v1[a] < lower[a] && v2[a] < lower[a]) ||
            (v0[a] > upper[a] && v1[a] > upper[a] && v2[a] > upper[a]))
            return true;
    }
    return false;
}

// The plane of a triangle for the plane tests that turn triangles away before the exact tests:
// its normal e1 x e2 and the normal's squared length. False when the triangle is too thin for
// them: the normal's direction is then too uncertain for a distance to the plane to be held to
// a wide slack (at least 1/10 for the sine of the angle between the edges keeps the error of
// such a distance within a fifth of the slack).
inline bool trianglePlane(const float* v0, const float* v1, const float* v2, float n[3], float& nn) {
    float e1[3], e2[3];
    for (int a = 0; a < 3; ++a) {
        e1[a] = v1[a] - v0[a];
        e2[a] = v2[a] - v0[a];
    }
    n[0] = e1[1] * e2[2] - e1[2] * e2[1];
    n[1] = e1[2] * e2[0] - e1[0] * e2[2];
    n[2] = e1[0] * e2[1] - e1[1] * e2[0];
    nn = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    const float l1 = e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2];
    const float l2 = e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2];
    return nn > 0.01f * l1 * l2;
}

// The point's offset from the triangle's plane, times the normal's length.
inline float planeOffset(const float* v0, const float n[3], const float* point) {
    return n[0] * (point[0] - v0[0]) + n[1] * (point[1] - v0[1]) + n[2] * (point[2] - v0[2]);
}

// A run's four triangles as the wide copy keeps their corners: WIDE_CORNER_ROWS rows of four
// lanes. The plane and box tests take them four at a time; lane k's vertices are gathered for
// the exact tests.
inline void runVertices(const float* corners, uint32_t k, float v[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int a = 0; a < 3; ++a) v[i][a] = corners[WIDE_LANES * (3 * i + a) + k];
}

// A mesh triangle through a kind's box and plane tests (its lower, upper and beyondPlane, once
// the wide walk has set them: boxed), then its exact test (touchesVertices). A triangle turned
// away counts as tested.
template <typename Kind>
bool touchesScreened(Kind& kind, uint32_t triangle) {
    const float* v[3];
    MESH_getTriangleVertices(*kind.c.mesh, triangle, v);
    if (kind.boxed &&
        (triangleOutside(v[0], v[1], v[2], kind.lower, kind.upper) || kind.beyondPlane(v[0], v[1], v[2]))) {
        ++kind.c.primitiveTests;
        return false;
    }
    return kind.touchesVertices(v[0], v[1], v[2]);
}

// The lanes of a run that a kind's box and plane tests (its lower, upper and beyondPlane) do not
// turn away, one triangle at a time: the kinds' form where there is no SSE.
template <typename Kind>
unsigned runCandidatesOneByOne(const Kind& kind, const float* corners) {
    unsigned candidates = 0;
    for (uint32_t k = 0; k < WIDE_LANES; ++k) {
        float v[3][3];
        runVertices(corners, k, v);
        if (!triangleOutside(v[0], v[1], v[2], kind.lower, kind.upper) && !kind.beyondPlane(v[0], v[1], v[2]))
            candidates |= 1u << k;
    }
    return candidates;
}

#if defined(__SSE2__)
// The four-at-a-time forms of triangleOutside, trianglePlane and planeOffset: the same arithmetic
// in the same order, lane by lane.
struct RunLanes {
    __m128 v[3][3];  // vertex, axis

    explicit RunLanes(const float* corners) {
        for (int i = 0; i < 3; ++i)
            for (int a = 0; a < 3; ++a) v[i][a] = _mm_loadu_ps(corners + WIDE_LANES * (3 * i + a));
    }
    // Lanes whose triangle lies wholly beyond one face of [lower, upper].
    unsigned outside(const float lower[3], const float upper[3]) const {
        __m128 out = _mm_setzero_ps();
        for (int a = 0; a < 3; ++a) {
            const __m128 low = _mm_set1_ps(lower[a]), high = _mm_set1_ps(upper[a]);
            const __m128 below = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(v[0][a], low), _mm_cmplt_ps(v[1][a], low)),
                                            _mm_cmplt_ps(v[2][a], low));
            const __m128 above = _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(v[0][a], high), _mm_cmpgt_ps(v[1][a], high)),
                                            _mm_cmpgt_ps(v[2][a], high));
            out = _mm_or_ps(out, _mm_or_ps(below, above));
        }
        return unsigned(_mm_movemask_ps(out));
    }
    // The normals, their squared lengths, and the lanes whose triangles are not too thin.
    unsigned plane(__m128 n[3], __m128& nn) const {
        __m128 e1[3], e2[3];
        for (int a = 0; a < 3; ++a) {
            e1[a] = _mm_sub_ps(v[1][a], v[0][a]);
            e2[a] = _mm_sub_ps(v[2][a], v[0][a]);
        }
        n[0] = _mm_sub_ps(_mm_mul_ps(e1[1], e2[2]), _mm_mul_ps(e1[2], e2[1]));
        n[1] = _mm_sub_ps(_mm_mul_ps(e1[2], e2[0]), _mm_mul_ps(e1[0], e2[2]));
        n[2] = _mm_sub_ps(_mm_mul_ps(e1[0], e2[1]), _mm_mul_ps(e1[1], e2[0]));
        nn = dot(n, n);
        const __m128 bound = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.01f), dot(e1, e1)), dot(e2, e2));
        return unsigned(_mm_movemask_ps(_mm_cmpgt_ps(nn, bound)));
    }
    __m128 offset(const __m128 n[3], const float* point) const {
        __m128 t[3];
        for (int a = 0; a < 3; ++a) t[a] = _mm_sub_ps(_mm_set1_ps(point[a]), v[0][a]);
        return dot(n, t);
    }
    static __m128 dot(const __m128 x[3], const __m128 y[3]) {
        return _mm_add_ps(_mm_add_ps(_mm_mul_ps(x[0], y[0]), _mm_mul_ps(x[1], y[1])), _mm_mul_ps(x[2], y[2]));
    }
};
#endif

template <typename Kind>
concept HasWideLanes = requires(Kind& kind, const WideTree& tree, const WideTreeNode& node) {
    {kind.wideLanes(tree)};
};

// The grouped walk over a wide copy: a leaf of more than four triangles is tested run by run, and
// only the runs whose boxes pass the kind's box test; a run's triangles go through the kind's
// four-at-a-time rejection (runCandidates: the lanes it cannot turn away) before the exact test
// (touchesVertices). Runs and their lanes keep the triangle order, so the touched triangles and
// first contact stay those of the leaf-by-leaf tests. A triangle turned away counts as tested.
template <typename Kind, typename Lanes>
struct GroupedRunKind : GroupedLeafKind<Kind> {
    const WideTree& tree;
    Lanes& lanes;

    void handleRunLeaf(uint32_t leaf, const WideTreeNode& runs) {
        AABBTREE_containerPush(this->leaves, leaf);
        if (leaf >= this->model.leafCount || !this->model.leafTable) return;
        const unsigned passing = lanes(runs);
        for (unsigned left = passing; left; left &= left - 1)  // their corners are all wanted soon
            prefetchLines(runCorners(runs.child[__builtin_ctz(left)]), kRunCornerBytes);
        for (unsigned left = passing; left; left &= left - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(left));
            if (testWideRun(runs.child[k], runs.second[k])) return;
        }
    }
    static constexpr size_t kRunCornerBytes = sizeof(float) * WIDE_RUN_LENGTH * WIDE_CORNER_ROWS;
    // A grouped run's corners: rows of four lanes (wide_tree.h).
    const float* runCorners(uint32_t slot) const { return tree.runCorners + size_t(slot) * WIDE_CORNER_ROWS; }
    // True when first-contact mode ends the query.
    bool testWideRun(uint32_t slot, uint32_t length) {
        static constexpr uint8_t kBits[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
        VolumeTreeCollider& c = this->c;
        const float* corners = runCorners(slot);
        const uint32_t* triangles = tree.runTriangles + slot;
        const unsigned all = (1u << length) - 1;
        const unsigned candidates = this->kind.runCandidates(corners) & all;
        c.primitiveTests += kBits[all & ~candidates];
        for (unsigned left = candidates; left; left &= left - 1) {
            const uint32_t k = uint32_t(__builtin_ctz(left));
            float v[3][3];
            runVertices(corners, k, v);
            if (!this->kind.touchesVertices(v[0], v[1], v[2])) continue;
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(*c.touched, triangles[k]);
            if (c.flags & COLLIDER_FIRST_CONTACT) return true;
        }
        return false;
    }
};

// The grouped query after its start (COLLIDER_SKIP_PRIMITIVE_TESTS set): the triangles of every
// leaf whose box the volume touches are tested one by one into the caller's list. Kinds that can
// test four boxes at once walk the tree's wide copy when it has one (its eight-wide form where the
// processor has AVX2): the same triangles in the same order, fewer leaves reached (its leaf boxes
// are tighter), and long leaves tested run by run.
template <typename Kind, typename Collider, typename Record>
void groupedWalk(Collider& c, const GroupedCollisionModel& model, Record& record, GrowableArray& leaves, Kind& kind) {
    if (model.flags & MODEL_SINGLE_LEAF) {
        // Every triangle in order, all touching ones listed, in first-contact mode too.
        const uint32_t count = c.mesh->triangleCount;
        for (uint32_t t = 0; t < count; ++t) {
            if (!kind.touchesTriangle(t, kind.fullMask())) continue;
            c.flags |= COLLIDER_CONTACT;
            AABBTREE_containerPush(record.touched, t);
        }
        return;
    }
    leaves.reset();
    record.touched.reset();
    c.touched = &record.touched;
    c.flags &= ~(COLLIDER_CONTACT | COLLIDER_TEMPORAL_HIT);
    if constexpr (HasWideLanes<Kind>) {
        if (const WideTree* wide = usableWideTree(c, model)) {
            auto lanes = kind.wideLanes(*wide);
            GroupedRunKind<Kind, decltype(lanes)> grouped{{kind, c, model, leaves}, *wide, lanes};
            if (wide->nodes8 && COLLTREE_eightWideWalks())
                walkWide(*wide, wide->nodes8, lanes, grouped);
            else
                walkWide(*wide, wide->nodes, lanes, grouped);
            return;
        }
    }
    GroupedLeafKind<Kind> grouped{kind, c, model, leaves};
    walkModel(model, grouped, c.centreCoefficients, c.extentCoefficients, kind.fullMask());
}

template <template <bool> class Kind, typename Collider, typename Record>
void groupedQuery(Collider& c, const GroupedCollisionModel& model, Record& record, GrowableArray& leaves) {
    Kind<false> kind{c};
    if (startQuery(c, record, kind)) return;
    kind.prepareWalk();
    groupedWalk(c, model, record, leaves, kind);
}

}  // namespace collider_walk
