// Compact collision trees: what queries walk. Four node layouts cross two choices: leaves as
// nodes of their own or named by links inside their parent (the no-leaf layouts), and float or
// 16-bit node boxes scaled by per-tree coefficients (the quantized layouts). Each is filled from
// a complete BuildTree (one primitive per leaf).
//
// Links are 32-bit words. Bit 0 set: a leaf, the word is 2 x leaf + 1. Bit 0 clear: a node of the
// same array, the word is 2 x its index (the root, index 0, is never a child; in the saved form
// the word is the child's byte offset instead). Nodes are numbered as the fill hands them out: a
// node, its positive subtree, then its negative subtree, so a child always follows its parent.
#pragma once

#include <cstddef>
#include <cstdint>

#include "colltree/model/mesh_interface.h"
#include "colltree/support/alloc.h"
#include "colltree/tree/tree_shapes.h"

class BuildTree;
class ModelReader;
class WideTree;
class ModelWriter;

// Model flags (bits 0 and 1 choose the tree layout).
constexpr uint32_t MODEL_QUANTIZED = 1;    // node boxes stored as 16-bit integers
constexpr uint32_t MODEL_NO_LEAF = 2;      // no leaf nodes: each node holds two links
constexpr uint32_t MODEL_SINGLE_LEAF = 4;  // one leaf and no tree
constexpr uint32_t MODEL_KNOWN_FLAGS = 7;

constexpr bool LINK_isLeaf(uint32_t link) {
    return (link & 1) != 0;
}
constexpr uint32_t LINK_leaf(uint32_t link) {
    return link >> 1;
}
constexpr uint32_t LINK_node(uint32_t link) {
    return link >> 1;
}
constexpr uint32_t LINK_fromLeaf(uint32_t leaf) {
    return leaf * 2 + 1;
}
constexpr uint32_t LINK_fromNode(uint32_t node) {
    return node * 2;
}

// LeafTree: data is a leaf link, or a node link to the positive child, whose negative child is
// the next node of the array.
struct LeafTreeNode {
    AABB box;
    uint32_t data;
};
struct NoLeafTreeNode {
    AABB box;
    uint32_t positive;
    uint32_t negative;
};
// A quantized box is centre[a] x centre coefficient[a], half extent[a] x extent coefficient[a].
struct QuantizedLeafTreeNode {
    int16_t centre[3];
    uint16_t extents[3];
    uint32_t data;
};
struct QuantizedNoLeafTreeNode {
    int16_t centre[3];
    uint16_t extents[3];
    uint32_t positive;
    uint32_t negative;
};
static_assert(sizeof(LeafTreeNode) == 28 && sizeof(NoLeafTreeNode) == 32);
static_assert(sizeof(QuantizedLeafTreeNode) == 16 && sizeof(QuantizedNoLeafTreeNode) == 20);

// The float box of a quantized node.
inline void COLLTREE_dequantize(const int16_t centre[3], const uint16_t extents[3], const float centreCoefficients[3],
                                const float extentCoefficients[3], AABB& box) {
    for (int a = 0; a < 3; ++a) {
        box.centre[a] = float(centre[a]) * centreCoefficients[a];
        box.extents[a] = float(extents[a]) * extentCoefficients[a];
    }
}

// Called for each node a walk reaches; returning false stops the walk below that node.
using TreeWalkCallback = bool (*)(const void* node, void* user);
// The box of leaf `leaf` as minimum and maximum corners; false when the leaf cannot be measured.
using LeafBoundsFunction = bool (*)(uint32_t leaf, float minimum[3], float maximum[3], const void* context);

class CollisionTree : public ColltreeObject {
public:
    virtual ~CollisionTree();

