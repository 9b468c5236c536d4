// What a build tree is made of: a TreeBuilder says what a primitive is, how its box and its
// position on an axis are measured, and when a node is small enough. The subdivision itself is
// BuildTree's (build_tree.h).
#pragma once

#include <cstdint>

#include "colltree/model/mesh_interface.h"
#include "colltree/support/alloc.h"
#include "colltree/tree/tree_shapes.h"

struct BuildNode;

// Split rule bits. Among bits 0 to 4 the first set one in the order LARGEST_AXIS, LARGEST_SPREAD,
// BALANCED, BEST_AXIS, HALVES decides; AT_MEAN only changes the triangle builder's split value.
constexpr uint32_t SPLIT_LARGEST_AXIS = 1;    // the axis of the node box's largest half extent
constexpr uint32_t SPLIT_LARGEST_SPREAD = 2;  // the axis along which the primitives' positions vary most
constexpr uint32_t SPLIT_BEST_AXIS = 4;       // axes by decreasing half extent, the first that divides
constexpr uint32_t SPLIT_BALANCED = 8;        // the axis that divides the list closest to half and half
constexpr uint32_t SPLIT_HALVES = 16;         // no axis: the list is cut in the middle
constexpr uint32_t SPLIT_AT_MEAN = 32;        // triangles: cut at the mean of their centres
constexpr uint32_t SPLIT_ALL_RULES = 0x7FFFFFFF;

class TreeBuilder : public ColltreeObject {
public:
    virtual ~TreeBuilder() = default;

    // The box of the listed primitives. False when the builder has nothing to measure.
    virtual bool computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const = 0;
    // Where a node is cut on an axis; the base cuts at the node box's centre.
    virtual float splitValue(const uint32_t* primitives, uint32_t count, const AABB& nodeBox, uint32_t axis) const;
    // A primitive's position on an axis.
    virtual float primitiveValue(uint32_t primitive, uint32_t axis) const = 0;
    // True when count > limit.
    virtual bool wantSplit(const uint32_t* primitives, uint32_t count, const AABB& nodeBox) const;

    uint32_t limit = 1;  // largest primitive count a node keeps without being split
    uint32_t rules = SPLIT_ALL_RULES;
    uint32_t primitiveCount = 0;
    BuildNode* pool = nullptr;  // node pool of the build in progress (limit 1 only)
    uint32_t nodesUsed = 0;
    uint32_t invalidSplits = 0;  // splits that fell back to halving
    // A node above the limit that no rule divides is cut in the middle instead of staying a
    // leaf (the grouped model needs leaves of at most 16 triangles).
    bool enforceLimit = false;
};

// Primitives are the triangles of a mesh.
class TriangleTreeBuilder : public TreeBuilder {
public:
    bool computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const override;
    float splitValue(const uint32_t* primitives, uint32_t count, const AABB& nodeBox, uint32_t axis) const override;
    float primitiveValue(uint32_t primitive, uint32_t axis) const override;

    const MeshInterface* mesh = nullptr;
};

// Primitives are boxes of an array.
class BoxTreeBuilder : public TreeBuilder {
public:
    bool computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const override;
    float primitiveValue(uint32_t primitive, uint32_t axis) const override;

    const AABB* boxes = nullptr;
};

// Primitives are points of a vertex array (three floats each).
class PointTreeBuilder : public TreeBuilder {
public:
    bool computeBox(const uint32_t* primitives, uint32_t count, AABB& box) const override;
    float primitiveValue(uint32_t primitive, uint32_t axis) const override;

    const float* vertices = nullptr;
};
