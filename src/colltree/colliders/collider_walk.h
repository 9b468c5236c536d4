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

#include <cstdint>
#include <initializer_list>

#include "colltree/geometry/transform_matrix.h"
#include "colltree/model/collision_model.h"
#include "colltree/support/scratch_stack.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/collision_tree.h"
#include "colltree/tree/tree_collider.h"
#include "colltree/tree/tree_layout.h"

namespace collider_walk {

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

// The grouped query after its start (COLLIDER_SKIP_PRIMITIVE_TESTS set): the triangles of every
// leaf whose box the volume touches are tested one by one into the caller's list.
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
