// Internal: what the four compact layouts share, written once over their node types: the child
// links of a node, the fills from a build tree, the walks and the structure check.
#pragma once

#include <cstdint>

#include "colltree/support/scratch_stack.h"
#include "colltree/tree/build_tree.h"
#include "colltree/tree/collision_tree.h"

namespace colltree_layout {

template <typename Node>
constexpr bool kHasLeafNodes = false;
template <>
inline constexpr bool kHasLeafNodes<LeafTreeNode> = true;
template <>
inline constexpr bool kHasLeafNodes<QuantizedLeafTreeNode> = true;

// The links leaving a node: a leaf node of the leaf layouts has one (its leaf), every other node
// two (positive, negative). Returns how many.
template <typename Node>
int childLinks(const Node& node, uint32_t links[2]) {
    if constexpr (kHasLeafNodes<Node>) {
        if (LINK_isLeaf(node.data)) {
            links[0] = node.data;
            return 1;
        }
        links[0] = node.data;
        links[1] = LINK_fromNode(LINK_node(node.data) + 1);
        return 2;
    } else {
        links[0] = node.positive;
        links[1] = node.negative;
        return 2;
    }
}

// Node links must point forward inside the array and name every node but the root exactly once,
// which makes the nodes one tree rooted at node 0. With leafCount non-zero, every leaf link is
// below it and names each leaf exactly once.
template <typename Node>
bool checkLinks(const Node* nodes, uint32_t count, uint32_t leafCount, const char** problem) {
    const char* unused = nullptr;
    const char*& why = problem ? *problem : unused;
    if (count == 0 || !nodes) {
        why = "tree has no nodes";
        return false;
    }
    uint8_t* nodeSeen = COLLTREE_allocArray<uint8_t>(count);
    uint8_t* leafSeen = leafCount ? COLLTREE_allocArray<uint8_t>(leafCount) : nullptr;
    bool ok = nodeSeen && (leafCount == 0 || leafSeen);
    if (!ok) why = "out of memory";
    if (nodeSeen)
        for (uint32_t i = 0; i < count; ++i) nodeSeen[i] = 0;
    if (leafSeen)
        for (uint32_t i = 0; i < leafCount; ++i) leafSeen[i] = 0;
    for (uint32_t i = 0; ok && i < count; ++i) {
        uint32_t links[2];
        const int n = childLinks(nodes[i], links);
        if constexpr (kHasLeafNodes<Node>) {
            if (n == 2 && LINK_node(links[0]) + 1 >= count) {
                why = "link beyond the node array";
                ok = false;
                break;
            }
        }
        for (int k = 0; ok && k < n; ++k) {
            if (LINK_isLeaf(links[k])) {
                const uint32_t leaf = LINK_leaf(links[k]);
                if (leafCount == 0) continue;
                if (leaf >= leafCount) {
                    why = "leaf link beyond the leaf count";
                    ok = false;
                } else if (leafSeen[leaf]++) {
                    why = "leaf named twice";
                    ok = false;
                }
            } else {
                const uint32_t child = LINK_node(links[k]);
                if (child >= count) {
                    why = "link beyond the node array";
                    ok = false;
                } else if (child <= i) {
                    why = "link to the root or back to an earlier node";
                    ok = false;
                } else if (nodeSeen[child]++) {
                    why = "node named twice";
                    ok = false;
                }
            }
        }
    }
    for (uint32_t i = 1; ok && i < count; ++i) {
        if (!nodeSeen[i]) {
            why = "node not reached from the root";
            ok = false;
        }
    }
    for (uint32_t i = 0; ok && i < leafCount; ++i) {
        if (!leafSeen[i]) {
            why = "leaf not named by the tree";
            ok = false;
        }
    }
    COLLTREE_free(nodeSeen);
    COLLTREE_free(leafSeen);
    return ok;
}

// The walk of every layout: the callback sees a node, then its positive subtree, then its
// negative subtree; returning false skips what lies below the node.
template <typename Node>
bool walk(const Node* nodes, uint32_t count, TreeWalkCallback callback, void* user) {
    if (!callback) return false;
    if (count == 0) return true;
    ScratchStack<uint32_t> pending;
    pending.push(0);
    uint32_t i = 0;
    while (pending.pop(i)) {
        if (!callback(&nodes[i], user)) continue;
        uint32_t links[2];
        const int n = childLinks(nodes[i], links);
        if (n == 2 && !LINK_isLeaf(links[1]) && links[1] != 0 && !pending.push(LINK_node(links[1]))) return false;
        if (!LINK_isLeaf(links[0]) && !pending.push(LINK_node(links[0]))) return false;
    }
    return true;
}

// Direct fill of a leaf layout: a node's two children are handed out together, as a pair.
template <typename Node>
bool fillLeafLayout(const BuildTree& tree, Node* nodes) {
    struct Entry {
        uint32_t slot;
        const BuildNode* source;
    };
    ScratchStack<Entry> pending;
    pending.push(Entry{0, &tree.root});
    uint32_t counter = 1;
    Entry entry{};
    while (pending.pop(entry)) {
        Node& node = nodes[entry.slot];
        node.box = entry.source->box;
        if (entry.source->isLeaf()) {
            node.data = LINK_fromLeaf(entry.source->primitives[0]);
            continue;
        }
        const uint32_t pair = counter;
        counter += 2;
        node.data = LINK_fromNode(pair);
        if (!pending.push(Entry{pair + 1, entry.source->negative()}) ||
            !pending.push(Entry{pair, entry.source->positive()}))
            return false;
    }
    return true;
}

// Direct fill of a no-leaf layout: an inner positive child is numbered (and filled) before the
// negative child is numbered.
template <typename Node>
bool fillNoLeafLayout(const BuildTree& tree, Node* nodes) {
    struct Entry {
        uint32_t slot;
        const BuildNode* source;
        bool attachNegative;  // number `source` (an inner negative child) and link it from slot
    };
    ScratchStack<Entry> pending;
    pending.push(Entry{0, &tree.root, false});
    uint32_t counter = 1;
    Entry entry{};
    while (pending.pop(entry)) {
        if (entry.attachNegative) {
            const uint32_t number = counter++;
            nodes[entry.slot].negative = LINK_fromNode(number);
            if (!pending.push(Entry{number, entry.source, false})) return false;
            continue;
        }
        Node& node = nodes[entry.slot];
        node.box = entry.source->box;
        const BuildNode* p = entry.source->positive();
        const BuildNode* q = entry.source->negative();
        uint32_t positiveNumber = 0;
        if (p->isLeaf()) {
            node.positive = LINK_fromLeaf(p->primitives[0]);
        } else {
            positiveNumber = counter++;
            node.positive = LINK_fromNode(positiveNumber);
        }
        if (q->isLeaf()) {
            node.negative = LINK_fromLeaf(q->primitives[0]);
        } else {
            node.negative = 0;
            if (!pending.push(Entry{entry.slot, q, true})) return false;
        }
        if (!p->isLeaf() && !pending.push(Entry{positiveNumber, p, false})) return false;
    }
    return true;
}

// Node count of a layout for a complete build tree of n primitives; 0 when the layout cannot
// hold it (a no-leaf tree needs two primitives; links must fit in 31 bits).
template <typename Node>
uint32_t nodeCountFor(const BuildTree* tree) {
    if (!tree || !tree->isComplete()) return 0;
    const uint32_t n = tree->primitiveCount();
    if (n > (1u << 30)) return 0;
    if constexpr (kHasLeafNodes<Node>)
        return 2 * n - 1;
    else
        return n < 2 ? 0 : n - 1;
}

}  // namespace colltree_layout
