// BuildTree: a binary tree of boxes built top-down by recursive subdivision of a list of
// primitives (what a primitive is comes from the TreeBuilder). Every compact collision tree is
// made from one; queries never walk it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colltree/support/alloc.h"
#include "colltree/tree/tree_builder.h"
#include "colltree/tree/tree_shapes.h"

struct BuildNode {
    AABB box;
    // The two children lie next to each other, positive first; none for a leaf.
    BuildNode* children;
    // The node's first entry in the tree's index array, and how many consecutive entries are its.
    uint32_t* primitives;
    uint32_t primitiveCount;
    // The pair comes from the tree's node pool and is not freed on its own.
    bool pooledChildren;

    bool isLeaf() const { return children == nullptr; }
    const BuildNode* positive() const { return children; }
    const BuildNode* negative() const { return children + 1; }
};

// Called for each node of a depth walk; returning false stops the descent below that node.
using BuildTreeWalkCallback = bool (*)(const BuildNode* node, uint32_t depth, void* user);

class BuildTree : public ColltreeObject {
public:
    BuildTree() = default;
    ~BuildTree();
    BuildTree(const BuildTree&) = delete;
    BuildTree& operator=(const BuildTree&) = delete;

    // Builds over the builder's primitives. False when the builder is missing, has no primitives
    // or no data, or memory is refused.
    bool build(TreeBuilder* builder);
    // Visits nodes depth first, positive child before negative, depth 1 at the root. Returns the
    // greatest depth reached (0 when scratch memory was refused). The callback may be null.
    uint32_t walk(BuildTreeWalkCallback callback, void* user) const;
    uint32_t depth() const { return walk(nullptr, nullptr); }
    // Recomputes every node's box from its own primitives, root first.
    bool recomputeBoxes(const TreeBuilder& builder);
    // Bottom-up refit: leaves recomputed by the builder, inner nodes the union of their children.
    // Needs the node pool of a limit-1 build; false without one.
    bool refit(const TreeBuilder& builder);
    // Every leaf holds exactly one primitive: node count = 2 x primitive count - 1.
    bool isComplete() const;
    size_t usedBytes() const;
    uint32_t primitiveCount() const { return root.primitiveCount; }

    BuildNode root{};
    uint32_t* indices = nullptr;  // a permutation of 0 .. n-1; every node owns a stretch of it
    BuildNode* pool = nullptr;    // 2n - 1 nodes, made only when the builder's limit is 1
    uint32_t nodeCount = 0;       // including the root

private:
    void release();
    bool subdivide(BuildNode& node, TreeBuilder& builder);
};