    // Fills the tree from a complete build tree. False for a missing or incomplete tree, too few
    // primitives for the layout, or refused memory.
    virtual bool buildFrom(const BuildTree* tree) = 0;
    // Reads the tree record of the saved model. Node links must form a tree rooted at node 0;
    // with leafCount non-zero every leaf link must be below it and every leaf named once.
    // The layouts with leaf nodes have no saved form and refuse.
    virtual bool load(ModelReader& reader, uint32_t leafCount) = 0;
    virtual bool save(ModelWriter& writer) const = 0;
    // Recomputes the node boxes from the mesh (leaf links are triangle numbers). Only NoLeafTree
    // can; the others return false.
    virtual bool refit(const MeshInterface* mesh);
    // Visits the nodes from the root (inner nodes only in the no-leaf layouts). False when no
    // callback is given (or scratch memory was refused), otherwise true.
    virtual bool walk(TreeWalkCallback callback, void* user) const = 0;
    // Node count x node bytes.
    virtual size_t usedBytes() const = 0;
    // The MODEL_NO_LEAF and MODEL_QUANTIZED bits of this layout.
    virtual uint32_t layoutFlags() const = 0;
    // Structure check as load does it (see load); problem receives a short reason.
    virtual bool checkLinks(uint32_t leafCount, const char** problem) const = 0;

    uint32_t nodeCount = 0;
    // The four-wide copy the ray walks use (wide_tree.h); made by buildFrom, load and refit, none
    // while the nodes are not a tree.
    WideTree* wide = nullptr;
};

// What the four layouts share: the node array and what only depends on the node type. The
// layouts with leaf nodes have no saved form: their load and save refuse.
template <typename Node, uint32_t LayoutFlags>
class CompactTree : public CollisionTree {
public:
    ~CompactTree() override { COLLTREE_free(nodes); }
    bool load(ModelReader& reader, uint32_t leafCount) override;
    bool save(ModelWriter& writer) const override;
    bool walk(TreeWalkCallback callback, void* user) const override;
    size_t usedBytes() const override { return size_t(nodeCount) * sizeof(Node); }
    uint32_t layoutFlags() const override { return LayoutFlags; }
    bool checkLinks(uint32_t leafCount, const char** problem) const override;

    Node* nodes = nullptr;
};

class LeafTree final : public CompactTree<LeafTreeNode, 0> {
public:
    bool buildFrom(const BuildTree* tree) override;
};

class NoLeafTree final : public CompactTree<NoLeafTreeNode, MODEL_NO_LEAF> {
public:
    bool buildFrom(const BuildTree* tree) override;
    bool load(ModelReader& reader, uint32_t leafCount) override;
    bool save(ModelWriter& writer) const override;
    bool refit(const MeshInterface* mesh) override;

    // Bottom-up refit with the leaves measured by the caller: for each node from the last to the
    // first, each link gives a box (a leaf through bounds, a node its already refitted box) and
    // the node's box becomes their union.
    bool refitWith(LeafBoundsFunction bounds, const void* context);

private:
    bool refitBoxes(LeafBoundsFunction bounds, const void* context);
};

class QuantizedLeafTree final : public CompactTree<QuantizedLeafTreeNode, MODEL_QUANTIZED> {
public:
    bool buildFrom(const BuildTree* tree) override;

    float centreCoefficients[3] = {0, 0, 0};
    float extentCoefficients[3] = {0, 0, 0};
};

class QuantizedNoLeafTree final : public CompactTree<QuantizedNoLeafTreeNode, MODEL_NO_LEAF | MODEL_QUANTIZED> {
public:
    bool buildFrom(const BuildTree* tree) override;
    bool load(ModelReader& reader, uint32_t leafCount) override;
    bool save(ModelWriter& writer) const override;

    float centreCoefficients[3] = {0, 0, 0};
    float extentCoefficients[3] = {0, 0, 0};
};

extern template class CompactTree<LeafTreeNode, 0>;
extern template class CompactTree<NoLeafTreeNode, MODEL_NO_LEAF>;
extern template class CompactTree<QuantizedLeafTreeNode, MODEL_QUANTIZED>;
extern template class CompactTree<QuantizedNoLeafTreeNode, MODEL_NO_LEAF | MODEL_QUANTIZED>;

// Ends a fill of the tree's nodes: a filled tree gets a new wide copy, a failed one none.
// Returns filled.
bool COLLTREE_afterFill(CollisionTree& tree, bool filled);

// An empty tree of the layout that flag bits 0 and 1 choose; nullptr when memory is refused.
CollisionTree* COLLTREE_newTree(uint32_t modelFlags);
